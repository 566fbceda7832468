// Simulated computers for the socket, mailslot and fault plan tests: this
// process's own computer (a fresh machine root) and other computers started as
// real child processes, each with a root of its own.
//
// Every test gives its computers a port offset of its own (ctest runs the
// tests side by side, all on 127.0.0.2-5), so no two tests share a port.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/winsock.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace twtest {

struct ComputerFacts {
    std::string name;
    std::string addresses;  // comma-separated, as machine.ini has them
    std::string broadcast_targets;
    unsigned port_offset = 0;
};

// Makes this process's root the computer described (the current root).
void become_computer(const ComputerFacts& facts);

// A child process that is another computer: it makes a root of its own in a
// temporary folder, takes the facts, then runs `role` with `args`.
class ComputerProcess {
public:
    ComputerProcess(const std::string& role, const ComputerFacts& facts, const std::vector<std::string>& args = {});
    ~ComputerProcess();
    ComputerProcess(const ComputerProcess&) = delete;
    ComputerProcess& operator=(const ComputerProcess&) = delete;
    ChildProcess& process() { return child_; }

private:
    std::filesystem::path root_;
    ChildProcess child_;
};

// Registers a child role run on a computer of its own (see ComputerProcess).
struct ComputerRole {
    ComputerRole(const char* name, ChildMain main);
};

std::span<const std::byte> bytes_of(const std::string& text);
std::string text_of(std::span<const std::byte> bytes);

// The address and port (network byte order) of 127.0.0.x at a program port.
platform::SockAddrIn loopback(int x, std::uint16_t port);

}  // namespace twtest
