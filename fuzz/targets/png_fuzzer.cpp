// A PNG file with any bytes in it. Whatever decodes must be a whole picture
// within the decoders' stated limits, and an opaque picture written as PNG
// again must read back pixel for pixel.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "platform/image/image_files.h"

namespace {

constexpr long kMaxSide = 16384;
constexpr long kMaxPixels = 64L * 1024 * 1024;

bool opaque(const platform::Image& image) {
    for (std::uint32_t p : image.pixels)
        if ((p >> 24) != 0xFF) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto decoded = platform::decode_png(std::span<const std::uint8_t>(data, size));
    if (!decoded) {
        TWFUZZ_CHECK(decoded.error().code == platform::ERROR_BAD_FORMAT ||
                     decoded.error().code == platform::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const platform::Image& image = *decoded;
    TWFUZZ_CHECK(image.width > 0 && image.height > 0);
    TWFUZZ_CHECK(image.width <= kMaxSide && image.height <= kMaxSide);
    TWFUZZ_CHECK(static_cast<long>(image.width) * image.height <= kMaxPixels);
    TWFUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));

    if (!opaque(image)) return 0;  // alpha other than 0 and 255 does not survive premultiplying
    auto encoded = platform::encode_png(image);
    TWFUZZ_CHECK(encoded.ok());
    auto again = platform::decode_png(*encoded);
    TWFUZZ_CHECK(again.ok());
    TWFUZZ_CHECK(again->width == image.width && again->height == image.height);
    TWFUZZ_CHECK(again->pixels == image.pixels);
    return 0;
}
