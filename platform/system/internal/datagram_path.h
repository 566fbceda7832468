// The one way a datagram leaves this process for the host's network: the
// sockets and the remote mailslot writes both send through transmit(), which
// applies the computer's fault plan (net_faults.h). For system/ only.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/win_error.h"

namespace platform::net {

// A UDP descriptor shared by its socket and by the datagrams still on their
// way from it, so that a socket closed meanwhile keeps its descriptor until
// they have left (as Windows sends what a closing socket was given).
class DatagramFd {
public:
    explicit DatagramFd(int fd) : fd_(fd) {}
    ~DatagramFd();
    DatagramFd(const DatagramFd&) = delete;
    DatagramFd& operator=(const DatagramFd&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Sends `bytes` from `from` to the host address `to` (its port already
// shifted) through the fault plan. Returns 0, or the errno of a send made at
// once that failed; a datagram dropped, held or delayed by the plan returns 0.
int transmit(const std::shared_ptr<DatagramFd>& from, std::span<const std::byte> bytes, const sockaddr_in& to);

// The network facts of this process's computer, parsed (machine_root.h says
// what they mean). Addresses are in network byte order; unparsable entries
// are left out.
struct NetFacts {
    std::string computer_name;
    std::vector<std::uint32_t> addresses;
    std::vector<std::uint32_t> broadcast_targets;
    std::uint16_t port_offset = 0;
};
Result<NetFacts> net_facts();

// The host address of `address` at program port `port` (both in network byte
// order), the computer's port offset added.
sockaddr_in host_address(std::uint32_t address, std::uint16_t port, std::uint16_t port_offset);
// The program port (network byte order) of a host port, the offset taken off.
std::uint16_t program_port(std::uint16_t host_port, std::uint16_t port_offset);

// An unconnected UDP descriptor bound to `address` (network byte order) at
// host port `host_port` (host byte order, 0 for any): the descriptor, or
// -errno. `reuse_port` lets several descriptors share the port (SO_REUSEPORT).
int bound_udp_descriptor(std::uint32_t address, std::uint16_t host_port, bool reuse_port);

}  // namespace platform::net
