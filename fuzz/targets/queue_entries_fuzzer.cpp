// A slot of the shared-memory queues with any bytes in it, as another process
// may have left it: each entry kind's decoder over a slot of its size (the
// input cut or padded with zeros) and over the input as it is. What decodes
// must encode again and decode to the same entry, except that a name filling
// its whole field (no terminating zero, which no writer leaves) comes back cut
// to leave room for the zero, as the encoders promise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/queue_entries.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace common;

// A text field's value after one encoding.
std::string cut(const std::string& text, std::size_t field) { return text.substr(0, field - 1); }

std::vector<std::uint8_t> slot_of(std::span<const std::uint8_t> bytes, std::size_t size) {
    std::vector<std::uint8_t> slot(size, 0);
    std::copy_n(bytes.begin(), std::min(size, bytes.size()), slot.begin());
    return slot;
}

void global_request(std::span<const std::uint8_t> slot) {
    auto entry = decode_global_request(slot);
    if (!entry) return;
    TWFUZZ_CHECK(entry->writer.size() <= kWriterNameSize);
    GlobalSlot encoded = encode_global_request(*entry);
    auto again = decode_global_request(encoded);
    TWFUZZ_CHECK(again.has_value());
    TWFUZZ_CHECK(again->writer == cut(entry->writer, kWriterNameSize) && again->twpid == entry->twpid);
}

void request(std::span<const std::uint8_t> slot) {
    auto entry = decode_request(slot);
    if (!entry) return;
    TWFUZZ_CHECK(entry->writer.size() <= kWriterNameSize);
    TWFUZZ_CHECK(entry->computer.size() <= kComputerNameSize);
    TWFUZZ_CHECK(entry->data.size() <= kMaxEntryData);
    auto encoded = encode_request(*entry);
    TWFUZZ_CHECK(encoded.has_value());
    auto again = decode_request(*encoded);
    TWFUZZ_CHECK(again.has_value());
    TWFUZZ_CHECK(again->writer == cut(entry->writer, kWriterNameSize) && again->pid == entry->pid &&
                 again->twpid == entry->twpid && again->cmd == entry->cmd &&
                 again->computer == cut(entry->computer, kComputerNameSize) && again->data == entry->data);
}

void reply(std::span<const std::uint8_t> slot) {
    auto entry = decode_reply_queue_entry(slot);
    if (!entry) return;
    TWFUZZ_CHECK(entry->writer.size() <= kWriterNameSize);
    TWFUZZ_CHECK(entry->computer.size() <= kComputerNameSize);
    TWFUZZ_CHECK(entry->data.size() <= kMaxEntryData);
    auto encoded = encode_reply_queue_entry(*entry);
    TWFUZZ_CHECK(encoded.has_value());
    auto again = decode_reply_queue_entry(*encoded);
    TWFUZZ_CHECK(again.has_value());
    TWFUZZ_CHECK(again->writer == cut(entry->writer, kWriterNameSize) && again->kind == entry->kind &&
                 again->pid == entry->pid && again->send_flag == entry->send_flag &&
                 again->computer == cut(entry->computer, kComputerNameSize) && again->data == entry->data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto global = slot_of(bytes, kGlobalSlotSize);
    const auto entry = slot_of(bytes, kEntrySlotSize);
    global_request(global);
    request(entry);
    reply(entry);
    // A slot of the wrong size is refused, not read.
    global_request(bytes);
    request(bytes);
    reply(bytes);
    TWFUZZ_CHECK(writer_name(bytes).size() <= std::min(size, kWriterNameSize));
    return 0;
}
