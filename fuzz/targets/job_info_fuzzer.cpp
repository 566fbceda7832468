// A job information block with any bytes in it, as a driver's launcher hands
// it to the monitor. The block is copied into a buffer of exactly its size,
// so a read past the end shows; a block's verdict cannot depend on bytes
// after its claimed total size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "monitor/api/job_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> block(data, data + size);
    std::uint32_t id = 0xA5A5A5A5u;
    const int verdict = monitor::IsPrintingPortFile(block, &id);
    TWFUZZ_CHECK(verdict == 0 || verdict == 1);
    if (verdict == 0) TWFUZZ_CHECK(id == 0xA5A5A5A5u);
    if (size >= 4) {
        const std::uint32_t total = monitor::JobInfoTotalSize(block.data());
        if (total <= size) {
            // The bytes after the block's own size change nothing.
            std::vector<std::uint8_t> exact(block.begin(), block.begin() + total);
            std::uint32_t id2 = 0xA5A5A5A5u;
            TWFUZZ_CHECK(monitor::IsPrintingPortFile(exact, &id2) == verdict);
            TWFUZZ_CHECK(id2 == id);
        }
    }
    return 0;
}
