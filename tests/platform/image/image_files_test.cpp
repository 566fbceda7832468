/*
 * Checks the image decoders and the PNG writer against files built byte by byte. put16 and put32
 * write little-endian fields, dib assembles an info header with colour table and rows, bmp puts a
 * file header in front, and ico wraps pictures in an icon directory. Expected pixels are
 * 0xAARRGGBB, top row first. Valid files must decode exactly, damaged or oversized ones must fail
 * with ERROR_BAD_FORMAT and a reason text, and a randomised test mutates good files to check that
 * the decoders either return a consistent picture or fail.
 */
#include "platform/image/image_files.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/test_root.h"

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Writes the low byte first, as all the BMP and ICO fields here are written.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A 40-byte BITMAPINFOHEADER, the colour table (0xRRGGBB entries) and the
// pixel rows exactly as given.
Bytes dib(int width, int height, int bpp, const std::vector<std::uint32_t>& palette, const Bytes& rows,
          std::uint32_t compression = 0) {
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(width));
    put32(b, static_cast<std::uint32_t>(height));
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(bpp));
    put32(b, compression);
    // The image size field is the byte count of the rows as given, padding included.
    put32(b, static_cast<std::uint32_t>(rows.size()));
    put32(b, 2835);
    put32(b, 2835);
    // The colours-used field is the table length, which lets the decoder notice a table longer
    // than the depth allows.
    put32(b, static_cast<std::uint32_t>(palette.size()));
    put32(b, 0);
    // Table entries go out as blue, green, red and a zero byte, because the top byte of each
    // 0xRRGGBB value is dropped.
    for (std::uint32_t c : palette) put32(b, c & 0xFFFFFF);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// The same with the 14-byte file header in front.
Bytes bmp(int width, int height, int bpp, const std::vector<std::uint32_t>& palette, const Bytes& rows,
          std::uint32_t compression = 0) {
    Bytes info = dib(width, height, bpp, palette, rows, compression);
    Bytes b = {'B', 'M'};
    put32(b, static_cast<std::uint32_t>(14 + info.size()));
    put32(b, 0);
    // The pixel offset is the 14-byte file header plus the 40-byte info header plus 4 bytes per
    // table entry.
    put32(b, static_cast<std::uint32_t>(14 + 40 + 4 * palette.size()));
    b.insert(b.end(), info.begin(), info.end());
    return b;
}

// Expected pixels are 0xAARRGGBB, and each of these is fully opaque.
constexpr std::uint32_t RED = 0xFFFF0000, GREEN = 0xFF00FF00, BLUE = 0xFF0000FF, WHITE = 0xFFFFFFFF, BLACK = 0xFF000000;

struct BmpCase {
    const char* name;
    Bytes file;
    int width, height;
    std::vector<std::uint32_t> pixels;  // top row first
};

