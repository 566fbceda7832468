// The monitor's trace: the switch, the file, stamps and indentation per
// stream; and the printf texts it is written with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "monitor/status/status_info.h"
#include "monitor/trace/monitor_trace.h"
#include "monitor/trace/print_format.h"
#include "platform/kernel/tick.h"
#include "platform/machine/paths.h"
#include "platform/system/registry.h"
#include "tests/support/test_root.h"

namespace {

// "%010u: " at the start of a line.
bool has_stamp(const std::string& line) {
    // The size check comes first, so the compare at offset 10 and the digit loop never read past a
    // short line. Twelve characters is the least a stamped line can have: ten digits followed by
    // ": ".
    if (line.size() < 12 || line.compare(10, 2, ": ") != 0) return false;
    for (int i = 0; i < 10; ++i)
        if (line[i] < '0' || line[i] > '9') return false;
    return true;
}

// Each test gets a fresh temporary machine root. A test calls set_switch and then
// load_trace_switch, and only the load makes the stored value take effect in this process. Trace
// output is read back from the host file through log_lines.
class TraceTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Later tests of this program run with the trace off again.
        (void)platform::RegKey::root(platform::RootKey::LocalMachine).delete_tree(monitor::kMonitorKey);
        // Deleting the key alone does not change the switch this process has already loaded.
        // Reloading reads the now-missing key, which the switch-off test shows turns tracing off.
        monitor::load_trace_switch();
    }
    // ASSERT_TRUE inside a void helper returns from the helper only. A failed registry write is
    // therefore recorded, and the test itself carries on.
    void set_switch(std::uint32_t value) {
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine, monitor::kMonitorKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_dword(monitor::kTraceSwitchValue, value));
    }
    // When the path cannot be mapped, a failure is recorded and an empty path is returned.
    // std::filesystem::exists on that path is false, and opening it yields no lines.
    std::filesystem::path log_file() {
        auto path = platform::to_host_path(monitor::kTraceFile);
        EXPECT_TRUE(path);
        return path ? *path : std::filesystem::path();
    }
    // Splits the whole file into lines, keeping each '\n' at the end of its line. A trailing piece
    // without a newline becomes its own element, and a missing file gives an empty vector.
    std::vector<std::string> log_lines() {
        std::ifstream in(log_file(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i] == '\n') {
                lines.push_back(all.substr(start, i + 1 - start));
                start = i + 1;
            }
        if (start < all.size()) lines.push_back(all.substr(start));
        return lines;
    }
    twtest::TempMachineRoot root_;
};

// The expected lines show what every scope writes: a blank line, "---" and its name at the current
// depth. Its own lines then sit two spaces deeper, and closing the scope returns that stream to
// its earlier depth.
TEST_F(TraceTest, LinesCarryTheTickStampAndTheirStreamsIndentation) {
    set_switch(1);
    ASSERT_TRUE(monitor::load_trace_switch());
    // 4294900000 is above the signed 32-bit maximum and has ten digits. A signed conversion would
    // print a minus sign and fail has_stamp, and the final check compares the read-back stamp
    // against this value.
    platform::set_tick_count_for_testing(4294900000u);  // stamps are unsigned, ten digits
    {
        monitor::TraceScope outer("CTwApiBase::Initialize");
        outer.line("TWAPILoad : %d\n", -1);
        {
            // The expected lines put this scope's header at depth 0 while the outer scope is open,
            // so stream 2 keeps a depth of its own.
            monitor::TraceScope other("Worker", 2);
            other.line("m_hChannel : %d\n", 7);
            // This unnumbered scope nests under outer (depth 1), not under other, so its header
            // gets two spaces and its line four.
            monitor::TraceScope inner("CStatusInfo::GetStatusNo");
            inner.line("Channel : %08x\n", 0x10000005u);
        }
        // Both inner scopes have closed by now, so this line returns to outer's depth, two spaces.
        monitor::trace("After:TWInitialize(), m_bEnable : %d\n", 1);
        // The expected lines indent stream 9 exactly like the unnumbered scopes, so it shares
        // their depth.
        monitor::TraceScope bad_stream("Stream 9 is 0", 9);
        bad_stream.line("%s\n", "deeper");
    }
    // Every scope has closed, so this line carries no indentation.
    monitor::trace("depth %u again\n", 0u);

    const std::vector<std::string> expected = {
        "\n", "---\n", "CTwApiBase::Initialize\n",
        "  TWAPILoad : -1\n",
        "\n", "---\n", "Worker\n",                     // stream 2 starts at depth 0
        "  m_hChannel : 7\n",
        "  \n", "  ---\n", "  CStatusInfo::GetStatusNo\n",
        "    Channel : 10000005\n",
        "  After:TWInitialize(), m_bEnable : 1\n",
        "  \n", "  ---\n", "  Stream 9 is 0\n",
        "    deeper\n",
        "depth 0 again\n",
    };
    auto lines = log_lines();
    // Checking the count first keeps the loop below from indexing expected out of range.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(has_stamp(lines[i])) << lines[i];
        // substr(12) removes the ten-digit stamp and ": ", leaving only the traced text to
        // compare.
        EXPECT_EQ(lines[i].substr(12), expected[i]);
    }
    EXPECT_GE(std::stoul(lines.front().substr(0, 10)), 4294900000u);
}

