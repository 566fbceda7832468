/*
 * Checks the host trace: how a file name and an entry header are built from the clock and a
 * millisecond tick, which switch bit lets which tag into the file, and that entries written from
 * two threads at once are never interleaved.
 */
#include "host16/host_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_root.h"

using namespace host16;

namespace {

TEST(HostTraceTest, FileNamesCarryLocalTimeAndTheTicksLastTwoDigits) {
    // The name is the prefix, then hour, minute and second as two digits each, then the tick's
    // last two digits: 1234556 ends in 56, and 100 ends in 00.
    EXPECT_EQ(trace_file_name("C:\\T", 9, 5, 7, 1234556), "C:\\T09050756.DAT");
    EXPECT_EQ(trace_file_name("D:\\log\\h", 23, 59, 0, 100), "D:\\log\\h23590000.DAT");
}

TEST(HostTraceTest, TheTickIsSplitIntoWholeMinutesSecondsAndMilliseconds) {
    // 3725004 ms is 3725 s and 4 ms, and 3725 s is 62 min 5 s; minutes are right-aligned in three
    // places and seconds in two, and even the largest 32-bit tick fits as 71582:47.295.
    EXPECT_EQ(trace_header("\\X\\", 3725004), "\r\n\\X\\ 62: 5.004");
    EXPECT_EQ(trace_header("\\X\\", 59999), "\r\n\\X\\  0:59.999");
    EXPECT_EQ(trace_header("\\X\\", 0xFFFFFFFFu), "\r\n\\X\\ 71582:47.295");
}

class TraceFileTest : public ::testing::Test {
protected:
    std::string path() const { return (root_.path() / "trace.dat").string(); }
    std::string text() const {
        std::ifstream in(path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void write_every_kind(HostTrace& t) {
        t.called_function("TWSend");
        for (TraceSwitch s : {kTraceStart, kTraceEnd, kTraceCall, kTraceRet, kTraceLocal, kTraceTimeout})
            t.entry(s, 3725004, "Channel Handle", 7L);
    }
    twtest::TempMachineRoot root_;
};

TEST_F(TraceFileTest, EachSwitchBitEnablesItsOwnTagOnly) {
    struct Case {
        std::uint32_t flags;
        std::string expected;
    };
    const std::string entry = " 62: 5.004\r\n  Channel Handle: 7";
    const std::vector<Case> cases = {
        {4, "\r\n\\CALL(To:TWAPI.DLL)\\" + entry},
        {1, "\r\n\nCalled Function: TWSend\r\n\\START(From:TWAPI16.DLL)\\" + entry},
        {2 | 32, "\r\n\\END(To:TWAPI16.DLL)\\" + entry + "\r\n\\TIMEOUT(From:TWAPI16.DLL)\\" + entry},
        {8 | 16, "\r\n\\RET(From:TWAPI.DLL)\\" + entry + "\r\n\\LOCAL(From:Local Variable)\\" + entry},
    };
    for (const Case& c : cases) {
        // Each case reopens the same path and expects only its own entries, so each open must
        // start the file empty; the called-function line appears only under bit 1.
        auto trace = HostTrace::open_file(c.flags, path());
        ASSERT_TRUE(trace);
        write_every_kind(*trace);
        EXPECT_EQ(text(), c.expected) << "flags " << c.flags;
    }
    EXPECT_FALSE(HostTrace::open_file(0, path())) << "no switch, no trace";
}

TEST_F(TraceFileTest, EntriesFromBothThreadsStayWhole) {
    auto trace = HostTrace::open_file(0xFF, path());
    ASSERT_TRUE(trace);
    const std::string big(3000, 'x');
    auto writer = [&](const char* label) {
        for (int i = 0; i < 200; ++i) trace->entry(kTraceCall, 1000, label, big);
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    const std::string one_a = "\r\n\\CALL(To:TWAPI.DLL)\\  0: 1.000\r\n  A: " + big;
    const std::string one_b = "\r\n\\CALL(To:TWAPI.DLL)\\  0: 1.000\r\n  B: " + big;
    std::string all = text();
    std::size_t at = 0, entries = 0;
    // Walks the file one whole entry at a time, from either thread; the first spot that starts
    // neither entry stops the walk, so at marks where a torn entry begins.
    while (at < all.size()) {
        if (all.compare(at, one_a.size(), one_a) == 0) at += one_a.size();
        else if (all.compare(at, one_b.size(), one_b) == 0) at += one_b.size();
        else break;
        ++entries;
    }
    EXPECT_EQ(at, all.size()) << "a torn entry at byte " << at;
    EXPECT_EQ(entries, 400u);
}

}  // namespace