std::vector<BmpCase> bmp_cases() {
    // In the 1 bpp case, index 0 is red and index 1 is blue. The bottom row 0x80 has bits 1,0,0,
    // giving blue, red, red, and the top row 0x60 gives red, blue, blue, which is listed first. In
    // the 4 bpp case, 0x12, 0x00 gives indices 1, 2, 0: green, white, black.
    return {
        // Bottom-up: the first row in the file is the bottom one. Bits from the high end.
        {"1 bpp", bmp(3, 2, 1, {0xFF0000, 0x0000FF}, {0x80, 0, 0, 0, /*top*/ 0x60, 0, 0, 0}), 3, 2,
         {RED, BLUE, BLUE, BLUE, RED, RED}},
        // Top-down (negative height); high nibble first; a 3-entry table.
        {"4 bpp top-down", bmp(3, -2, 4, {0x000000, 0x00FF00, 0xFFFFFF}, {0x12, 0x00, 0, 0, 0x22, 0x10, 0, 0}), 3, 2,
         {GREEN, WHITE, BLACK, WHITE, WHITE, GREEN}},
        {"8 bpp", bmp(2, 2, 8, {0x123456, 0xABCDEF}, {0, 1, 0, 0, /*top*/ 1, 0, 0, 0}), 2, 2,
         {0xFFABCDEF, 0xFF123456, 0xFF123456, 0xFFABCDEF}},
        // Blue, green, red byte order; rows padded to 4 bytes.
        {"24 bpp", bmp(2, 2, 24, {}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, /*top*/ 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}), 2, 2,
         {RED, GREEN, BLUE, WHITE}},
        {"16 bpp 5-5-5", bmp(2, 1, 16, {}, {0x00, 0x7C, 0x1F, 0x00}), 2, 1, {RED, BLUE}},
        // A fourth byte that is zero everywhere is unused: opaque.
        {"32 bpp without alpha", bmp(2, -1, 32, {}, {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0}), 2, 1,
         {0xFF112233, 0xFF445566}},
        {"32 bpp with alpha", bmp(2, -1, 32, {}, {0x33, 0x22, 0x11, 0x80, 0, 0, 0, 0}), 2, 1, {0x80112233, 0x00000000}},
        // Bottom row: a run of two 1s, end of line; top row: three literal
        // pixels (padded to 16 bits), end of bitmap. Skipped pixels are index 0.
        {"RLE8", bmp(4, 2, 8, {0x000000, 0xFFFFFF}, {2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 0, 1}, 1), 4, 2,
         {WHITE, BLACK, WHITE, BLACK, WHITE, WHITE, BLACK, BLACK}},
        {"RLE4", bmp(4, 1, 4, {0x000000, 0xFFFFFF}, {4, 0x10, 0, 1}, 2), 4, 1, {WHITE, BLACK, WHITE, BLACK}},
    };
}

// Every case must decode with its exact size and pixels, and the error text is printed if one
// fails.
TEST(ImageFilesTest, BitmapsOfEveryDepthDecodeToTheirPixels) {
    for (const auto& c : bmp_cases()) {
        auto image = decode_bmp(c.file);
        ASSERT_TRUE(image.ok()) << c.name << ": " << image.error().describe();
        EXPECT_EQ(image->width, c.width) << c.name;
        EXPECT_EQ(image->height, c.height) << c.name;
        EXPECT_EQ(image->pixels, c.pixels) << c.name;
    }
}

// Palette depths also keep the table and one index per pixel, top row first: file rows {0,1} at
// the bottom and {1,0} on top give {1, 0, 0, 1}. Deeper images keep neither.
TEST(ImageFilesTest, PaletteBitmapsKeepTheirColourTableAndIndices) {
    auto image = decode_bmp(bmp(2, 2, 8, {0x123456, 0xABCDEF}, {0, 1, 0, 0, 1, 0, 0, 0}));
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->bits_per_pixel, 8);
    EXPECT_EQ(image->palette, (std::vector<std::uint32_t>{0x123456, 0xABCDEF}));
    EXPECT_EQ(image->indices, (std::vector<std::uint8_t>{1, 0, 0, 1}));

    auto deep = decode_bmp(bmp(1, 1, 24, {}, {1, 2, 3, 0}));
    ASSERT_TRUE(deep.ok());
    EXPECT_EQ(deep->bits_per_pixel, 24);
    EXPECT_TRUE(deep->palette.empty());
    EXPECT_TRUE(deep->indices.empty());
}

