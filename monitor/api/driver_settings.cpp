/*
 * Binds the driver-settings library for the object's lifetime. Each text is read through open, a
 * size query, a sized fetch and close.
 */
#include "monitor/api/driver_settings.h"

#include <vector>

#include "platform/modules/library.h"

namespace monitor {

CDriverSettings::CDriverSettings() {
    auto module = platform::load_library(kvset::kLibraryName);
    if (!module) return;
    module_ = *module;
    // A missing entry point leaves the object unavailable but keeps module_, so the destructor
    // still frees the library.
    for (const char* name : kvset::kEntryPoints)
        if (!platform::get_proc_address(module_, name)) return;
    open_ = *platform::get_proc_as<kvset::OpenFn>(module_, "KVDM_Open");
    get_data_ = *platform::get_proc_as<kvset::GetDataFn>(module_, "KVDM_GetData");
    close_ = *platform::get_proc_as<kvset::CloseFn>(module_, "KVDM_Close");
    available_ = true;
}

CDriverSettings::~CDriverSettings() {
    if (module_ != platform::kNullHandle) (void)platform::free_library(module_);
}

std::string CDriverSettings::DriverText(std::uint32_t item, std::uint32_t value, const std::string& printer,
                                        const std::string& port) const {
    if (!available_) return {};
    void* handle = nullptr;
    if (open_(printer.c_str(), port.c_str(), 0, 0, &handle) != 0) return {};
    std::string text;
    kvset::TextRequest request;
    request.item = item;
    request.value = value;
    // The first call, with text null, only fills text_size. Sizes of 1 MiB or more are refused,
    // and the extra zeroed byte keeps the text terminated even if the library fills every byte it
    // asked for.
    if (get_data_(handle, kvset::kGetDataText, &request) == 0 && request.text_size < (1u << 20)) {
        std::vector<char> buffer(request.text_size + 1, '\0');
        request.text = buffer.data();
        if (get_data_(handle, kvset::kGetDataText, &request) == 0) text = buffer.data();
    }
    (void)close_(handle);
    return text;
}

}  // namespace monitor
