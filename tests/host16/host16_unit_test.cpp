/*
 * Unit tests of the host's self-contained helpers. They cover reading the client's window handle
 * and the arguments from the command line, the exchange record layout, and the trace file name and
 * timestamp text. They also check the trace file itself: each switch bit enables only its own
 * tags, and entries from concurrent writers must never tear.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host16/command_line.h"
#include "host16/exchange.h"
#include "host16/host_trace.h"
#include "tests/support/test_root.h"

using namespace host16;

namespace {

// Parsed like atoi, then cut to 16 bits. "-12" gives 0xFFF4, "70000" gives 70000 - 65536 = 4464,
// and "+7x9" stops at x and gives 7. Text without leading digits gives 0.
TEST(CommandLineTest, TheClientHandleIsReadAsAtoiAndKeptInSixteenBits) {
    struct Case {
        const char* text;
        platform::HWND16 expected;
    };
    const Case cases[] = {
        {"  -12", 0xFFF4}, {"1234", 1234}, {"+7x9", 7}, {"", 0},       {"abc", 0},
        {"70000", 4464},   {"\t 42 ", 42}, {"-", 0},    {"65535", 0xFFFF}, {"-32768", 0x8000},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_client_handle(c.text), c.expected) << '"' << c.text << '"';
}

// A quoted program path may hold spaces. After the name one separator is dropped, so three spaces
// before -12 leave two.
TEST(CommandLineTest, TheArgumentsFollowTheProgramsName) {
    EXPECT_EQ(arguments_of("\"C:\\A B\\TWAPI2HS.EXE\" 12"), "12");
    EXPECT_EQ(arguments_of("TWAPI2HS.EXE   -12"), "  -12");
    EXPECT_EQ(arguments_of("TWAPI2HS.EXE"), "");
}

// Same layout check as the exchange test: the encoded NameRecord starts with FE FF for -2, and the
// 0x80+i buffer shows each decoder's offsets in the values read.
TEST(ExchangeRecordTest, FieldsSitAtTheirOffsetsAndSixteenBitFieldsAreSigned) {
    std::uint8_t b[16] = {};
    NameRecord n{-2, 0x000F0010u, 260, 0x00170020u, -1, 0};
    n.encode(b);
    const std::uint8_t expected[16] = {0xFE, 0xFF, 0x10, 0x00, 0x0F, 0x00, 0x04, 0x01,
                                       0x20, 0x00, 0x17, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 16), std::vector<std::uint8_t>(expected, expected + 16));
    NameRecord back = NameRecord::decode(b);
    EXPECT_EQ(back.kind, -2);
    EXPECT_EQ(back.size, -1);
    EXPECT_EQ(back.name, 0x000F0010u);

    // One distinct byte per offset: each decoder reads its fields where they lie.
    std::uint8_t seq[16];
    for (int i = 0; i < 16; ++i) seq[i] = static_cast<std::uint8_t>(0x80 + i);
    struct Case {
        const char* what;
        long got, expected;
    };
    auto r = ReceiveRecord::decode(seq);
    auto g = GetOptionRecord::decode(seq);
    auto o = OpenRecord::decode(seq);
    auto s = SetOptionRecord::decode(seq);
    const Case cases[] = {
        {"receive size", r.size, static_cast<std::int16_t>(0x8988)},
        {"receive timeout", r.timeout, static_cast<std::int32_t>(0x8D8C8B8Au)},
        {"receive result", r.result, static_cast<std::int16_t>(0x8F8E)},
        {"get-option value", static_cast<long>(g.value), 0x89888786L},
        {"get-option area", g.value_area, static_cast<std::int16_t>(0x8B8A)},
        {"get-option result", g.result, static_cast<std::int16_t>(0x8D8C)},
        {"open channel", o.channel, static_cast<std::int32_t>(0x8B8A8988u)},
        {"open result", o.result, static_cast<std::int32_t>(0x8F8E8D8Cu)},
        {"set-option option", s.option, static_cast<std::int16_t>(0x8584)},
        {"set-option result", s.result, static_cast<std::int16_t>(0x8B8A)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(record_size(WorkerCode::GetOption), 14u);
    EXPECT_EQ(record_size(WorkerCode::Send), 12u);
    EXPECT_EQ(record_size(WorkerCode::CloseChannel), 0u);
}

TEST(HostTraceTest, FileNamesCarryLocalTimeAndTheTicksLastTwoDigits) {
    // Hour, minute and second are each written as two digits. The tick 1234556 adds its last two
    // digits, 56, and a tick of 100 adds 00.
    EXPECT_EQ(trace_file_name("C:\\T", 9, 5, 7, 1234556), "C:\\T09050756.DAT");
    EXPECT_EQ(trace_file_name("D:\\log\\h", 23, 59, 0, 100), "D:\\log\\h23590000.DAT");
}

TEST(HostTraceTest, TheTickIsSplitIntoWholeMinutesSecondsAndMilliseconds) {
    // 3725004 ms is 3725 s and 4 ms, which is 62 minutes and 5 seconds; seconds are padded to two
    // places with a space. The largest tick, 4294967295, gives 71582 minutes and 47.295 seconds,
    // wider than the usual three places for minutes.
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
    // Writes one function header and one entry under each of the six switches, so the file shows
    // which of them the flags let through.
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
    // Bit 1 lets both the Called Function header and START through. Bit 4 lets CALL through, 2
    // END, 32 TIMEOUT, 8 RET and 16 LOCAL. Each case reopens the file and expects only its own
    // text.
    const std::vector<Case> cases = {
        {4, "\r\n\\CALL(To:TWAPI.DLL)\\" + entry},
        {1, "\r\n\nCalled Function: TWSend\r\n\\START(From:TWAPI16.DLL)\\" + entry},
        {2 | 32, "\r\n\\END(To:TWAPI16.DLL)\\" + entry + "\r\n\\TIMEOUT(From:TWAPI16.DLL)\\" + entry},
        {8 | 16, "\r\n\\RET(From:TWAPI.DLL)\\" + entry + "\r\n\\LOCAL(From:Local Variable)\\" + entry},
    };
    for (const Case& c : cases) {
        auto trace = HostTrace::open_file(c.flags, path());
        ASSERT_TRUE(trace);
        write_every_kind(*trace);
        EXPECT_EQ(text(), c.expected) << "flags " << c.flags;
    }
    EXPECT_FALSE(HostTrace::open_file(0, path())) << "no switch, no trace";
}

TEST_F(TraceFileTest, EntriesFromBothThreadsStayWhole) {
    // Two threads each write 200 entries of over 3000 bytes. The scan below consumes only whole
    // entries, so one torn entry stops it before the end of the file.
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
