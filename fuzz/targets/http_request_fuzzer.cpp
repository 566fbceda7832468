// The exporter's HTTP request reading, with any bytes a client may send. The
// first byte picks the header-block limit, the rest is what arrived. The
// reader judges a request as its bytes come in, so an early verdict must hold:
// every shorter part of a complete request reads as incomplete, never as
// malformed or too large, and a complete request's path is a path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tools/exporter/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t limit = 16 + static_cast<std::size_t>(data[0]) * 4;
    const std::string_view received = twfuzz::as_text(data + 1, size - 1);
    const twexporter::ParsedRequest parsed = twexporter::parse_request(received, limit);
    using twexporter::RequestParse;
    if (parsed.outcome == RequestParse::TooLarge) TWFUZZ_CHECK(received.size() > limit);
    if (parsed.outcome != RequestParse::Complete) return 0;
    TWFUZZ_CHECK(!parsed.request.method.empty());
    TWFUZZ_CHECK(!parsed.request.path.empty() && parsed.request.path.front() == '/');
    TWFUZZ_CHECK(parsed.request.path.find_first_of("? \r\n") == std::string::npos);
    for (std::size_t cut = 0; cut < received.size(); ++cut) {
        const auto part = twexporter::parse_request(received.substr(0, cut), limit).outcome;
        TWFUZZ_CHECK(part == RequestParse::Incomplete || part == RequestParse::Complete);
    }
    return 0;
}
