// A resource script with any bytes in it, read as a module's script is read.
// The script's folder holds a header and one file of each kind a script may
// name (a bitmap, an icon, a sound, a data file), so that inputs reach the
// include and resource-file paths as well as the statements.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/modules/resource_script.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A BITMAPINFOHEADER of a 1 x `rows` picture at 24 or 32 bits, no compression.
void info_header(Bytes& b, int rows, unsigned bits) {
    put32(b, 40);
    put32(b, 1);
    put32(b, static_cast<std::uint32_t>(rows));
    put16(b, 1);
    put16(b, bits);
    for (int i = 0; i < 6; ++i) put32(b, 0);
}

// One red pixel as a .bmp file.
Bytes one_pixel_bmp() {
    Bytes b{'B', 'M'};
    put32(b, 14 + 40 + 4);
    put32(b, 0);
    put32(b, 14 + 40);
    info_header(b, 1, 24);
    b.insert(b.end(), {0x00, 0x00, 0xFF, 0x00});  // blue, green, red, row padding
    return b;
}

// One opaque pixel as a .ico file: its DIB is twice as high as the picture
// (colour rows, then the AND mask rows).
Bytes one_pixel_ico() {
    Bytes dib;
    info_header(dib, 2, 32);
    dib.insert(dib.end(), {0x10, 0x20, 0x30, 0xFF});  // the pixel
    dib.insert(dib.end(), {0x00, 0x00, 0x00, 0x00});  // its mask row
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, 1);
    b.insert(b.end(), {1, 1, 0, 0});
    put16(b, 1);
    put16(b, 32);
    put32(b, static_cast<std::uint32_t>(dib.size()));
    put32(b, 6 + 16);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

const fs::path& script_folder() {
    static const fs::path folder = [] {
        fs::path f = twfuzz::scratch_folder("rc");
        twfuzz::replace_file(f / "ids.h", text_bytes("#define IDD_MAIN 100\n#define IDC_NAME (IDD_MAIN + 1)\n"
                                                     "#define IDS_HELLO 7\nint skipped(void);\n"));
        twfuzz::replace_file(f / "pic.bmp", one_pixel_bmp());
        twfuzz::replace_file(f / "pic.ico", one_pixel_ico());
        twfuzz::replace_file(f / "ding.wav", text_bytes(std::string_view("RIFF\x04\x00\x00\x00WAVE", 12)));
        twfuzz::replace_file(f / "blob.bin", text_bytes("\x01\x02\x03"));
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path script = script_folder() / "FUZZ.RC";
    auto result = platform::parse_resource_script_text(twfuzz::as_text(data, size), script);
    if (!result) {
        TWFUZZ_CHECK(result.error().code == platform::ERROR_BAD_EXE_FORMAT);
        return 0;
    }
    // Every resource can be found under the type and name it was read with.
    for (const auto& entry : result->entries) TWFUZZ_CHECK(result->find(entry.name, entry.type) != nullptr);
    return 0;
}
