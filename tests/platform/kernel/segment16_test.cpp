/*
 * Tests 16-bit segments: allocation of local-table selectors, size checks, and translation of
 * selector:offset pointers with wow_get_vdm_pointer. Translations run in a child process that gets
 * each pointer and length as a text argument and reports success or the byte found. The child also
 * writes a byte through every successful translation, and the parent checks that this lands in its
 * own memory. Freed selectors must not come back at once, and a full table must take back segments
 * left by ended processes.
 */
#include "platform/kernel/segment16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

// Translates each "pointer:length" argument and prints, per argument, the
// first byte found there ("ok 0x2a") or "fail"; with "write", then writes
// 0x5a there.
twtest::ChildRole translate_role("translate", [](const std::vector<std::string>& args) {
    bool write = !args.empty() && args[0] == "write";
    for (std::size_t i = write ? 1 : 0; i < args.size(); ++i) {
        // Each argument is a hex pointer before the colon and a decimal length after it, in the
        // format that arg() below produces.
        unsigned long pointer = std::stoul(args[i].substr(0, args[i].find(':')), nullptr, 16);
        unsigned long length = std::stoul(args[i].substr(args[i].find(':') + 1));
        auto* at = static_cast<unsigned char*>(wow_get_vdm_pointer(static_cast<Pointer16>(pointer),
                                                                    static_cast<std::uint32_t>(length)));
        if (!at) {
            std::printf("fail\n");
            continue;
        }
        // For length 0 nothing is read and 0x00 is printed, since such a pointer may sit exactly
        // at the segment's end.
        std::printf("ok 0x%02x\n", length > 0 ? *at : 0);
        if (write && length > 0) *at = 0x5a;
    }
    // Output is flushed before returning so the parent's read_line sees every line.
    std::fflush(stdout);
    return 0;
});

// arg() produces 8 hex digits, a colon and a decimal length. The longest result,
// "ffffffff:4294967295", is 19 characters and fits in the 32-byte buffer.
std::string arg(Pointer16 pointer, std::uint32_t length) {
    char text[32];
    std::snprintf(text, sizeof text, "%08x:%u", pointer, length);
    return text;
}

TEST(Segment16Test, TranslationsFromAnotherProcessCheckSelectorAndLimit) {
    twtest::TempMachineRoot root;
    Selector16 small = allocate_segment16(100);
    Selector16 full = allocate_segment16(kSegment16MaxSize);
    Selector16 freed = allocate_segment16(16);
    ASSERT_NE(small, 0);
    ASSERT_NE(full, 0);
    ASSERT_NE(freed, 0);
    ASSERT_TRUE(free_segment16(freed));
    // Marker bytes are planted at the last byte of each segment so the child's report shows it
    // reached the right memory: 0x2a in small, 0x17 in full.
    static_cast<unsigned char*>(wow_get_vdm_pointer(make_pointer16(small, 99), 1))[0] = 0x2a;
    static_cast<unsigned char*>(wow_get_vdm_pointer(make_pointer16(full, 0xFFFF), 1))[0] = 0x17;

    struct Case {
        const char* what;
        Pointer16 pointer;
        std::uint32_t length;
        const char* expected;
    };
    // The index is set to kSegment16Count, past every allocatable entry, and the low bits are set
    // to 7 like the allocated selectors.
    const Selector16 never = static_cast<Selector16>(((kSegment16Count - 1 + 1) << 3) | 7);
    const std::vector<Case> cases = {
        {"the last byte", make_pointer16(small, 99), 1, "ok 0x2a"},
        {"the whole segment", make_pointer16(small, 0), 100, "ok 0x00"},
        {"the last byte of 64 KiB", make_pointer16(full, 0xFFFF), 1, "ok 0x17"},
        {"one byte past the limit", make_pointer16(small, 99), 2, "fail"},
        {"an offset past the limit", make_pointer16(small, 100), 1, "fail"},
        {"a length that wraps 32 bits", make_pointer16(small, 1), 0xFFFFFFFFu, "fail"},
        {"length 0 at the end", make_pointer16(small, 100), 0, "ok 0x00"},
        {"length 0 past the end", make_pointer16(small, 101), 0, "fail"},
        {"a freed selector", make_pointer16(freed, 0), 1, "fail"},
        {"a selector never allocated", make_pointer16(never, 0), 1, "fail"},
        {"the null selector", make_pointer16(0, 4), 1, "fail"},
        {"a selector of the global table", make_pointer16(static_cast<Selector16>(small & ~4), 0), 1, "fail"},
    };
    // All cases run in one child. Because "write" comes first, the child writes 0x5a through every
    // successful non-empty translation.
    std::vector<std::string> args = {"write"};
    for (const Case& c : cases) args.push_back(arg(c.pointer, c.length));
    auto child = twtest::spawn_child("translate", args);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The child prints one line per argument, in the same order as the cases.
        EXPECT_EQ(child.read_line(), c.expected);
    }
    EXPECT_EQ(child.wait(), 0);
    // The child's write at offset 99 of small replaced 0x2a, so both processes see the same bytes.
    EXPECT_EQ(*static_cast<unsigned char*>(wow_get_vdm_pointer(make_pointer16(small, 99), 1)), 0x5a)
        << "the other process wrote into the same memory";
}