TEST(ImageFilesTest, DamagedBitmapsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // A 2 by 2 image at 24 bpp needs two 8-byte rows (6 bytes padded to 8), so dropping the last
    // byte leaves it one byte short.
    Bytes cut = bmp(2, 2, 24, {}, Bytes(16, 0));
    cut.resize(cut.size() - 1);
    // The 1 bpp table of 3 entries is more than one bit can index. The 100000-wide case has no
    // rows at all yet must report "too large", so its size is checked before the pixel length.
    const Case cases[] = {
        {"pixels cut short", cut, "pixels are cut short"},
        {"index past the table", bmp(1, 1, 8, {0xFFFFFF}, {3, 0, 0, 0}), "colour index 3 past the 1 colours"},
        {"table too long", bmp(1, 1, 1, {1, 2, 3}, {0, 0, 0, 0}), "colour table of 3 entries"},
        {"huge", bmp(100000, 1, 24, {}, {}), "too large"},
        {"odd depth", bmp(1, 1, 7, {}, {0, 0, 0, 0}), "7 bits per pixel"},
        {"no header", Bytes{'B', 'M', 0, 0}, "no BM header"},
    };
    for (const auto& c : cases) {
        auto image = decode_bmp(c.file);
        ASSERT_FALSE(image.ok()) << c.name;
        EXPECT_EQ(image.error().code, ERROR_BAD_FORMAT) << c.name;
        EXPECT_NE(image.error().text.find(c.reason), std::string::npos) << c.name << ": " << image.error().text;
    }
}

// An icon picture of one colour whose left column is masked out.
Bytes icon_entry(int side, std::uint32_t colour) {
    // Colour rows are 32 bpp with a zero top byte, so no pixel carries alpha and only the mask
    // decides transparency.
    Bytes rows;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) put32(rows, colour & 0xFFFFFF);  // no alpha: the mask decides
    // Mask rows hold one bit per pixel, padded to 4 bytes: 16 pixels take 4 bytes and 48 take 8.
    const int mask_stride = ((side + 31) / 32) * 4;
    for (int y = 0; y < side; ++y) {
        // 0x80 sets the leftmost pixel's mask bit, masking out column 0 in every row.
        rows.push_back(0x80);
        rows.insert(rows.end(), static_cast<std::size_t>(mask_stride - 1), 0);
    }
    // The icon DIB claims twice the height because it covers both the colour rows and the mask
    // rows.
    return dib(side, 2 * side, 32, {}, rows);
}

// The icon file starts with reserved 0, type 1 and the count, then a 16-byte directory entry for
// each picture giving width, height, planes, depth, size and offset. The pictures follow in order,
// the first starting right after the directory.
Bytes ico(const std::vector<std::pair<int, Bytes>>& entries) {
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const auto& [side, data] : entries) {
        b.push_back(static_cast<std::uint8_t>(side));
        b.push_back(static_cast<std::uint8_t>(side));
        b.push_back(0);
        b.push_back(0);
        put16(b, 1);
        put16(b, 32);
        put32(b, static_cast<std::uint32_t>(data.size()));
        put32(b, offset);
        offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& e : entries) b.insert(b.end(), e.second.begin(), e.second.end());
    return b;
}

// The 3 by 3 entry is a PNG with a transparent centre. Asking 20 gives the nearest entry, 16 (4
// away against 28 for 48), both 0 and 64 give 48, and an exact 3 takes the PNG.
TEST(ImageFilesTest, IconsGiveTheNearestSizeWithTheirMaskAsAlpha) {
    Image small;
    small.width = small.height = 3;
    small.pixels.assign(9, 0xFF00FF00);
    small.pixels[4] = 0x00000000;
    auto png = encode_png(small);
    ASSERT_TRUE(png.ok());
    Bytes file = ico({{2, icon_entry(2, 0x0000FF)}, {3, *png}, {16, icon_entry(16, 0xFF0000)}, {48, icon_entry(48, 0x00FF00)}});

    struct Case {
        int asked;
        int side;
    };
    for (const Case c : {Case{2, 2}, Case{16, 16}, Case{20, 16}, Case{0, 48}, Case{64, 48}, Case{3, 3}}) {
        auto image = decode_ico(file, c.asked, c.asked);
        ASSERT_TRUE(image.ok()) << c.asked << ": " << image.error().describe();
        EXPECT_EQ(image->width, c.side) << "asked for " << c.asked;
        EXPECT_EQ(image->height, c.side) << "asked for " << c.asked;
    }
    auto sixteen = decode_ico(file, 16, 16);
    ASSERT_TRUE(sixteen.ok());
    // A masked pixel keeps its colour with alpha 0.
    EXPECT_EQ(sixteen->at(0, 5), 0x00FF0000u);  // masked: transparent
    EXPECT_EQ(sixteen->at(1, 5), 0xFFFF0000u);
    EXPECT_EQ(sixteen->at(15, 15), 0xFFFF0000u);
    auto three = decode_ico(file, 3, 3);  // the PNG entry
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(three->pixels, small.pixels);
}

