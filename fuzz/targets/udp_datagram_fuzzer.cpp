// A UDP datagram as the agent's receiving thread gets it. What decodes must
// encode back to the datagram's own bytes (those its length field covers,
// with the zero fields zero).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "agent/wire/transfer_packet.h"
#include "agent/wire/udp_datagram.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto datagram = agent::decode_datagram(bytes);
    if (!datagram) return 0;
    const std::size_t length = 1 + datagram->name.size() + datagram->data.size();
    TWFUZZ_CHECK(length <= agent::kMaxDatagramLength);
    TWFUZZ_CHECK(agent::kDatagramFixedSize + length <= size);
    // The carried packet goes to the packet decoder next.
    (void)agent::decode_packet(datagram->data);
    auto encoded = agent::encode_datagram(*datagram);
    if (datagram->data.size() > agent::kMaxDatagramData) {
        TWFUZZ_CHECK(!encoded);  // 485 to 499 data bytes decode but are never sent
        return 0;
    }
    TWFUZZ_CHECK(encoded.has_value());
    TWFUZZ_CHECK(encoded->size() == agent::kDatagramFixedSize + length);
    const bool zeros_zero = bytes[5] == 0 && bytes[8] == 0 && bytes[9] == 0;
    if (zeros_zero) TWFUZZ_CHECK(std::equal(encoded->begin(), encoded->end(), bytes.begin()));
    return 0;
}
