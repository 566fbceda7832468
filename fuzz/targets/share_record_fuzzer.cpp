// A share record with any bytes in it, as it arrives in the data of a queue
// entry. What decodes must encode to the bytes it was read from (the record's
// own, without what follows it) when it fits an entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/queue_entries.h"
#include "fuzz/fuzz_support.h"
#include "common/share_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    auto record = common::decode_record(bytes);
    if (!record) return 0;
    const std::size_t length = common::kRecordFixedSize + record->printer.size() + record->data.size();
    TWFUZZ_CHECK(length <= size);
    auto encoded = common::encode_record(*record);
    TWFUZZ_CHECK(encoded.has_value() == (length <= common::kMaxEntryData));
    if (encoded) TWFUZZ_CHECK(std::equal(encoded->begin(), encoded->end(), bytes.begin(), bytes.begin() + length));
    return 0;
}