// The first pass runs with no switch value at all (the fresh root), and the second with the value
// 0. Neither pass may create the trace file.
TEST_F(TraceTest, WithTheSwitchOffOrZeroNothingIsWritten) {
    for (bool present : {false, true}) {
        if (present) set_switch(0);
        EXPECT_FALSE(monitor::load_trace_switch());
        {
            monitor::TraceScope scope("CTwApiBase::Initialize");
            scope.line("TWAPILoad : %d\n", 1);
        }
        monitor::trace("Before:TWRelease()\n");
        EXPECT_FALSE(std::filesystem::exists(log_file()));
    }
    // A scope opened while off does not unbalance the depth once it is on.
    set_switch(1);
    ASSERT_TRUE(monitor::load_trace_switch());
    monitor::trace("first\n");
    // A scope opened while tracing was off must leave the depth at 0. Otherwise "first" would come
    // out indented. at(0) throws if nothing was written.
    EXPECT_EQ(log_lines().at(0).substr(12), "first\n");
}

// Two threads each write 200 lines to stream 1. The two threads' lines may interleave freely, but
// every line must be whole and each thread's own lines must stay in order.
TEST_F(TraceTest, LinesFromSeveralThreadsStayWhole) {
    set_switch(1);
    ASSERT_TRUE(monitor::load_trace_switch());
    constexpr int kLines = 200;
    auto writer = [](const char* name) {
        for (int i = 0; i < kLines; ++i) monitor::trace_on(1, "thread %s line %d of a text long enough to be split\n", name, i);
    };
    std::thread first(writer, "A"), second(writer, "B");
    first.join();
    second.join();
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u * kLines);
    int from_a = 0, from_b = 0;
    for (const auto& line : lines) {
        ASSERT_TRUE(has_stamp(line)) << line;
        const std::string text = line.substr(12);
        const std::string next_a = "thread A line " + std::to_string(from_a) + " of a text long enough to be split\n";
        const std::string next_b = "thread B line " + std::to_string(from_b) + " of a text long enough to be split\n";
        if (text == next_a) ++from_a;
        else if (text == next_b) ++from_b;
        else ADD_FAILURE() << "not a whole line, or out of its thread's order: " << line;
    }
    EXPECT_EQ(from_a, kLines);
    EXPECT_EQ(from_b, kLines);
}

