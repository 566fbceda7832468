// The channel-information entry: how a printer's channels are listed. A
// provider writes a table of them in TWPGetConnectInfo, TWAPI2 hands the same
// table to applications in TWGetAvailableChannel, a print server's TWAPI2
// sends it to the share provider through the agents, and a simulated printer
// sends it to its clients. This file holds the one encoder and the one
// decoder of the table.
//
//   offset  size  field
//   0       4     channel   signed; the number TWOpenChannel takes
//   4       2     mode      the channel's mode word (kMode... bits)
//   6       2     extra     the other two provider-defined bytes
//
// Little-endian, 8 bytes an entry, at most 16 entries back to back, so a
// table is at most 128 bytes. The four bytes after the channel number are
// the provider's: everybody else passes them on untouched, and decoding then
// encoding an entry gives back the same 8 bytes.
//
// The decoder takes untrusted bytes (a provider's buffer, an agent's packet,
// a socket) and never reads past the length it is given; the encoder never
// writes past the buffer it is given. Both are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace contract {

inline constexpr std::size_t kChannelInfoSize = 8;
inline constexpr int kMaxChannels = 16;
inline constexpr std::size_t kChannelTableSize = kMaxChannels * kChannelInfoSize;

// Bits of the mode word as the system's readers take them.
inline constexpr std::uint16_t kModeCommands = 0x0001;  // takes printer commands
inline constexpr std::uint16_t kModeReplies = 0x0002;   // returns replies to commands
inline constexpr std::uint16_t kModeStatus = 0x0004;    // delivers status
inline constexpr std::uint16_t kModeNetwork = 0x8000;   // reached over the network (set by the share provider)

struct ChannelInfo {
    std::int32_t channel = 0;
    std::uint16_t mode = 0;
    std::uint16_t extra = 0;

    bool operator==(const ChannelInfo&) const = default;
};
// The entry in memory has the table's size and field order, so a count of
// entries and a count of table bytes convert by kChannelInfoSize both ways.
static_assert(sizeof(ChannelInfo) == kChannelInfoSize);

// Writes as many of `entries` as fit whole into `out`, at most kMaxChannels;
// returns the number of bytes written (a multiple of 8).
std::size_t encode_channel_table(std::span<const ChannelInfo> entries, std::span<std::uint8_t> out);
// The same into a buffer of its own, sized to the entries (at most 16).
std::vector<std::uint8_t> encode_channel_table(std::span<const ChannelInfo> entries);

// The entries of a table; nothing when the length is not a whole number of
// entries or holds more than kMaxChannels.
std::optional<std::vector<ChannelInfo>> decode_channel_table(std::span<const std::uint8_t> bytes);

}  // namespace contract
