// Windows Sockets: the Winsock 1.1 subset a UDP program uses, for simulated
// computers that share one Linux host.
//
// Mirrors Windows:
// - wsa_startup() before anything else (WSANOTINITIALISED otherwise), counted;
//   it obtains the version asked for, up to 2.2 (so 1.1 when asked for 1.1);
//   the last wsa_cleanup() closes every socket still open.
// - A socket is a 32-bit SOCKET value (non-zero multiples of 4, not reused
//   soon), UDP over IPv4 only. Addresses are IPv4 in network byte order and
//   ports are in network byte order, as in a SOCKADDR_IN.
// - bind_socket() to an address and port already taken fails with
//   WSAEADDRINUSE; to an address that is not the computer's with
//   WSAEADDRNOTAVAIL; a second bind with WSAEINVAL. Address 0 (INADDR_ANY)
//   and port 0 are allowed. An unbound socket that sends is bound on the way,
//   to the computer's first address and a free port.
// - send_to() 255.255.255.255 needs set_sock_opt(Broadcast) first, else
//   WSAEACCES; a datagram above 65507 bytes is WSAEMSGSIZE. UDP is unreliable:
//   a send to an address where nobody listens succeeds.
// - recv_from() blocks until a datagram comes (there is no non-blocking mode)
//   and gives its source address and port; one datagram per call, never
//   merged; a buffer too small gets the datagram's first bytes and
//   WSAEMSGSIZE, the rest is lost. On an unbound socket: WSAEINVAL.
// - close_socket() from another thread wakes a recv_from() blocked on the
//   socket, which fails with WSAEINTR, as a blocking call cut short by
//   closesocket does on Windows.
// - get_host_by_name() of the computer's own name (letter case ignored) gives
//   its addresses, first address first; "" gives them too; "localhost" gives
//   127.0.0.1; a dotted address gives itself; any other name fails with
//   WSAHOST_NOT_FOUND (11001). get_host_name() gives the computer name.
//
// Where a computer sharing the host differs (machine_root.h has the facts):
// - Each computer has its own loopback addresses (the Addresses fact); its
//   sockets bind to and send from its first address, never another
//   computer's. INADDR_ANY binds the first address only.
// - A broadcast (255.255.255.255) becomes one datagram to each address of the
//   BroadcastTargets fact, the computer's own included, at the same port. A
//   socket bound to the computer's own address therefore receives the
//   broadcasts of its network, as it does on Windows (a Linux socket bound to
//   one address would not). Each copy passes the fault plan on its own.
// - Every port the computer binds or sends to is shifted by the PortOffset
//   fact; the ports it reports (recv_from's source, get_sock_name) are the
//   unshifted ones, so the program's code says 2051 whatever the offset.
// - Every datagram passes the fault plan seam (net_faults.h) before it leaves.
//
// Errors: failing calls return an Error and make it the thread's last error,
// which wsa_get_last_error() reads (on Windows the two are one value too).
// Threads: every call is thread-safe; several threads may send on one socket,
// and one thread may receive while others send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_error.h"

namespace platform {

using Socket = std::uint32_t;
inline constexpr Socket INVALID_SOCKET = 0xFFFFFFFFu;

// INADDR_ANY and INADDR_BROADCAST (named apart from the host's macros).
inline constexpr std::uint32_t kAddressAny = 0;
inline constexpr std::uint32_t kAddressBroadcast = 0xFFFFFFFFu;

// The largest UDP payload over IPv4.
inline constexpr std::size_t kMaxDatagram = 65507;

// Byte order of ports and addresses, as htons/htonl do.
constexpr std::uint16_t hton16(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }
constexpr std::uint16_t ntoh16(std::uint16_t v) { return hton16(v); }

// A SOCKADDR_IN of the AF_INET family: both fields in network byte order.
struct SockAddrIn {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    bool operator==(const SockAddrIn&) const = default;
};

// "127.0.0.2" in network byte order (inet_addr); kAddressBroadcast (also
// INADDR_NONE) for text that is not a dotted address.
std::uint32_t ipv4_from_text(std::string_view dotted);
// The dotted text of an address in network byte order (inet_ntoa).
std::string ipv4_to_text(std::uint32_t address);

// WSADATA, the part that carries information.
struct WsaData {
    std::uint16_t version = 0;       // obtained: low byte major, high byte minor
    std::uint16_t high_version = 0;  // the highest offered: 2.2
};
// A version word as MAKEWORD builds it.
constexpr std::uint16_t make_word(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low | (high << 8));
}

// WSAStartup: WSAVERNOTSUPPORTED for a request below 1.0.
Result<WsaData> wsa_startup(std::uint16_t version_requested);
// WSACleanup: WSANOTINITIALISED without a startup left to undo.
Status wsa_cleanup();
// WSAGetLastError / WSASetLastError: the thread's last error.
WinError wsa_get_last_error();
void wsa_set_last_error(WinError code);

// socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP).
Result<Socket> create_udp_socket();
// bind.
Status bind_socket(Socket socket, const SockAddrIn& local);
// setsockopt at SOL_SOCKET level; only SO_BROADCAST is offered.
enum class SocketOption { Broadcast };
Status set_sock_opt(Socket socket, SocketOption option, bool value);
// sendto: the number of bytes sent.
Result<std::size_t> send_to(Socket socket, std::span<const std::byte> data, const SockAddrIn& to);
// recvfrom: the number of bytes received; `from` (if not null) gets the source.
Result<std::size_t> recv_from(Socket socket, std::span<std::byte> buffer, SockAddrIn* from);
// closesocket: WSAENOTSOCK for a value that is not an open socket.
Status close_socket(Socket socket);
// getsockname: WSAEINVAL while unbound.
Result<SockAddrIn> get_sock_name(Socket socket);
// gethostname.
Result<std::string> get_host_name();
// gethostbyname: the addresses of a name, in network byte order.
Result<std::vector<std::uint32_t>> get_host_by_name(std::string_view name);

}  // namespace platform