TEST_F(TraceTest, TheStatusModelTracesHowItDecidedAState) {
    set_switch(1);
    ASSERT_TRUE(monitor::load_trace_switch());
    monitor::CStatusInfo info(monitor::StatusModelConfig{});
    // The reply is 16 bytes: "@BDC ST" (7), "\r\n" (2), "ST:04;" (6) and the form feed (1). This
    // is the "Size : 16" expected below.
    const std::string reply = "@BDC ST\r\nST:04;\x0c";
    ASSERT_NE(info.CreateStatusObject(4, reinterpret_cast<const std::uint8_t*>(reply.data()),
                                      static_cast<int>(reply.size()), 0, false),
              nullptr);
    const std::vector<std::string> expected = {
        "\n", "---\n", "CStatusInfo::CreateStatusObject\n",
        "  Channel : 00000004\n",
        "  Received status : @BDC ST\r\n",  // the reply's own line break ends this line
        "ST:04;\x0c\n",
        "  Size : 16\n",
        "  \n", "  ---\n", "  CStatusInfo::GetStatusNo\n",
        "    StatusCode Table index : 33\n",
        "  StatusNo : 1\n",
        "  StatusInfo Table index : 20\n",
    };
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // The reply's second line carries no stamp of its own.
        EXPECT_EQ(i == 5 ? lines[i] : lines[i].substr(12), expected[i]);
    }
}

// Holds a text already produced by format_checked next to the text printf would produce.
struct FormatCase {
    std::string made;
    const char* expected;
};

// Covers width, zero and left padding, hex case, characters, "%%", widths overflowed by the value,
// and std::string and string_view arguments for %s. The limits are covered too: INT_MIN through
// %d, and -1 through %u giving 4294967295.
TEST(PrintFormatTest, CheckedFormatsWriteWhatPrintfWould) {
    const FormatCase cases[] = {
        {monitor::format_checked("%010u: ", 42u), "0000000042: "},
        {monitor::format_checked("%010u: ", 4294967295u), "4294967295: "},
        {monitor::format_checked("Channel : %08x\n", 0x2000001u), "Channel : 02000001\n"},
        {monitor::format_checked("%d|%5d|%-5d|%05d", -16, 42, 42, -42), "-16|   42|42   |-0042"},
        {monitor::format_checked("%X %x %c %%", 0xABCu, 255, 'A'), "ABC ff A %"},
        {monitor::format_checked("TSS%03d", 7), "TSS007"},
        {monitor::format_checked("TSF%03d", 1234), "TSF1234"},
        {monitor::format_checked("[%s] [%4s] [%-4s]", std::string("ab"), "cd", std::string_view("ef")),
         "[ab] [  cd] [ef  ]"},
        {monitor::format_checked("%d", -2147483647 - 1), "-2147483648"},
        {monitor::format_checked("%u", -1), "4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.made, c.expected);
}

// fill_strings fills only %s conversions, taking the strings in order. Every other conversion is
// kept as written, "%%" becomes "%", a %s with no string left stays "%s", and the result is cut at
// the limit. For example, "abcdef %s" with limit 9 gives "abcdef Bl", and "%9999s" with limit 20
// gives twenty spaces. A 0 flag still pads with spaces ("%08s" gives "   Black").
TEST(PrintFormatTest, OutsideFormatsFillOnlyTheirStrings) {
    const std::string_view black = "Black", colour = "Colour";
    struct Case {
        const char* format;
        std::vector<std::string_view> strings;
        std::size_t limit;
        const char* expected;
    };
    const Case cases[] = {
        {"Replace the %s cartridge.", {black}, 1023, "Replace the Black cartridge."},
        {"%s and %s are out.", {black, colour}, 1023, "Black and Colour are out."},
        {"%s, %s and %s", {black, colour}, 1023, "Black, Colour and %s"},
        {"%d%% of %s, %n %p %x", {black}, 1023, "%d% of Black, %n %p %x"},
        {"%08s|%-7s|", {black, colour}, 1023, "   Black|Colour |"},
        {"ends with %", {}, 1023, "ends with %"},
        {"%9999s", {black}, 20, "                    "},
        {"abcdef %s", {black}, 9, "abcdef Bl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(monitor::fill_strings(c.format, c.strings, c.limit), c.expected);
    }
}

}  // namespace
