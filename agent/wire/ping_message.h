// The mailslot ping: how an agent asks whether a computer's agent can be
// reached by mailslot, and how that agent answers. It travels in the peer
// mailslot like a transfer packet and is told apart by its first field.
//
//   offset  size  field
//   0       2     3
//   2       1     F: 1 query, 2 answer
//   3       1     n, name length, below 16
//   4       n     computer name, no terminator: the asking computer in a
//                 query, the answering computer in an answer
//
// A ping is exactly n + 4 bytes. The decoder takes untrusted bytes; it checks
// the size and the name length, not F (an unknown F is the reader's to trace).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace agent {

inline constexpr std::uint8_t kPingQuery = 1;
inline constexpr std::uint8_t kPingAnswer = 2;
inline constexpr std::size_t kPingFixedSize = 4;
inline constexpr std::size_t kMaxPingName = 15;

struct PingMessage {
    std::uint8_t function = kPingQuery;
    std::string name;
};

// Empty when the name has 16 or more characters.
std::optional<std::vector<std::uint8_t>> encode_ping(const PingMessage& ping);

// Empty unless the bytes are a ping (first field 3) of exactly n + 4 bytes
// with n below 16.
std::optional<PingMessage> decode_ping(std::span<const std::uint8_t> bytes);

}  // namespace agent
