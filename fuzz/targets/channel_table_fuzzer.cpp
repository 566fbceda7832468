// A channel table with any bytes in it, as a provider's buffer, an agent's
// packet or a simulated printer hands it over. A table that decodes encodes to
// the same bytes, whole or (into a shorter buffer) as many entries as fit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "contract/channel_info.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto table = contract::decode_channel_table(bytes);
    TWFUZZ_CHECK(table.has_value() == (size % contract::kChannelInfoSize == 0 && size <= contract::kChannelTableSize));
    if (!table) return 0;
    TWFUZZ_CHECK(table->size() * contract::kChannelInfoSize == size);
    TWFUZZ_CHECK(contract::encode_channel_table(*table) == std::vector<std::uint8_t>(bytes.begin(), bytes.end()));

    // Into buffers of every size up to the whole table, each exactly that big.
    for (std::size_t room = 0; room <= size; ++room) {
        std::vector<std::uint8_t> out(room, 0xEE);
        const std::size_t written = contract::encode_channel_table(*table, out);
        TWFUZZ_CHECK(written == room - room % contract::kChannelInfoSize);
        TWFUZZ_CHECK(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written), bytes.begin()));
    }
    return 0;
}
