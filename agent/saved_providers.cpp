/*
 * Keeps the list of attached providers across agent runs as one registry string.
 * format_saved_twpids and parse_saved_twpids turn TWPIDs into the comma-ended hex text and back.
 * save_twpids writes that text under the agent's key, and take_saved_twpids reads it once and then
 * deletes the value.
 */
#include "agent/saved_providers.h"

#include <cstdio>

#include "agent/settings.h"
#include "platform/system/registry.h"

namespace agent {

namespace {
constexpr const char* kSavedValue = "TWPID";
}

std::vector<std::int32_t> parse_saved_twpids(std::string_view text) {
    std::vector<std::int32_t> twpids;
    std::uint32_t number = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Each hex digit shifts four bits in, so "00000a10," builds 0xa10, which is 2576. A
            // ninth digit pushes the top four bits out of the 32-bit number.
            number = number << 4 | static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            number = number << 4 | static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            number = number << 4 | static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c == ',') {
            // The unsigned value is cast back to signed, so "ffffffff," gives -1.
            twpids.push_back(static_cast<std::int32_t>(number));
            number = 0;
        } else {
            break;
        }
    }
    return twpids;
}

std::string format_saved_twpids(std::span<const std::int32_t> twpids) {
    std::string text;
    // Each entry is eight digits and a comma. The 10-byte buffer below also holds snprintf's
    // terminating zero.
    text.reserve(twpids.size() * 9);
    for (std::int32_t twpid : twpids) {
        char entry[10];
        // The cast to unsigned prints a negative TWPID as its bit pattern, so -1 becomes
        // "ffffffff,", which the parser reads back as -1.
        std::snprintf(entry, sizeof entry, "%08x,", static_cast<unsigned>(twpid));
        text += entry;
    }
    return text;
}

std::vector<std::int32_t> take_saved_twpids() {
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
    if (!key) return {};
    auto text = key->query_string(kSavedValue);
    (void)key->delete_value(kSavedValue);
    return text ? parse_saved_twpids(*text) : std::vector<std::int32_t>{};
}

void save_twpids(std::span<const std::int32_t> twpids) {
    if (auto key = platform::RegKey::create(platform::RootKey::LocalMachine, kAgentKey)) {
        (void)key->key.set_string(kSavedValue, format_saved_twpids(twpids));
    }
}

}  // namespace agent