// Opaque pixels written with write_png must come back unchanged through read_image_file.
TEST(ImageFilesTest, PngWrittenAndReadBackKeepsItsPixels) {
    twtest::TempMachineRoot root;
    Image opaque;
    opaque.width = 3;
    opaque.height = 2;
    opaque.pixels = {RED, GREEN, BLUE, WHITE, BLACK, 0xFF123456};
    ASSERT_TRUE(write_png(opaque, root.path() / "opaque.png").ok());
    auto back = read_image_file(root.path() / "opaque.png");
    ASSERT_TRUE(back.ok()) << back.error().describe();
    EXPECT_EQ(back->width, 3);
    EXPECT_EQ(back->height, 2);
    EXPECT_EQ(back->pixels, opaque.pixels);

    Image translucent;
    translucent.width = 3;
    translucent.height = 1;
    translucent.pixels = {0x00ABCDEF, 0xFF102030, 0x80FF8040};
    // A translucent pixel keeps its alpha exactly, but the colour of the half-transparent one may
    // be off by 1 in each channel.
    ASSERT_TRUE(write_png(translucent, root.path() / "alpha.png").ok());
    back = read_image_file(root.path() / "alpha.png");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->at(0, 0), 0x00000000u);  // fully transparent keeps no colour
    EXPECT_EQ(back->at(1, 0), 0xFF102030u);
    const std::uint32_t half = back->at(2, 0);
    EXPECT_EQ(half >> 24, 0x80u);
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(static_cast<int>((half >> shift) & 0xFF), static_cast<int>((0x80FF8040u >> shift) & 0xFF), 1);

    // Writing into a folder that does not exist fails, and reading a missing file reports
    // ERROR_FILE_NOT_FOUND rather than a format error.
    EXPECT_FALSE(write_png(opaque, root.path() / "no-such-folder" / "x.png").ok());
    EXPECT_EQ(read_image_file(root.path() / "none.png").error().code, ERROR_FILE_NOT_FOUND);
}

// The PNG checksum of a chunk's type and data.
std::uint32_t png_crc(const std::uint8_t* bytes, std::size_t size) {
    // Computes the checksum bit by bit: start with all ones, fold each byte into the low bits,
    // then shift right eight times. The polynomial is XORed in only when the bit shifted out is 1,
    // since 0u - (crc & 1u) is either all ones or zero. The result is inverted at the end.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A good PNG whose header chunk claims another size, its checksum made right,
// so only the size tells it from a picture the decoder takes.
Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    // Starts from a real 4 by 4 PNG so that every other chunk is valid.
    Image img;
    img.width = 4;
    img.height = 4;
    img.pixels.assign(16, 0xFF808080);
    Bytes b = *encode_png(img);
    auto put_be = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // After the 8-byte signature come the header chunk's length at offset 8 and its type at 12.
    // The width is at 16 and the height at 20. The chunk's CRC sits at 29, after its 13 data
    // bytes, and covers the type and data from offset 12.
    put_be(16, width);
    put_be(20, height);
    put_be(29, png_crc(b.data() + 12, 4 + 13));
    return b;
}