TEST(Segment16Test, SizesAreCheckedAndFreedSelectorsAreNotReusedAtOnce) {
    twtest::TempMachineRoot root;
    // Sizes of 0 and of kSegment16MaxSize + 1 are both refused with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(allocate_segment16(0), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(allocate_segment16(kSegment16MaxSize + 1), 0);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);

    Selector16 first = allocate_segment16(8);
    ASSERT_NE(first, 0);
    // The low three bits are the table bit plus ring 3, which gives 7.
    EXPECT_EQ(first & 7, 7) << "a local-table selector at ring 3";
    EXPECT_EQ(segment16_size(first), 8u);
    // Filling the segment with 0xFF lets the zero check at 570 catch any old contents that reach a
    // new segment.
    std::memset(wow_get_vdm_pointer(make_pointer16(first, 0), 8), 0xFF, 8);
    ASSERT_TRUE(free_segment16(first));
    // A freed selector reports size 0. Freeing it again fails with ERROR_INVALID_HANDLE.
    EXPECT_EQ(segment16_size(first), 0u);
    EXPECT_FALSE(free_segment16(first));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);

    Selector16 second = allocate_segment16(8);
    EXPECT_NE(second, first);
    auto* bytes = static_cast<unsigned char*>(wow_get_vdm_pointer(make_pointer16(second, 0), 8));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0) << "a new segment is zero-filled";
}

TEST(Segment16Test, AFullTableTakesBackTheSegmentsOfEndedProcesses) {
    twtest::TempMachineRoot root;
    std::vector<Selector16> mine;
    // The loop makes kSegment16Count - 1 one-byte allocations, each of which must succeed.
    for (std::uint32_t i = 0; i + 1 < kSegment16Count; ++i) {
        Selector16 s = allocate_segment16(1);
        ASSERT_NE(s, 0);
        mine.push_back(s);
    }
    // The last free selector goes to a process that then ends.
    auto child = twtest::spawn_child("allocate-one");
    // The child exits without freeing its segment.
    ASSERT_EQ(child.wait(), 0);
    // This allocation succeeds only if the ended child's segment was taken back.
    Selector16 reclaimed = allocate_segment16(1);
    EXPECT_NE(reclaimed, 0) << "the ended process's segment was taken back";
    // The table is full again, so the next allocation fails with ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(allocate_segment16(1), 0);
    EXPECT_EQ(last_error(), ERROR_NOT_ENOUGH_MEMORY);
    for (Selector16 s : mine) free_segment16(s);
    free_segment16(reclaimed);
}

twtest::ChildRole allocate_one("allocate-one", [](const std::vector<std::string>&) {
    // Exit code 0 means the allocation succeeded. The segment is never freed, so it is left behind
    // when the process ends.
    return allocate_segment16(1) != 0 ? 0 : 1;
});

}  // namespace
