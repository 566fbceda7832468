// A CUPS queue's device URI, as a person types it into lpadmin: parsed by the
// backend; a URI it takes names a printer that its own URI maker gives back
// unchanged, with options inside their ranges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz/fuzz_support.h"
#include "tools/cups_backend/device_uri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = twcups::parse_device_uri(text);
    if (auto* why = std::get_if<std::string>(&parsed)) {
        TWFUZZ_CHECK(!why->empty());
        return 0;
    }
    const auto& uri = std::get<twcups::DeviceUri>(parsed);
    TWFUZZ_CHECK(!uri.printer.empty());
    TWFUZZ_CHECK(uri.printer.find('\0') == std::string::npos);
    TWFUZZ_CHECK(uri.timeout_ms >= 1 && uri.timeout_ms <= 3600 * 1000);
    TWFUZZ_CHECK(uri.wait_seconds >= 0 && uri.wait_seconds <= 7 * 24 * 3600);
    auto again = twcups::parse_device_uri(twcups::make_device_uri(uri.printer));
    TWFUZZ_CHECK(std::holds_alternative<twcups::DeviceUri>(again));
    TWFUZZ_CHECK(std::get<twcups::DeviceUri>(again).printer == uri.printer);
    TWFUZZ_CHECK(std::get<twcups::DeviceUri>(again).is_port == uri.is_port);
    return 0;
}
