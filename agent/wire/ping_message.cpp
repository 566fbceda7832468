/*
 * Writes and reads the mailslot ping byte by byte: type 3 in little-endian order, then the
 * function, a length byte and the name.
 */
#include "agent/wire/ping_message.h"

#include "agent/wire/little_endian.h"
#include "agent/wire/transfer_packet.h"

namespace agent {

std::optional<std::vector<std::uint8_t>> encode_ping(const PingMessage& ping) {
    if (ping.name.size() > kMaxPingName) return std::nullopt;
    std::vector<std::uint8_t> out;
    put_u16(out, kPacketPing);
    out.push_back(ping.function);
    out.push_back(static_cast<std::uint8_t>(ping.name.size()));
    out.insert(out.end(), ping.name.begin(), ping.name.end());
    return out;
}

std::optional<PingMessage> decode_ping(std::span<const std::uint8_t> bytes) {
    // Checking the four fixed bytes first keeps the reads of bytes 0 to 3 in range.
    if (bytes.size() < kPingFixedSize || get_u16(bytes, 0) != kPacketPing) return std::nullopt;
    const std::size_t n = bytes[3];
    // The size must match exactly: the name "HOST1" makes 9 bytes, and 10 bytes are rejected.
    if (n > kMaxPingName || bytes.size() != n + kPingFixedSize) return std::nullopt;
    PingMessage ping;
    ping.function = bytes[2];
    ping.name.assign(reinterpret_cast<const char*>(bytes.data() + kPingFixedSize), n);
    return ping;
}

}  // namespace agent
