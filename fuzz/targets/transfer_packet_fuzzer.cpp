// A transfer packet as it arrives in a mailslot message or a UDP datagram.
// What decodes must be exactly the bytes it came from when encoded again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "agent/wire/transfer_packet.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto packet = agent::decode_packet(bytes);
    if (!packet) return 0;
    TWFUZZ_CHECK(agent::packet_header_size(packet->sender.size()) + packet->data.size() == size);
    auto encoded = agent::encode_packet(*packet);
    TWFUZZ_CHECK(encoded.has_value());
    TWFUZZ_CHECK(std::equal(encoded->begin(), encoded->end(), bytes.begin(), bytes.end()));
    return 0;
}
