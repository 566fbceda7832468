// KERNEL32 as a built-in library: what programs of the system look up in it
// by name at run time. Everything else of KERNEL32 they call directly, as
// the platform's functions.
//
// RegisterServiceProcess exists only in the Windows 95/98 KERNEL32, and
// programs find out which system they run on by looking for it; so the
// export is present only while the computer reports platform id 1.
#include <cstdint>

#include "platform/machine/version.h"
#include "platform/modules/builtin_libraries.h"
#include "platform/system/service_dispatcher.h"

namespace platform {
namespace {

// The export as Windows 95/98 declares it: DWORD RegisterServiceProcess(DWORD, DWORD).
std::uint32_t register_service_process_export(std::uint32_t process_id, std::uint32_t type) {
    return register_service_process(process_id, type);
}

bool on_windows_95_family() {
    auto version = get_version_ex();
    return version && version->platform_id == VER_PLATFORM_WIN32_WINDOWS;
}

const BuiltinExport kKernel32Exports[] = {
    {"RegisterServiceProcess", reinterpret_cast<void*>(&register_service_process_export),
     on_windows_95_family},
};

const bool kBuiltinRegistered = (register_builtin_library("KERNEL32", nullptr, kKernel32Exports), true);

}  // namespace
}  // namespace platform
