/*
 * Packs a Record into the little-endian byte layout, and unpacks it again, for the data of a queue
 * entry. Encoding rejects records that would not fit in an entry. Decoding checks each stated
 * length against the bytes it is given before reading.
 */
#include "common/share_records.h"

#include "common/queue_entries.h"

namespace common {
namespace {

// Appends the lowest byte first, so 0x01020304 becomes 04 03 02 01.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_record(const Record& record) {
    if (record.printer.size() > 255 || record.data.size() > 0xFFFF) return std::nullopt;
    if (kRecordFixedSize + record.printer.size() + record.data.size() > common::kMaxEntryData) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(kRecordFixedSize + record.printer.size() + record.data.size());
    put_u32(out, static_cast<std::uint32_t>(record.request_id));
    out.push_back(static_cast<std::uint8_t>(record.printer.size()));
    out.insert(out.end(), record.printer.begin(), record.printer.end());
    put_u32(out, static_cast<std::uint32_t>(record.cmd));
    put_u32(out, static_cast<std::uint32_t>(record.channel_or_result));
    // The data length is stored low byte first; 300 becomes 2C 01.
    out.push_back(static_cast<std::uint8_t>(record.data.size()));
    out.push_back(static_cast<std::uint8_t>(record.data.size() >> 8));
    out.insert(out.end(), record.data.begin(), record.data.end());
    return out;
}

std::optional<Record> decode_record(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kRecordFixedSize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    // The first size check ensures the name-length byte at offset 4 can be read.
    std::size_t n = p[4];
    if (kRecordFixedSize + n > bytes.size()) return std::nullopt;
    const std::uint8_t* after_name = p + 5 + n;
    // After the name, CMD is at offset 0, channel/result at 4, the data length at 8 and 9, and the
    // data at 10. With n = 3 the data starts at byte 18, which equals 15 + n.
    std::size_t length = static_cast<std::size_t>(after_name[8]) | static_cast<std::size_t>(after_name[9]) << 8;
    // This check means all L data bytes lie inside `bytes` before they are copied.
    if (kRecordFixedSize + n + length > bytes.size()) return std::nullopt;
    Record record;
    record.request_id = static_cast<std::int32_t>(get_u32(p));
    record.printer.assign(reinterpret_cast<const char*>(p + 5), n);
    record.cmd = static_cast<std::int32_t>(get_u32(after_name));
    record.channel_or_result = static_cast<std::int32_t>(get_u32(after_name + 4));
    record.data.assign(after_name + 10, after_name + 10 + length);
    return record;
}

}  // namespace common
