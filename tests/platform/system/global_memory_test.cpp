/*
 * Checks the global allocator's contract: GPTR blocks come back zeroed, a free returns null on
 * success and hands the pointer back on failure with last_error giving the reason, moveable
 * requests are refused, and null or zero-size fixed blocks are accepted.
 */
#include "platform/system/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/win_error.h"

namespace {

TEST(GlobalMemoryTest, ZeroInitialisedBlockIsFreedOnce) {
    auto* block = static_cast<unsigned char*>(platform::global_alloc(platform::GPTR, 64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
    std::memset(block, 0xAB, 64);
    EXPECT_EQ(platform::global_free(block), nullptr);
    // Freed already: handed back, not freed again.
    EXPECT_EQ(platform::global_free(block), block);
    EXPECT_EQ(platform::last_error(), platform::ERROR_INVALID_HANDLE);
}

TEST(GlobalMemoryTest, RefusesWhatItCannotGive) {
    EXPECT_EQ(platform::global_alloc(platform::GMEM_MOVEABLE, 8), nullptr);
    EXPECT_EQ(platform::last_error(), platform::ERROR_INVALID_PARAMETER);
    int not_a_block = 0;
    EXPECT_EQ(platform::global_free(&not_a_block), &not_a_block);
    // Null is not an error here: it comes back as null, the same result as a successful free.
    EXPECT_EQ(platform::global_free(nullptr), nullptr);
    void* empty = platform::global_alloc(platform::GMEM_FIXED, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(platform::global_free(empty), nullptr);
}

}  // namespace
