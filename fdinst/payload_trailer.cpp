#include "fdinst/payload_trailer.h"

#include <cstring>

namespace fdinst {

namespace {

static_assert(kTrailerTag.size() < kTrailerTagSize, "the tag keeps its terminating zero");
static_assert(kTrailerTagSize + 3 * sizeof(std::uint32_t) == kTrailerSize);

void put32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
           std::uint32_t{at[3]} << 24;
}

}  // namespace

std::array<std::uint8_t, kTrailerSize> encode_trailer(const PayloadTrailer& trailer) {
    std::array<std::uint8_t, kTrailerSize> bytes{};
    std::memcpy(bytes.data(), kTrailerTag.data(), kTrailerTag.size());
    put32(&bytes[kTrailerTagSize], trailer.info_offset);
    put32(&bytes[kTrailerTagSize + 4], trailer.info_length);
    put32(&bytes[kTrailerTagSize + 8], trailer.payload_end);
    return bytes;
}

std::optional<PayloadTrailer> decode_trailer(std::span<const std::uint8_t, kTrailerSize> bytes) {
    // The tag is compared as the zero-terminated text it is: the tag's bytes,
    // then a zero; what follows the zero inside the 20 bytes does not matter.
    if (std::memcmp(bytes.data(), kTrailerTag.data(), kTrailerTag.size()) != 0 ||
        bytes[kTrailerTag.size()] != 0) {
        return std::nullopt;
    }
    return PayloadTrailer{get32(&bytes[kTrailerTagSize]), get32(&bytes[kTrailerTagSize + 4]),
                          get32(&bytes[kTrailerTagSize + 8])};
}

}  // namespace fdinst
