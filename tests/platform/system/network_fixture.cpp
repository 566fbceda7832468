/*
 * Sets up simulated computers for the network tests: become_computer writes name, addresses,
 * broadcast targets and port offset into the current root as machine facts. ComputerProcess gives
 * a child a fresh temporary folder and passes that folder and the facts as its first five
 * arguments; in the child, ComputerRole's wrapper points TWPRINTER_ROOT at the folder, builds the
 * root, takes the facts and only then runs the role on the remaining arguments.
 */
#include "tests/platform/system/network_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/machine/machine_root.h"

namespace twtest {
namespace {

// A computer role's arguments: root folder, name, addresses, targets, offset,
// then the role's own.
constexpr std::size_t kFactArgs = 5;

std::filesystem::path make_temp_folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "twcomputer-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the created folder's name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

}  // namespace

void become_computer(const ComputerFacts& facts) {
    auto set = [](const char* key, const std::string& value) {
        // A fact that cannot be set throws, so no test or child goes on with a half-described
        // computer.
        if (!platform::set_machine_fact(key, value).ok()) throw std::runtime_error("cannot set " + std::string(key));
    };
    set("ComputerName", facts.name);
    set("Addresses", facts.addresses);
    set("BroadcastTargets", facts.broadcast_targets);
    set("PortOffset", std::to_string(facts.port_offset));
}

ComputerProcess::ComputerProcess(const std::string& role, const ComputerFacts& facts,
                                 const std::vector<std::string>& args)
    : root_(make_temp_folder()),
      child_(spawn_child(role, [&] {
          std::vector<std::string> all{root_.string(), facts.name, facts.addresses, facts.broadcast_targets,
                                       std::to_string(facts.port_offset)};
          all.insert(all.end(), args.begin(), args.end());
          return all;
      }())) {}

ComputerProcess::~ComputerProcess() {
    child_.kill();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

ComputerRole::ComputerRole(const char* name, ChildMain main) {
    ChildRole(name, [main](const std::vector<std::string>& args) {
        if (args.size() < kFactArgs) return 100;
        ::setenv("TWPRINTER_ROOT", args[0].c_str(), 1);
        if (!platform::ensure_machine_root()) return 101;
        become_computer({args[1], args[2], args[3], static_cast<unsigned>(std::stoul(args[4]))});
        return main(std::vector<std::string>(args.begin() + kFactArgs, args.end()));
    });
}

std::span<const std::byte> bytes_of(const std::string& text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

std::string text_of(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

platform::SockAddrIn loopback(int x, std::uint16_t port) {
    return {platform::ipv4_from_text("127.0.0." + std::to_string(x)), platform::hton16(port)};
}

}  // namespace twtest
