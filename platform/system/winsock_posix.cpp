// Winsock over Linux UDP sockets on the loopback network.
//
// A SOCKET value names a SocketCore in this process's table. The core owns
// the UDP descriptor (shared with datagrams the fault plan still holds) and
// an eventfd: a blocking receive sleeps in poll() on both, so that
// close_socket() from another thread can wake it by writing the eventfd,
// which a plain close() of a descriptor another thread sleeps on would not do
// on Linux (and the number could be reused under its feet). The descriptor
// itself closes when the last user lets go of the core.
#include "platform/system/winsock.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/system/internal/datagram_path.h"

namespace platform {

namespace net {

Result<NetFacts> net_facts() {
    auto facts = machine_facts();
    if (!facts) return facts.error();
    NetFacts out;
    out.computer_name = facts->computer_name;
    out.port_offset = facts->port_offset;
    for (const auto& a : facts->addresses)
        if (std::uint32_t v = ipv4_from_text(a); v != kAddressBroadcast) out.addresses.push_back(v);
    for (const auto& a : facts->broadcast_targets)
        if (std::uint32_t v = ipv4_from_text(a); v != kAddressBroadcast) out.broadcast_targets.push_back(v);
    return out;
}

// Turns a program port into the host port: network order to host order, add the offset, back to
// network order, wrapping modulo 65536 through the cast. Example: program port 2051 with offset
// 100 binds or sends to host port 2151.
sockaddr_in host_address(std::uint32_t address, std::uint16_t port, std::uint16_t port_offset) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = hton16(static_cast<std::uint16_t>(ntoh16(port) + port_offset));
    return a;
}

// The inverse of host_address for ports: host port 2151 with offset 100 gives 2051 back, again
// wrapping modulo 65536.
std::uint16_t program_port(std::uint16_t host_port, std::uint16_t port_offset) {
    return hton16(static_cast<std::uint16_t>(ntoh16(host_port) - port_offset));
}

// Returns the descriptor or a negated errno, closing the descriptor on every failure so none
// leaks. host_port is in host byte order here. SO_REUSEPORT is set before bind because the option
// only counts for a bind that follows it.
int bound_udp_descriptor(std::uint32_t address, std::uint16_t host_port, bool reuse_port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -errno;
    int one = 1;
    if (reuse_port && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0) {
        int e = errno;
        ::close(fd);
        return -e;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(host_port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        int e = errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

}  // namespace net

namespace {

// Any errno not listed maps to WSAENETDOWN.
WinError wsa_from_errno(int err) {
    switch (err) {
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EMSGSIZE: return WSAEMSGSIZE;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case ENETUNREACH: return WSAENETUNREACH;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EINTR: return WSAEINTR;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINVAL: return WSAEINVAL;
    default: return WSAENETDOWN;
    }
}

// Making the error the thread's last error before returning is what lets wsa_get_last_error()
// report it afterwards.
Error wsa_error(WinError code, std::string text) {
    Error e{code, std::move(text)};
    e.make_last();
    return e;
}

// Keeps the description errno_error builds for the call but replaces its code with the Winsock
// code from wsa_from_errno.
Error errno_wsa_error(const char* call, int err) {
    Error e = errno_error(call, "", err);
    e.code = wsa_from_errno(err);
    e.make_last();
    return e;
}

// One per SOCKET value, shared through shared_ptr by the table and by every call in progress.
// wake_fd is closed by the destructor, so a receiver still holding the core can keep polling it
// after close_socket has removed the core from the table.
struct SocketCore {
    ~SocketCore() {
        if (wake_fd >= 0) ::close(wake_fd);
    }
    std::mutex lock;  // guards the fields below
    std::shared_ptr<net::DatagramFd> fd;
    bool bound = false;
    bool broadcast = false;
    int wake_fd = -1;
    // Atomic because recv_from reads it after poll without taking `lock`; shut sets it once and it
    // is never cleared.
    std::atomic<bool> closed{false};
};

// Process-wide table: startups counts wsa_startup calls not yet undone, and next is the SOCKET
// value the next create_udp_socket hands out.
struct Winsock {
    std::mutex lock;
    int startups = 0;
    std::map<Socket, std::shared_ptr<SocketCore>> sockets;
    Socket next = 0x100;
};

// Allocated once and never deleted, so the table outlives static destructors and stays usable by
// threads still running at exit.
Winsock& winsock() {
    static Winsock* w = new Winsock;
    return *w;
}

// create_udp_socket and the host-name calls check this; calls taking a SOCKET rely on the table
// instead, which the last wsa_cleanup empties, so they fail with WSAENOTSOCK.
Status need_startup() {
    std::lock_guard guard(winsock().lock);
    if (winsock().startups == 0) return wsa_error(WSANOTINITIALISED, "");
    return {};
}

// Returns a copy of the shared_ptr, so the core stays alive after the table lock is released even
// if close_socket erases it meanwhile.
std::shared_ptr<SocketCore> find_socket(Socket socket) {
    Winsock& w = winsock();
    std::lock_guard guard(w.lock);
    auto it = w.sockets.find(socket);
    return it == w.sockets.end() ? nullptr : it->second;
}

// A socket that is bound, with the computer's network facts, for the calls
// that need both: WSAENOTSOCK, WSAEINVAL while unbound, or WSAENETDOWN.
Result<std::pair<std::shared_ptr<SocketCore>, net::NetFacts>> bound_socket(Socket socket) {
    // The core's lock is held only while reading `bound`; the facts are read after it is released.
    auto core = find_socket(socket);
    if (!core) return wsa_error(WSAENOTSOCK, "");
    {
        std::lock_guard guard(core->lock);
        if (!core->bound) return wsa_error(WSAEINVAL, "the socket is not bound");
    }
    auto facts = net::net_facts();
    if (!facts) return wsa_error(WSAENETDOWN, facts.error().describe());
    return std::make_pair(std::move(core), *std::move(facts));
}

// closed is stored before the eventfd write, so a receiver woken by that write sees it set.
// Nothing reads the counter back, so the eventfd stays readable and every later poll returns at
// once.
void shut(SocketCore& core) {
    core.closed.store(true);
    std::uint64_t one = 1;
    (void)!::write(core.wake_fd, &one, sizeof one);
}

// Binds a socket whose lock the caller holds.
Status bind_locked(SocketCore& core, const SockAddrIn& local) {
    if (core.bound) return wsa_error(WSAEINVAL, "the socket is already bound");
    auto facts = net::net_facts();
    if (!facts) return wsa_error(WSAENETDOWN, facts.error().describe());
    if (facts->addresses.empty()) return wsa_error(WSAEADDRNOTAVAIL, "the computer has no address");
    std::uint32_t address = local.address == kAddressAny ? facts->addresses.front() : local.address;
    if (std::find(facts->addresses.begin(), facts->addresses.end(), address) == facts->addresses.end())
        return wsa_error(WSAEADDRNOTAVAIL, ipv4_to_text(address) + " is not an address of this computer");
    // Port 0 is passed with offset 0 so the kernel picks a free port; only an explicit port is
    // shifted.
    sockaddr_in a = local.port == 0 ? net::host_address(address, 0, 0)
                                    : net::host_address(address, local.port, facts->port_offset);
    if (::bind(core.fd->fd(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return errno_wsa_error("bind", errno);
    // bound is set only after bind succeeds, so a socket whose bind failed can be bound again.
    core.bound = true;
    return {};
}

}  // namespace

std::uint32_t ipv4_from_text(std::string_view dotted) {
    std::uint8_t parts[4];
    const char* p = dotted.data();
    const char* end = p + dotted.size();
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return kAddressBroadcast;
            ++p;
        }
        unsigned value = 0;
        auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc{} || next == p || next - p > 3 || value > 255) return kAddressBroadcast;
        parts[i] = static_cast<std::uint8_t>(value);
        p = next;
    }
    if (p != end) return kAddressBroadcast;
    // The bytes are copied in the order written, which makes the value network order whatever the
    // host's byte order.
    std::uint32_t out;
    std::memcpy(&out, parts, 4);
    return out;
}

std::string ipv4_to_text(std::uint32_t address) {
    std::uint8_t parts[4];
    std::memcpy(parts, &address, 4);
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
           std::to_string(parts[3]);
}

// The low byte is major and the high byte is minor. Examples: 1.1 is returned unchanged, 3.0 and
// 2.5 become 2.2, and major 0 fails without being counted.
Result<WsaData> wsa_startup(std::uint16_t version_requested) {
    const std::uint8_t major = version_requested & 0xFF;
    const std::uint8_t minor = version_requested >> 8;
    if (major == 0) return wsa_error(WSAVERNOTSUPPORTED, "");
    WsaData data;
    data.high_version = make_word(2, 2);
    data.version = (major > 2 || (major == 2 && minor > 2)) ? make_word(2, 2) : version_requested;
    std::lock_guard guard(winsock().lock);
    ++winsock().startups;
    return data;
}

Status wsa_cleanup() {
    std::map<Socket, std::shared_ptr<SocketCore>> closing;
    {
        Winsock& w = winsock();
        std::lock_guard guard(w.lock);
        if (w.startups == 0) return wsa_error(WSANOTINITIALISED, "");
        // Only the call that brings the count to zero takes the table; the cores are shut after
        // the table lock is released.
        if (--w.startups == 0) closing.swap(w.sockets);
    }
    for (auto& [value, core] : closing) shut(*core);
    return {};
}

WinError wsa_get_last_error() { return last_error(); }
void wsa_set_last_error(WinError code) { set_last_error(code); }

Result<Socket> create_udp_socket() {
    if (Status s = need_startup(); !s) return s.error();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno_wsa_error("socket", errno);
    auto core = std::make_shared<SocketCore>();
    core->fd = std::make_shared<net::DatagramFd>(fd);
    core->wake_fd = ::eventfd(0, EFD_CLOEXEC);
    // On failure the core is dropped before it reaches the table; wake_fd stays -1, so the
    // destructor closes nothing.
    if (core->wake_fd < 0) return errno_wsa_error("eventfd", errno);
    Winsock& w = winsock();
    std::lock_guard guard(w.lock);
    Socket value = w.next;
    // Values step by 4 from 0x100 and start again at 0x100 after passing 0x3FFFFFF0.
    w.next = w.next >= 0x3FFFFFF0u ? 0x100 : w.next + 4;
    w.sockets.emplace(value, std::move(core));
    set_last_error(ERROR_SUCCESS);
    return value;
}

Status bind_socket(Socket socket, const SockAddrIn& local) {
    auto core = find_socket(socket);
    if (!core) return wsa_error(WSAENOTSOCK, "");
    std::lock_guard guard(core->lock);
    return bind_locked(*core, local);
}

Status set_sock_opt(Socket socket, SocketOption option, bool value) {
    auto core = find_socket(socket);
    if (!core) return wsa_error(WSAENOTSOCK, "");
    std::lock_guard guard(core->lock);
    switch (option) {
    case SocketOption::Broadcast: core->broadcast = value; return {};
    }
    // Reached only with a value outside the enumeration, since the switch returns for Broadcast.
    return wsa_error(WSAENOPROTOOPT, "");
}

Result<std::size_t> send_to(Socket socket, std::span<const std::byte> data, const SockAddrIn& to) {
    auto core = find_socket(socket);
    if (!core) return wsa_error(WSAENOTSOCK, "");
    // Exactly 65507 bytes is allowed; one more fails before any other check.
    if (data.size() > kMaxDatagram) return wsa_error(WSAEMSGSIZE, "");
    if (to.address == kAddressAny || to.port == 0) return wsa_error(WSAEADDRNOTAVAIL, "");
    auto facts = net::net_facts();
    if (!facts) return wsa_error(WSAENETDOWN, facts.error().describe());
    const bool broadcast = to.address == kAddressBroadcast;
    {
        std::lock_guard guard(core->lock);
        // The broadcast permission is checked before the implicit bind, so a refused broadcast
        // leaves the socket unbound. The bind happens under the core's lock, so two threads
        // sending at once bind it only once.
        if (broadcast && !core->broadcast)
            return wsa_error(WSAEACCES, "a broadcast needs SO_BROADCAST on the socket");
        if (!core->bound)
            if (Status s = bind_locked(*core, SockAddrIn{}); !s) return s.error();
    }
    // Each target gets the program port shifted by the offset; every result is ignored, so the
    // call reports all bytes sent even when the target list is empty.
    if (broadcast) {
        // Each copy may be lost like any datagram; the send itself succeeds.
        for (std::uint32_t target : facts->broadcast_targets)
            (void)net::transmit(core->fd, data, net::host_address(target, to.port, facts->port_offset));
    } else if (int err = net::transmit(core->fd, data, net::host_address(to.address, to.port, facts->port_offset))) {
        return errno_wsa_error("sendto", err);
    }
    set_last_error(ERROR_SUCCESS);
    return data.size();
}

Result<std::size_t> recv_from(Socket socket, std::span<std::byte> buffer, SockAddrIn* from) {
    auto bound = bound_socket(socket);
    if (!bound) return bound.error();
    auto& [core, facts] = *bound;
    while (true) {
        // Waits with no timeout on both the socket and the eventfd; poll's EINTR simply loops.
        pollfd fds[2] = {{core->fd->fd(), POLLIN, 0}, {core->wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return errno_wsa_error("poll", errno);
        // Checked after every wake and before reading, so a close wins even while a datagram is
        // waiting.
        if (core->closed.load()) return wsa_error(WSAEINTR, "the socket was closed");
        sockaddr_in source{};
        iovec io{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &source;
        msg.msg_namelen = sizeof source;
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        // MSG_DONTWAIT because another thread may take the datagram between poll and recvmsg; its
        // EAGAIN sends this thread back to poll instead of blocking outside it.
        ssize_t n = ::recvmsg(core->fd->fd(), &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;  // another thread took it
            return errno_wsa_error("recvfrom", errno);
        }
        // The source is filled even for a truncated datagram.
        if (from) *from = SockAddrIn{source.sin_addr.s_addr, net::program_port(source.sin_port, facts.port_offset)};
        // Linux sets MSG_TRUNC when the datagram was longer than the buffer; the bytes past the
        // buffer are discarded.
        if (msg.msg_flags & MSG_TRUNC) return wsa_error(WSAEMSGSIZE, "the datagram was larger than the buffer");
        set_last_error(ERROR_SUCCESS);
        return static_cast<std::size_t>(n);
    }
}

Status close_socket(Socket socket) {
    std::shared_ptr<SocketCore> core;
    {
        Winsock& w = winsock();
        std::lock_guard guard(w.lock);
        auto it = w.sockets.find(socket);
        if (it == w.sockets.end()) return wsa_error(WSAENOTSOCK, "");
        // Removing the core from the table first means no later call finds it; calls already
        // holding it keep it alive until they return.
        core = std::move(it->second);
        w.sockets.erase(it);
    }
    shut(*core);
    return {};
}

Result<SockAddrIn> get_sock_name(Socket socket) {
    auto bound = bound_socket(socket);
    if (!bound) return bound.error();
    auto& [core, facts] = *bound;
    sockaddr_in a{};
    socklen_t size = sizeof a;
    if (::getsockname(core->fd->fd(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return errno_wsa_error("getsockname", errno);
    // The kernel reports the host port; the offset is subtracted, so host port 2151 with offset
    // 100 reads as 2051.
    return SockAddrIn{a.sin_addr.s_addr, net::program_port(a.sin_port, facts.port_offset)};
}

Result<std::string> get_host_name() {
    if (Status s = need_startup(); !s) return s.error();
    auto facts = net::net_facts();
    if (!facts) return wsa_error(WSAENETDOWN, facts.error().describe());
    return facts->computer_name;
}

Result<std::vector<std::uint32_t>> get_host_by_name(std::string_view name) {
    if (Status s = need_startup(); !s) return s.error();
    auto facts = net::net_facts();
    if (!facts) return wsa_error(WSAENETDOWN, facts.error().describe());
    // The empty name and the computer's own name give every listed address; a computer with none
    // fails with WSAHOST_NOT_FOUND.
    if (name.empty() || iequals(name, facts->computer_name)) {
        if (facts->addresses.empty()) return wsa_error(WSAHOST_NOT_FOUND, "the computer has no address");
        return facts->addresses;
    }
    if (iequals(name, "localhost")) return std::vector<std::uint32_t>{ipv4_from_text("127.0.0.1")};
    if (std::uint32_t a = ipv4_from_text(name); a != kAddressBroadcast) return std::vector<std::uint32_t>{a};
    // Other computers of the simulated network are not looked up: their names
    // live in their own roots, which this computer does not read.
    return wsa_error(WSAHOST_NOT_FOUND, std::string(name) + " is not known");
}

}  // namespace platform
