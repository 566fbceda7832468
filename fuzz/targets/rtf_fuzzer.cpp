// Rich text with any bytes in it, read as the rich-text display reads text it
// is given. Bad input never fails; what comes out must be runs that the
// display can keep as they are.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/controls/internal/rtf_reader.h"

namespace {

using platform::controls::RichText;

void check(const RichText& text) {
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < text.runs.size(); ++i) {
        TWFUZZ_CHECK(!text.runs[i].text.empty());
        // Neighbours with one format are one run.
        if (i > 0) TWFUZZ_CHECK(!(text.runs[i].format == text.runs[i - 1].format));
        for (char c : text.runs[i].text) breaks += c == '\n';
    }
    const std::string chars = text.chars();
    TWFUZZ_CHECK(chars.size() == text.size());
    TWFUZZ_CHECK(text.plain().size() == chars.size() + breaks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = twfuzz::as_text(data, size);
    check(platform::controls::rich_text_from_rtf(input));
    // The same bytes after the header, so that inputs without it reach the reader too.
    if (!platform::controls::looks_like_rtf(input))
        check(platform::controls::rich_text_from_rtf("{\\rtf1 " + std::string(input) + "}"));
    return 0;
}
