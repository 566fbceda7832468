/*
 * Serialises and parses the transfer packet field by field with the little-endian helpers; the
 * decoder checks sizes in stages, so each read it makes is already in range.
 */
#include "agent/wire/transfer_packet.h"

#include "agent/wire/little_endian.h"

namespace agent {

std::optional<Bytes> encode_packet(const TransferPacket& packet) {
    if (packet.sender.size() > kMaxSenderName || packet.data.size() > kMaxPacketData) return std::nullopt;
    Bytes out;
    out.reserve(packet_header_size(packet.sender.size()) + packet.data.size());
    put_u16(out, packet.type);
    put_u32(out, packet.pid);
    put_u32(out, packet.index);
    put_u32(out, packet.count);
    out.push_back(static_cast<std::uint8_t>(packet.sender.size()));
    out.insert(out.end(), packet.sender.begin(), packet.sender.end());
    // The length fits in 16 bits, since the data is at most 0x7FFF bytes.
    put_u16(out, static_cast<std::uint16_t>(packet.data.size()));
    out.insert(out.end(), packet.data.begin(), packet.data.end());
    return out;
}

std::optional<TransferPacket> decode_packet(std::span<const std::uint8_t> bytes) {
    // The 17 fixed bytes guarantee that byte 14, the name length, exists.
    if (bytes.size() < kPacketFixedSize) return std::nullopt;
    const std::size_t n = bytes[14];
    // A header of 17 + n bytes covers the data length at 15 + n and 16 + n.
    if (bytes.size() < packet_header_size(n)) return std::nullopt;
    const std::size_t length = get_u16(bytes, 15 + n);
    // With n = 5 and L = 10, only exactly 32 bytes pass.
    if (length > kMaxPacketData || bytes.size() != packet_header_size(n) + length) return std::nullopt;
    TransferPacket packet;
    packet.type = get_u16(bytes, 0);
    packet.pid = get_u32(bytes, 2);
    packet.index = get_u32(bytes, 6);
    packet.count = get_u32(bytes, 10);
    packet.sender.assign(reinterpret_cast<const char*>(bytes.data() + 15), n);
    packet.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(17 + n), bytes.end());
    return packet;
}

std::optional<std::uint16_t> first_field(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    return get_u16(bytes, 0);
}

}  // namespace agent
