// A picture file with any bytes in it: read as a BMP, ICO or CUR file (each
// icon entry size the system asks for), and the same bytes read as a packed
// DIB, as a bitmap resource holds one. Whatever decodes must be a whole
// picture within the decoders' stated limits.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "platform/image/image_files.h"

namespace {

constexpr long kMaxSide = 16384;
constexpr long kMaxPixels = 64L * 1024 * 1024;

void check(const platform::Result<platform::Image>& decoded) {
    if (!decoded) {
        TWFUZZ_CHECK(decoded.error().code == platform::ERROR_BAD_FORMAT ||
                     decoded.error().code == platform::ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    const platform::Image& image = *decoded;
    TWFUZZ_CHECK(image.width > 0 && image.height > 0);
    TWFUZZ_CHECK(image.width <= kMaxSide && image.height <= kMaxSide);
    const long pixels = static_cast<long>(image.width) * image.height;
    TWFUZZ_CHECK(pixels <= kMaxPixels);
    TWFUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(pixels));
    if (!image.palette.empty()) {
        TWFUZZ_CHECK(image.palette.size() <= 256);
        TWFUZZ_CHECK(image.indices.size() == image.pixels.size());
        for (std::uint8_t index : image.indices) TWFUZZ_CHECK(index < image.palette.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(platform::decode_image(bytes));
    // The icon sizes the system's windows ask for; 0 x 0 is the standard 32 x 32.
    if (size >= 6 && data[0] == 0 && data[1] == 0) {
        check(platform::decode_ico(bytes, 16, 16));
        check(platform::decode_ico(bytes, 48, 48));
    }
    check(platform::decode_dib(bytes));
    // A .bmp file's DIB is what follows its 14-byte file header.
    if (size >= 14 && data[0] == 'B' && data[1] == 'M') check(platform::decode_dib(bytes.subspan(14)));
    return 0;
}
