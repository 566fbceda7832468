/*
 * Works out the protocol bit set from the Windows version query: UDP for any known version, plus
 * mailslots on NT and on Windows versions above 3 when the NWLINK key is missing.
 */
#include "common/protocol_set.h"

#include "platform/machine/version.h"
#include "platform/system/registry.h"

namespace common {

std::uint32_t available_protocols() {
    auto version = platform::get_version_ex();
    if (!version) return 0;
    std::uint32_t set = kProtocolUdp;
    if (version->platform_id == platform::VER_PLATFORM_WIN32_NT) {
        set |= kProtocolMailslot;
    } else if (version->platform_id == platform::VER_PLATFORM_WIN32_WINDOWS && version->major > 3) {
        // Mailslots are added only when this key cannot be opened.
        if (!platform::RegKey::open(platform::RootKey::LocalMachine, "Enum\\Network\\NWLINK")) set |= kProtocolMailslot;
    }
    return set;
}

}  // namespace common
