// An installer information file with any bytes in it, read by both of
// Disklet's readers, its texts chosen in the Western and Japanese code pages
// and its format slots filled as the windows fill them. Texts reach the
// windows as UTF-8, so everything chosen must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fdinst/info_file.h"
#include "fdinst/languages.h"
#include "fdinst/text_format.h"
#include "fuzz/fuzz_support.h"

namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fdinst;
    static const std::filesystem::path file = twfuzz::scratch_folder("info") / "Disklet.dat";
    const std::string_view text = twfuzz::as_text(data, size);
    const StartupInfo info = read_startup_info(text);
    for (const auto& [slot, value] : info.language_texts) TWFUZZ_CHECK(slot >= 0 && slot < kTextSlots);
    for (const unsigned code_page : {1252u, 932u}) {
        const InstallerTexts texts = choose_texts(info, code_page);
        for (const std::string& shown : texts.text) TWFUZZ_CHECK(valid_utf8(shown));
        TWFUZZ_CHECK(valid_utf8(ansi_to_utf8(info.title, code_page)));
        (void)fill_format(texts.text[kTextInsertDisk], {3L});
        (void)fill_format(texts.text[kTextProgress], {3L, 1L});
        (void)fill_format(texts.text[kTextError], {805L});
        (void)fill_format(texts.text[kTextOverwriteQuestion], {std::string("driver\\model.inf")});
    }
    twfuzz::replace_file(file, {data, size});
    (void)read_unpack_info(file);
    return 0;
}
