/*
 * Loading runs load_slot for slot 0, then slot 1. Each checks the router word, reads the library
 * path from the slot's key, loads the library, copies the record its TWPGetProviderInfo hands back
 * and starts the slot's receiver on that copy. Any failed step frees what was loaded and resets
 * the slot. Unloading stops each bound slot's receiver before its library is freed.
 */
#include "twapi/router.h"

#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"

namespace twapi {

namespace {

// Names and data are read into buffers of this size; a longer one ends the
// enumeration as a failed read would.
constexpr std::size_t kRegBuffer = 260;

// The string ends at the first NUL, or at the end of the data when there is none; bytes "ab\0c"
// give "ab".
std::string string_data(const platform::RegValue& value) {
    const auto* bytes = reinterpret_cast<const char*>(value.data.data());
    std::size_t length = 0;
    while (length < value.data.size() && bytes[length] != '\0') ++length;
    return std::string(bytes, length);
}

std::string provider_path(int slot) {
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kProviderKeys[slot]);
    if (!key) return {};
    auto value = key->query_value(contract::kProviderPathValue);
    if (!value) return {};
    if (value->type != platform::REG_SZ && value->type != platform::REG_EXPAND_SZ) return {};
    // Data longer than the read buffer counts as no path at all.
    if (value->data.size() > kRegBuffer) return {};
    return string_data(*value);
}

void leave_empty(ProviderSlot& slot) {
    if (slot.library != platform::kNullHandle) (void)platform::free_library(slot.library);
    slot = ProviderSlot{};
}

void load_slot(Globals& g, int index) {
    ProviderSlot& slot = g.slots[index];
    if (!router_word_on(kRouterWords[index])) return leave_empty(slot);

    std::string path = provider_path(index);
    if (path.empty()) return leave_empty(slot);
    auto library = platform::load_library(path);
    if (!library) return leave_empty(slot);
    slot.library = *library;

    auto get_info = platform::get_proc_as<std::remove_pointer_t<TWPGetProviderInfoFn>>(slot.library, "TWPGetProviderInfo");
    if (!get_info) return leave_empty(slot);
    ProviderRecord* record = nullptr;
    // A non-zero result and a null record both leave the slot empty.
    if ((*get_info)(&record) != 0 || record == nullptr) return leave_empty(slot);
    // The whole record, native pointer width, in its documented order.
    std::memcpy(&slot.record, record, sizeof(ProviderRecord));

    // The receiver gets the slot's own copy of the record, not the provider's.
    if (!g.receivers[index]->start(&slot.record)) return leave_empty(slot);
}

}  // namespace

bool router_word_on(std::string_view word) {
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, contract::kRouterKey);
    if (!key) return true;
    for (std::uint32_t index = 0;; ++index) {
        auto value = key->enum_value(index);
        if (!value) return false;
        // One over-long name or data ends the search with false, even if a later value would
        // match.
        if (value->name.size() >= kRegBuffer || value->data.size() > kRegBuffer) return false;
        const std::string_view prefix = contract::kRouterValuePrefix;
        if (value->name.size() < prefix.size() || !platform::iequals(std::string_view(value->name).substr(0, prefix.size()), prefix))
            continue;
        if (value->type != platform::REG_SZ && value->type != platform::REG_EXPAND_SZ) continue;
        if (platform::iequals(string_data(*value), word)) return true;
    }
}

void load_providers(Globals& g) {
    load_slot(g, 0);
    load_slot(g, 1);
    // TWPGetLocal is only looked up when slot 0 is bound; otherwise get_local keeps its value.
    if (g.slots[0].bound()) {
        auto get_local = platform::get_proc_as<std::remove_pointer_t<TWPGetLocalFn>>(g.slots[0].library, "TWPGetLocal");
        g.get_local.store(get_local ? *get_local : nullptr);
    }
}

void unload_providers(Globals& g) {
    for (int index = 0; index < 2; ++index) {
        ProviderSlot& slot = g.slots[index];
        if (!slot.bound()) continue;
        g.receivers[index]->stop();
        leave_empty(slot);
    }
    g.get_local.store(nullptr);
}

}  // namespace twapi
