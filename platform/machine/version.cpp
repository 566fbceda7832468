/*
 * Answers the version, computer name, code page and user language queries from the machine facts
 * and machine.ini, with fixed answers when the machine root cannot be read.
 */
#include "platform/machine/version.h"

#include "platform/machine/profile.h"

namespace platform {

Result<WindowsVersion> get_version_ex() {
    auto facts = machine_facts();
    if (!facts) {
        // A failure also becomes the last error.
        facts.error().make_last();
        return facts.error();
    }
    return facts->version;
}

std::uint32_t get_version() {
    auto v = get_version_ex();
    if (!v) return 0;
    // Major and minor fill the low word; e.g. NT 4.0 build 1381 (0x565) packs to 0x05650004, while
    // 4.10 on platform 1 packs to 0x80000A04.
    std::uint32_t packed = (v->major & 0xFF) | ((v->minor & 0xFF) << 8);
    if (v->platform_id == VER_PLATFORM_WIN32_NT)
        packed |= (v->build & 0x7FFF) << 16;
    else
        packed |= 0x80000000u;
    return packed;
}

std::string get_computer_name() {
    auto facts = machine_facts();
    return facts ? facts->computer_name : std::string();
}

std::uint32_t get_acp() {
    auto facts = machine_facts();
    return facts ? facts->ansi_code_page : 1252;
}

std::uint16_t get_user_default_lang_id() {
    auto root = ensure_machine_root();
    if (!root) return 1033;
    const std::int32_t id = profile::read_int(*root / "machine.ini", "Machine", "UserLanguage", 1033);
    // Zero, negatives and values above 0xFFFF all give 1033; a value that is not a number reads as
    // 0 and so falls back too.
    return id > 0 && id <= 0xFFFF ? static_cast<std::uint16_t>(id) : std::uint16_t{1033};
}

}  // namespace platform
