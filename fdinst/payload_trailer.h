// The trailer that ends a Disklet program file carrying its payload.
//
// Disk 1 of a set is the program with the information file and the first
// cabinet appended; the last 32 bytes say where the information file lies:
//
//   offset  size  field
//        0    20  tag: "KAVROFDINSTALLER", zero-terminated, zero-padded
//       20     4  info_offset  O: where the information file begins
//       24     4  info_length  L: its length; the first cabinet starts at O + L
//       28     4  payload_end: where the first cabinet ends (written by the
//                 payload builder for people and tools; Disklet never reads it)
//
// All numbers little-endian. The bytes are untrusted: decode_trailer checks the
// tag and nothing else; the caller checks O and L against the file's size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace fdinst {

inline constexpr std::size_t kTrailerSize = 32;
inline constexpr std::size_t kTrailerTagSize = 20;
inline constexpr std::string_view kTrailerTag = "KAVROFDINSTALLER";

struct PayloadTrailer {
    std::uint32_t info_offset = 0;
    std::uint32_t info_length = 0;
    std::uint32_t payload_end = 0;

    bool operator==(const PayloadTrailer&) const = default;
};

std::array<std::uint8_t, kTrailerSize> encode_trailer(const PayloadTrailer& trailer);

// The trailer held by the last kTrailerSize bytes, or nothing when the tag is
// not there (the bytes before the tag's terminating zero must be the tag).
std::optional<PayloadTrailer> decode_trailer(std::span<const std::uint8_t, kTrailerSize> bytes);

}  // namespace fdinst
