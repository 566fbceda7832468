/*
 * Keeps the name-to-simulator map as string values of one key under HKEY_LOCAL_MACHINE. Each call
 * opens the key afresh, so no handle is held between calls and edits made by others in the
 * meantime are seen.
 */
#include "outside/printer_sim/simulator_map.h"

#include <cstdint>

#include "platform/system/registry.h"

namespace twsim {

using platform::RegKey;
using platform::RootKey;

platform::Status SimulatorMap::map(std::string_view name, std::string_view simulator) const {
    // Only map creates the key, so the first mapping works on a machine that has none; the other
    // calls only open it.
    auto key = RegKey::create(RootKey::LocalMachine, key_path_);
    if (!key) return key.error();
    return key->key.set_string(name, simulator);
}

platform::Status SimulatorMap::unmap(std::string_view name) const {
    auto key = RegKey::open(RootKey::LocalMachine, key_path_);
    if (!key) return key.error();
    return key->delete_value(name);
}

std::string SimulatorMap::lookup(std::string_view name) const {
    auto key = RegKey::open(RootKey::LocalMachine, key_path_);
    // Every failure (no key, no value, data not readable as a string) collapses into the empty
    // string.
    if (!key) return {};
    auto simulator = key->query_string(name);
    return simulator ? *simulator : std::string();
}

std::vector<std::pair<std::string, std::string>> SimulatorMap::entries() const {
    std::vector<std::pair<std::string, std::string>> out;
    auto key = RegKey::open(RootKey::LocalMachine, key_path_);
    if (!key) return out;
    // Enumerates by index until enum_value fails; a value whose data cannot be read as a string is
    // still listed, with empty data.
    for (std::uint32_t i = 0;; ++i) {
        auto value = key->enum_value(i);
        if (!value) break;
        auto data = key->query_string(value->name);
        out.emplace_back(value->name, data ? *data : std::string());
    }
    return out;
}

}  // namespace twsim
