/*
 * Encodes pictures and tones as BMP, ICO and WAV file bytes in memory. Writer appends
 * little-endian integers and four-character tags. info_header writes the 40-byte bitmap header
 * that the BMP and each icon image share, and row_bytes gives the 4-byte-aligned row length both
 * use. Canvas pixels are read as 32-bit values with alpha in the top byte and red, green and blue
 * below it, so u32 lays them out as B, G, R, A.
 */
#include "outside/model_res/asset_files.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace model_res {

namespace {

class Writer {
public:
    // Keeps only the low byte. u16 and u32 build on it low byte first, so u32(0x12345678) appends
    // 78 56 34 12.
    void u8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void u16(std::uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    // Copies exactly four characters and never looks for a terminator, matching RIFF chunk tags.
    void text(const char* four) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(four[i]));
    }
    // Appends zeros until the bytes written since `from` are a multiple of four: 5 bytes since
    // `from` gets 3 zeros.
    void pad4(std::size_t from) {
        while ((bytes.size() - from) % 4 != 0) u8(0);
    }
    std::vector<std::uint8_t> bytes;
};

// The leading 40 is the header's own size. `colours` is the palette entry count (0 for the 32-bit
// icon images), and the final zero is the important-colours count.
void info_header(Writer& w, int width, int height, int bits, std::uint32_t image_size, std::uint32_t colours) {
    w.u32(40);
    w.u32(static_cast<std::uint32_t>(width));
    w.u32(static_cast<std::uint32_t>(height));
    w.u16(1);  // planes
    w.u16(static_cast<std::uint32_t>(bits));
    w.u32(0);  // BI_RGB
    w.u32(image_size);
    w.u32(3780);  // 96 dpi in pixels per metre
    w.u32(3780);
    w.u32(colours);
    w.u32(0);
}

// Bits per row are rounded up to whole 32-bit words, then given in bytes. Width 10 at 8 bits gives
// (80+31)/32 = 3 words = 12 bytes; at 1 bit it gives 1 word = 4 bytes.
std::size_t row_bytes(int width, int bits) { return static_cast<std::size_t>((width * bits + 31) / 32) * 4; }

}  // namespace

// Writes an 8-bit paletted, uncompressed bitmap. Pixels with alpha 0 take `background` and alpha
// is then dropped. It returns nullopt when the picture has more than 256 distinct colours.
std::optional<std::vector<std::uint8_t>> encode_bmp(const Canvas& picture, std::uint32_t background) {
    std::map<std::uint32_t, std::uint8_t> index;
    std::vector<std::uint32_t> table;
    auto colour_of = [&](int x, int y) {
        const std::uint32_t c = picture.at(x, y);
        return ((c >> 24) == 0 ? background : c) & 0xFFFFFF;
    };
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t c = colour_of(x, y);
            if (index.contains(c)) continue;
            // The check runs before adding a colour, so the table never passes 256 entries and
            // every index fits in a byte.
            if (table.size() == 256) return std::nullopt;
            index.emplace(c, static_cast<std::uint8_t>(table.size()));
            table.push_back(c);
        }
    const std::size_t stride = row_bytes(picture.width(), 8);
    // Every row is padded to the stride, so a 10×5 picture has 12×5 = 60 pixel bytes.
    const auto image_size = static_cast<std::uint32_t>(stride * picture.height());
    const auto table_size = static_cast<std::uint32_t>(table.size() * 4);

    Writer w;
    w.u8('B');
    w.u8('M');
    // The file size is the 14-byte file header plus the 40-byte info header, the palette and the
    // pixels. A reserved zero follows, then the offset where the pixels start.
    w.u32(14 + 40 + table_size + image_size);
    w.u32(0);
    w.u32(14 + 40 + table_size);
    info_header(w, picture.width(), picture.height(), 8, image_size, static_cast<std::uint32_t>(table.size()));
    for (std::uint32_t c : table) w.u32(c);  // blue, green, red, 0
    // Rows run bottom to top, as a positive header height requires.
    for (int y = picture.height() - 1; y >= 0; --y) {
        const std::size_t start = w.bytes.size();
        for (int x = 0; x < picture.width(); ++x) w.u8(index.at(colour_of(x, y)));
        w.pad4(start);
    }
    return w.bytes;
}

