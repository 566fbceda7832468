// Every read goes through `field` and `inside`, which check against the
// block's own length, so no offset or count from the block can reach past it.
#include "monitor/api/job_info.h"

#include <algorithm>
#include <cstring>

namespace monitor {
namespace {

std::uint32_t read_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// [offset, offset + length) lies inside a block of `size` bytes.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

std::uint32_t JobInfoTotalSize(const void* block) {
    return block ? read_u32(static_cast<const std::uint8_t*>(block)) : 0;
}

int IsPrintingPortFile(std::span<const std::uint8_t> block, std::uint32_t* job_id) {
    if (block.size() < kJobInfoHeaderSize) return 0;
    const std::uint8_t* b = block.data();
    const std::uint64_t total = read_u32(b);
    if (total == 0 || total > block.size() || total < kJobInfoHeaderSize) return 0;
    const std::uint64_t table = read_u32(b + 4);
    const std::uint64_t table_length = read_u32(b + 8);
    const std::uint64_t count = read_u32(b + 16);
    const std::uint64_t data_length = read_u32(b + 20);
    if (!inside(table, table_length, total)) return 0;
    if (count > table_length / kJobInfoEntrySize) return 0;
    if (!inside(table + table_length, data_length, total)) return 0;

    const std::uint8_t* data = b + table + table_length;
    const bool marked = std::find(data, data + data_length, kPrintToFileMark) != data + data_length;

    bool found = false;
    std::uint32_t id = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = b + table + kJobInfoEntrySize * i;
        if (read_u32(entry + 8) != kJobIdEntryType) continue;
        const std::uint64_t offset = read_u32(entry);
        const std::uint64_t length = read_u32(entry + 4);
        if (!inside(offset, length, total)) return 0;  // an entry that does not fit spoils the block
        std::uint32_t value = 0;
        for (std::uint64_t k = 0; k < length; ++k) {
            const std::uint8_t c = b[offset + k];
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
        }
        id = value;
        found = true;
    }
    if (!marked || !found) return 0;
    if (job_id) *job_id = id;
    return 1;
}

}  // namespace monitor
