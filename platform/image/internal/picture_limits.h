// The largest picture any decoder of this layer accepts, whatever its format:
// checked against the size a file declares before a pixel is decoded, so a
// small file cannot make the reader allocate gigabytes.
#pragma once

#include <cstdint>

namespace platform::picture_limits {

inline constexpr std::int64_t kMaxSide = 16384;
inline constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;

// `width` and `height` as the file declares them, already known to be positive.
constexpr bool too_large(std::int64_t width, std::int64_t height) {
    return width > kMaxSide || height > kMaxSide || width * height > kMaxPixels;
}

}  // namespace platform::picture_limits