// Sizes are checked as for bitmaps, from the header before any decoding,
// so a small file cannot ask for gigabytes.
TEST(ImageFilesTest, PngLargerThanTheLimitIsRefusedFromItsHeader) {
    // 16384 wide by 1 high is accepted, while 16385 in either direction must fail. 16384 by 4097
    // fails on its total pixel count even though each side is within bounds.
    Image widest;
    widest.width = 16384;
    widest.height = 1;
    widest.pixels.assign(16384, 0xFF0000FF);
    auto allowed = decode_png(*encode_png(widest));
    ASSERT_TRUE(allowed.ok()) << allowed.error().describe();
    EXPECT_EQ(allowed->width, 16384);

    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"too wide", png_claiming(16385, 1)},
        {"too tall", png_claiming(1, 16385)},
        {"too many pixels", png_claiming(16384, 4097)},
        {"square of 20000", png_claiming(20000, 20000)},
        {"widest a header can say", png_claiming(0xFFFFFFFFu, 0xFFFFFFFFu)},
        {"in an icon", ico({{16, png_claiming(20000, 20000)}})},
    };
    for (const auto& c : cases) {
        // decode_image picks the decoder from the bytes alone, so the last case shows that the
        // limit also applies to a PNG inside an icon.
        auto r = decode_image(c.file, 16, 16);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().code, ERROR_BAD_FORMAT) << c.name;
        EXPECT_NE(r.error().text.find("too large"), std::string::npos) << c.name << ": " << r.error().text;
    }
}

// Random damage to good files and random bytes behind good magic numbers:
// every decoder answers with a picture or ERROR_BAD_FORMAT, and (under the
// address sanitizer) never reads outside what it was given.
TEST(ImageFilesTest, DecodersSurviveRandomDamage) {
    // The seeds are every BMP case, a two-picture icon, a translucent PNG, and two bare beginnings
    // of a bitmap and of an icon header.
    std::vector<Bytes> seeds;
    for (const auto& c : bmp_cases()) seeds.push_back(c.file);
    seeds.push_back(ico({{2, icon_entry(2, 0x0000FF)}, {16, icon_entry(16, 0xFF0000)}}));
    Image img;
    img.width = 4;
    img.height = 4;
    img.pixels.assign(16, 0x80402010);
    seeds.push_back(*encode_png(img));
    seeds.push_back({'B', 'M'});
    seeds.push_back({0, 0, 1, 0});

    // A fixed seed makes every run mutate the same way, so a failure repeats.
    std::mt19937 rng(20261211);
    for (int round = 0; round < 4000; ++round) {
        // The seeds are used in turn, and each round applies 1 to 8 random changes.
        Bytes b = seeds[static_cast<std::size_t>(round) % seeds.size()];
        int changes = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < changes; ++k) {
            // Each change overwrites a random byte, cuts the file to a shorter length (possibly
            // empty), appends up to 15 random bytes, or sets one of bytes 10 to 19 to 0xFF.
            switch (rng() % 4) {
            case 0:
                if (!b.empty()) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 1:
                if (!b.empty()) b.resize(rng() % b.size());
                break;
            case 2:
                for (int n = static_cast<int>(rng() % 16); n > 0; --n) b.push_back(static_cast<std::uint8_t>(rng()));
                break;
            case 3:
                if (b.size() > 20) b[10 + rng() % 10] = 0xFF;  // header sizes and offsets
                break;
            }
        }
        // A random requested size from 0 to 63 varies which icon entry is chosen.
        auto image = decode_image(b, static_cast<int>(rng() % 64), static_cast<int>(rng() % 64));
        if (!image.ok()) {
            EXPECT_EQ(image.error().code, ERROR_BAD_FORMAT) << image.error().text;
        } else {
            // A decoded picture must have exactly width times height pixels.
            EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height);
        }
        // The same bytes also go to the headerless DIB decoder, and only its successes are checked
        // here.
        auto as_dib = decode_dib(b);
        if (as_dib.ok()) {
            EXPECT_EQ(as_dib->pixels.size(), static_cast<std::size_t>(as_dib->width) * as_dib->height);
        }
    }
}

}  // namespace
