// The file formats of the sample model's pictures and sounds, written from
// canvases and tone lists: the one encoder of each.
//
//   BMP   BITMAPFILEHEADER (14) + BITMAPINFOHEADER (40), 8 bits per pixel,
//         a colour table of the colours used (at most 256), rows bottom-up,
//         each padded to 4 bytes. The pictures are 256-colour bitmaps, as a
//         palette display expects of them.
//   ICO   ICONDIR (6) + one ICONDIRENTRY (16) per size, then per size a
//         BITMAPINFOHEADER with twice the height, 32-bit BGRA rows bottom-up
//         (alpha kept) and the AND mask (1 = transparent), rows padded to
//         4 bytes.
//   WAVE  "RIFF" size "WAVE", a 16-byte "fmt " chunk (PCM, mono, 8000 Hz,
//         8 bits unsigned) and a "data" chunk.
// Little-endian throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "outside/model_res/canvas.h"

namespace model_res {

// The bitmap file of `picture`; clear pixels become `background`. Nothing
// when the picture has more than 256 colours.
std::optional<std::vector<std::uint8_t>> encode_bmp(const Canvas& picture, std::uint32_t background);

// The icon file holding each of `sizes` (square pictures, 1 to 256 pixels).
std::vector<std::uint8_t> encode_ico(const std::vector<Canvas>& sizes);

// One note of a sound: a square-ish tone of `hertz` (0: silence) for
// `milliseconds`, with short fades so that notes do not click.
struct Tone {
    int hertz;
    int milliseconds;
};
inline constexpr int kWaveRate = 8000;

std::vector<std::uint8_t> encode_wave(const std::vector<Tone>& tones);

}  // namespace model_res
