// Simulated computers for the benchmarks that need several: each a machine
// root of its own in the temporary folder, with its name, loopback address,
// broadcast targets and port offset, and the agent's key its process mode
// needs. Making one switches this process to it (TWPRINTER_ROOT).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"

namespace twbench {

inline std::string make_computer(const char* name, const char* address, const char* targets, unsigned port_offset) {
    std::string root = (std::filesystem::temp_directory_path() / "twbench-computer-XXXXXX").string();
    if (!::mkdtemp(root.data())) std::exit(1);
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    if (!platform::ensure_machine_root()) std::exit(1);
    (void)platform::set_machine_fact("ComputerName", name);
    (void)platform::set_machine_fact("Addresses", address);
    (void)platform::set_machine_fact("BroadcastTargets", targets);
    (void)platform::set_machine_fact("PortOffset", std::to_string(port_offset));
    (void)platform::RegKey::create(platform::RootKey::LocalMachine, "Software\\KAVRO\\TWPrinter\\Herald2");
    return root;
}

// Removes the root and the runtime folder (named objects, sockets) it links to.
inline void remove_computer(const std::string& root) {
    std::error_code ec;
    auto objects = std::filesystem::read_symlink(std::filesystem::path(root) / "objects", ec);
    if (!ec) std::filesystem::remove_all(objects, ec);
    std::filesystem::remove_all(root, ec);
}

}  // namespace twbench