// Each canvas becomes one image whose width is used for both sides. The header height 2n covers
// the colour rows plus the transparency mask rows that icon images carry.
std::vector<std::uint8_t> encode_ico(const std::vector<Canvas>& sizes) {
    std::vector<std::vector<std::uint8_t>> images;
    for (const Canvas& c : sizes) {
        const int n = c.width();
        const std::size_t mask_stride = row_bytes(n, 1);
        Writer w;
        info_header(w, n, 2 * n, 32, static_cast<std::uint32_t>(n * n * 4 + mask_stride * n), 0);
        for (int y = n - 1; y >= 0; --y)
            for (int x = 0; x < n; ++x) w.u32(c.at(x, y));  // B, G, R, A
        for (int y = n - 1; y >= 0; --y) {
            std::vector<std::uint8_t> row(mask_stride, 0);
            for (int x = 0; x < n; ++x)
                if ((c.at(x, y) >> 24) == 0) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            w.bytes.insert(w.bytes.end(), row.begin(), row.end());
        }
        images.push_back(std::move(w.bytes));
    }
    Writer w;
    w.u16(0);
    w.u16(1);  // icon
    w.u16(static_cast<std::uint32_t>(sizes.size()));
    // The first image starts after the 6-byte directory header and one 16-byte entry per image, so
    // two sizes give offset 38.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const int n = sizes[i].width();
        // A size of 256 or more is stored as 0, which the icon format reads as 256.
        w.u8(n >= 256 ? 0 : static_cast<std::uint32_t>(n));
        w.u8(n >= 256 ? 0 : static_cast<std::uint32_t>(n));
        w.u8(0);  // no colour table
        w.u8(0);
        w.u16(1);
        w.u16(32);
        w.u32(static_cast<std::uint32_t>(images[i].size()));
        w.u32(offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) w.bytes.insert(w.bytes.end(), image.begin(), image.end());
    return w.bytes;
}

// Tones are played one after another as 8-bit unsigned mono samples at kWaveRate. A tone with
// hertz 0 or less is silence at the midpoint 128.
std::vector<std::uint8_t> encode_wave(const std::vector<Tone>& tones) {
    std::vector<std::uint8_t> samples;
    const int fade = kWaveRate / 200;  // 5 ms
    for (const Tone& t : tones) {
        // The sample count is truncated, so a 100 ms tone gives kWaveRate/10 samples.
        const int count = t.milliseconds * kWaveRate / 1000;
        for (int i = 0; i < count; ++i) {
            double v = 0;
            if (t.hertz > 0) {
                const double phase = 2 * std::numbers::pi * t.hertz * i / kWaveRate;
                // A sine with a little of its third harmonic: a beeper's colour.
                v = 0.8 * std::sin(phase) + 0.2 * std::sin(3 * phase);
                // `edge` is the distance to the tone's nearer end, and the linear ramp over the
                // first and last `fade` samples keeps each tone from starting or stopping
                // abruptly.
                const int edge = std::min(i, count - 1 - i);
                if (edge < fade) v *= static_cast<double>(edge) / fade;
            }
            // Since |v| is at most 0.8 + 0.2 = 1, samples stay within 38..218 around the midpoint
            // 128.
            samples.push_back(static_cast<std::uint8_t>(std::lround(128 + 90 * v)));
        }
    }
    Writer w;
    w.text("RIFF");
    // The RIFF size counts "WAVE" (4), the fmt chunk (24), the data chunk header (8), the samples
    // and the padding byte, giving 36 + samples + pad.
    w.u32(static_cast<std::uint32_t>(36 + samples.size() + samples.size() % 2));
    w.text("WAVE");
    w.text("fmt ");
    w.u32(16);
    w.u16(1);  // PCM
    w.u16(1);  // mono
    w.u32(kWaveRate);
    // Each sample is one byte and there is one channel, so the byte rate equals the sample rate.
    w.u32(kWaveRate);  // bytes per second
    w.u16(1);          // block align
    w.u16(8);
    w.text("data");
    w.u32(static_cast<std::uint32_t>(samples.size()));
    w.bytes.insert(w.bytes.end(), samples.begin(), samples.end());
    if (samples.size() % 2 != 0) w.u8(0);  // chunks are word-aligned
    return w.bytes;
}

}  // namespace model_res
