// The transfer packet: the unit the agents' packet layer exchanges, carried as
// one mailslot message or in one UDP datagram. A message (a request record or
// a reply record) travels as one or more data packets; the receiver answers
// the whole message with one acknowledgement.
//
// Layout, little-endian, no padding:
//
//   offset  size  field
//   0       2     type: 0 data, 1 acknowledgement, 2 stop (wakes the agent's
//                 own mailslot reader); 3 in this place marks a mailslot ping
//                 instead (wire/ping_message.h)
//   2       4     PID, the message PID given by the sender's owner
//   6       4     packet index within the message, from 0
//   10      4     packet count of the message
//   14      1     n, length of the sender's computer name
//   15      n     sender's computer name, no terminator
//   15+n    2     L, data length, at most 0x7FFF
//   17+n    L     data: a slice of the message
//
// A packet is 17 + n + L bytes and is accepted only at exactly that size. An
// acknowledgement carries the PID and the sender name of the message it
// acknowledges and no data; its index and count mean nothing.
//
// The decoder takes untrusted bytes and never reads past them; it checks the
// layout only. What the index and count must satisfy is the receive list's
// business (receive_list.h), since it depends on the message being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace agent {

using Bytes = std::vector<std::uint8_t>;

enum PacketType : std::uint16_t {
    kPacketData = 0,
    kPacketAck = 1,
    kPacketStop = 2,
    kPacketPing = 3,  // the first field of a mailslot ping
};

inline constexpr std::size_t kPacketFixedSize = 17;
inline constexpr std::size_t kMaxPacketData = 0x7FFF;
inline constexpr std::size_t kMaxSenderName = 255;

struct TransferPacket {
    std::uint16_t type = kPacketData;
    std::uint32_t pid = 0;
    std::uint32_t index = 0;
    std::uint32_t count = 0;
    std::string sender;
    Bytes data;
};

// The header size for a sender name of `name_length` characters (H).
constexpr std::size_t packet_header_size(std::size_t name_length) { return kPacketFixedSize + name_length; }

// Empty when the sender name is longer than 255 or the data longer than 0x7FFF.
std::optional<Bytes> encode_packet(const TransferPacket& packet);

// Empty unless the bytes are exactly one packet.
std::optional<TransferPacket> decode_packet(std::span<const std::uint8_t> bytes);

// The first 16-bit field of a mailslot message (packet type or ping mark);
// empty for a message shorter than two bytes.
std::optional<std::uint16_t> first_field(std::span<const std::uint8_t> bytes);

}  // namespace agent
