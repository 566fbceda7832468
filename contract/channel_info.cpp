/*
 * Converts between ChannelInfo values and the little-endian channel table, 8 bytes per entry, in
 * both directions. Both directions go through the put and get helpers, which move one field of up
 * to 4 bytes, low byte first, at a given offset.
 */
#include "contract/channel_info.h"

#include <algorithm>

namespace contract {

namespace {

// Writes the low `width` bytes of value, least significant first: value 0x12345678 with width 2
// writes 0x78 and then 0x56. The caller keeps at + width within out.
void put(std::span<std::uint8_t> out, std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

}  // namespace

std::size_t encode_channel_table(std::span<const ChannelInfo> entries, std::span<std::uint8_t> out) {
    // Only whole entries are written, capped three ways: 20 entries into a 100-byte buffer give
    // min(20, 12, 16) = 12 entries, which is 96 bytes.
    const std::size_t count =
        std::min({entries.size(), out.size() / kChannelInfoSize, static_cast<std::size_t>(kMaxChannels)});
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = i * kChannelInfoSize;
        // A negative channel is written as its two's-complement bits and comes back unchanged
        // through the decoder's signed cast.
        put(out, at, static_cast<std::uint32_t>(entries[i].channel), 4);
        put(out, at + 4, entries[i].mode, 2);
        put(out, at + 6, entries[i].extra, 2);
    }
    return count * kChannelInfoSize;
}

std::vector<std::uint8_t> encode_channel_table(std::span<const ChannelInfo> entries) {
    // Sized up front, so the span overload is limited only by kMaxChannels and never by the
    // buffer.
    std::vector<std::uint8_t> out(std::min(entries.size(), static_cast<std::size_t>(kMaxChannels)) * kChannelInfoSize);
    encode_channel_table(entries, out);
    return out;
}

std::optional<std::vector<ChannelInfo>> decode_channel_table(std::span<const std::uint8_t> bytes) {
    // Rejects before reading anything. A 12-byte table (not a multiple of 8) fails, and so does a
    // 136-byte one (17 entries). An empty span gives an empty vector, not nullopt.
    if (bytes.size() % kChannelInfoSize != 0 || bytes.size() > kChannelTableSize) return std::nullopt;
    std::vector<ChannelInfo> entries;
    entries.reserve(bytes.size() / kChannelInfoSize);
    for (std::size_t at = 0; at < bytes.size(); at += kChannelInfoSize) {
        entries.push_back({static_cast<std::int32_t>(get(bytes, at, 4)),
                           static_cast<std::uint16_t>(get(bytes, at + 4, 2)),
                           static_cast<std::uint16_t>(get(bytes, at + 6, 2))});
    }
    return entries;
}

}  // namespace contract
