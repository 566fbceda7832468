// The pixel buffer of a top-level window.
#include "platform/image/surface.h"

#include <algorithm>

namespace platform {

// Negative sizes clamp to 0. An unchanged size returns early and leaves `version` alone.
void Surface::resize(int w, int h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == width && h == height) return;
    // New pixels are white until the window paints them.
    std::vector<std::uint32_t> next(static_cast<std::size_t>(w) * h, 0xFFFFFF);
    // Only the overlap is copied, row by row. The old rows are `width` apart and the new ones `w`,
    // e.g. 4 x 3 to 2 x 5 keeps a 2 x 3 corner.
    int keep_w = std::min(w, width), keep_h = std::min(h, height);
    for (int y = 0; y < keep_h; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, keep_w,
                    next.begin() + static_cast<std::ptrdiff_t>(y) * w);
    pixels = std::move(next);
    width = w;
    height = h;
    ++version;
}

Image Surface::to_image() const {
    Image image;
    image.width = width;
    image.height = height;
    image.bits_per_pixel = 32;
    image.pixels.resize(pixels.size());
    // Alpha is forced to 0xFF, whatever the top byte of a pixel holds.
    for (std::size_t i = 0; i < pixels.size(); ++i) image.pixels[i] = 0xFF000000 | (pixels[i] & 0xFFFFFF);
    return image;
}

}  // namespace platform
