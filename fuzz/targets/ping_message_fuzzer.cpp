// A mailslot message that starts like a ping. What decodes must encode back
// to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "agent/wire/ping_message.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto ping = agent::decode_ping(bytes);
    if (!ping) return 0;
    TWFUZZ_CHECK(ping->name.size() <= agent::kMaxPingName);
    auto encoded = agent::encode_ping(*ping);
    TWFUZZ_CHECK(encoded.has_value());
    TWFUZZ_CHECK(std::equal(encoded->begin(), encoded->end(), bytes.begin(), bytes.end()));
    return 0;
}
