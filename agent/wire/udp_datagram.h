// The agents' UDP datagram: a name query or its answer, or one transfer packet
// for the server or the client role of a named computer. Every datagram goes
// to UDP port 2051.
//
//   offset  size  field
//   0       2     0x0101
//   2       2     1
//   4       1     T: 1 name query/answer, 2 data to a server role,
//                 3 data to a client role, 4 stop
//   5       1     0
//   6       2     F: for T 1, 1 query, 2 answer, 3 name not here; for data 4
//   8       1     0
//   9       1     0
//   10      2     length: 1 + n + data length, at most 500
//   12      1     n, name length, at most 15
//   13      n     computer name in upper case, no terminator: the name sought
//                 (query), the answering computer (answer), the receiving
//                 computer (data)
//   13+n    rest  data: one transfer packet, at most 484 bytes
//
// A datagram is 12 + length bytes; bytes beyond that are ignored. The decoder
// takes untrusted bytes: it refuses a wrong mark or version, a length above
// 500 or beyond the bytes received, and a name that does not fit the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace agent {

inline constexpr std::uint16_t kDatagramMark = 0x0101;
inline constexpr std::uint16_t kDatagramVersion = 1;
inline constexpr std::size_t kDatagramFixedSize = 12;
inline constexpr std::size_t kMaxDatagramLength = 500;
inline constexpr std::size_t kMaxDatagramData = 484;
inline constexpr std::size_t kMaxDatagramName = 15;
inline constexpr std::uint16_t kAgentPort = 2051;

enum DatagramKind : std::uint8_t {
    kDatagramName = 1,
    kDatagramToServer = 2,
    kDatagramToClient = 3,
    kDatagramStop = 4,
};

enum DatagramFunction : std::uint16_t {
    kNameQuery = 1,
    kNameAnswer = 2,
    kNameNotHere = 3,
    kDataFunction = 4,
};

struct UdpDatagram {
    std::uint8_t kind = kDatagramName;
    std::uint16_t function = kNameQuery;
    std::string name;
    std::vector<std::uint8_t> data;
};

// Empty when the name has 16 or more characters or the data more than 484
// bytes. The name is written as given; callers pass it in upper case.
std::optional<std::vector<std::uint8_t>> encode_datagram(const UdpDatagram& datagram);

std::optional<UdpDatagram> decode_datagram(std::span<const std::uint8_t> bytes);

}  // namespace agent
