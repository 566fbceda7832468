/*
 * Tests the share provider's debug trace: its time stamp, when the registry turns it on, and the
 * exact text each kind of line appends to the trace file. A fixed clock makes every stamp
 * identical. The machine root maps the trace's C: path to a file under the test's temporary tree,
 * which file_text reads back whole.
 */
#include "common/debug_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/system/registry.h"
#include "tests/support/test_root.h"

using namespace common;

namespace {

// 3723456 ms is 62 minutes and 3.456 seconds, the stamp expected on every line below.
std::uint32_t fixed_clock() { return 3723456; }

class DebugTraceTest : public ::testing::Test {
protected:
    std::string file_text() {
        std::ifstream in(root_.path() / "drives/c/trace.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Writes both values that from_registry reads, the flags and the file name, under the trace
    // key.
    void configure(std::uint32_t flags, const char* file) {
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine, kShareProviderTrace.key);
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(key->key.set_dword(kShareProviderTrace.flags_value, flags).ok());
        ASSERT_TRUE(key->key.set_string(kShareProviderTrace.file_value, file).ok());
    }
    twtest::TempMachineRoot root_;
};

TEST_F(DebugTraceTest, TimeStampCountsMinutesSinceStartUnreduced) {
    EXPECT_EQ(trace_time_stamp(3723456), "\r\n62: 3.456  ");
    EXPECT_EQ(trace_time_stamp(0), "\r\n 0: 0.000  ");
    // 0xFFFFFFFF ms is 71582 minutes and 47.295 seconds; minutes are not folded into hours.
    EXPECT_EQ(trace_time_stamp(0xFFFFFFFFu), "\r\n71582:47.295  ");
}

TEST_F(DebugTraceTest, TraceIsOnOnlyWithASwitchAndAFileName) {
    EXPECT_EQ(DebugTrace::from_registry(kShareProviderTrace), nullptr) << "no key";
    configure(0x100, "");
    EXPECT_EQ(DebugTrace::from_registry(kShareProviderTrace), nullptr);
    configure(0, "C:\\trace.log");
    EXPECT_EQ(DebugTrace::from_registry(kShareProviderTrace), nullptr);
    configure(0x101, "C:\\trace.log");
    auto trace = DebugTrace::from_registry(kShareProviderTrace);
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->wants(kTraceQueues));
    // wants needs all of the asked bits, so adding kTraceQueueData, which these flags lack, makes
    // it false.
    EXPECT_FALSE(trace->wants(kTraceQueues | kTraceQueueData));
}

TEST_F(DebugTraceTest, LinesFollowTheirLayoutsAndAppend) {
    DebugTrace trace(0x111, "C:\\trace.log");
    trace.set_clock_for_testing(fixed_clock);
    trace.message("TWPGetProviderInfo", "RC", 0xfffffff5, -11);
    trace.message_text("Connect", "NM", "PRINTSRV");
    const std::uint8_t data[] = {'@', 0, 0xFF, '\r'};
    // Data bytes are written raw after "\r\n  Data: ", including the zero, 0xFF and the carriage
    // return. A line given no span has no Data part.
    trace.data_line("\\ReqOut\\", 4, "TWPID=0x10 PID=0x20 CMD=35 NM=SRV", std::span(data));
    trace.data_line("\\ReqOut\\", 4, "TWPID=0x10 PID=0x21 CMD=35 NM=SRV");
    trace.error_data_line("\\RplyIn\\", 0, "TWPID=0x10", -2);
    std::string expected =
        "\r\n62: 3.456  TWPGetProviderInfo RC=0xfffffff5 *** ErrorCode:-11 ***"
        "\r\n62: 3.456  Connect NM=PRINTSRV"
        "\r\n62: 3.456  \\ReqOut\\ L(4) TWPID=0x10 PID=0x20 CMD=35 NM=SRV\r\n  Data: " +
        std::string(reinterpret_cast<const char*>(data), 4) +
        "\r\n62: 3.456  \\ReqOut\\ L(4) TWPID=0x10 PID=0x21 CMD=35 NM=SRV"
        "\r\n62: 3.456  \\RplyIn\\ L(0) TWPID=0x10 *** ErrorCode:-2 ***";
    EXPECT_EQ(file_text(), expected);
}

TEST_F(DebugTraceTest, LongTextIsCutAt255Characters) {
    DebugTrace trace(0x100, "C:\\trace.log");
    trace.set_clock_for_testing(fixed_clock);
    // The written line, stamp included, is limited to 255 characters, so 400 characters of text
    // leave a 255-byte file that starts with the 13-character stamp.
    trace.message_text(std::string(400, 'x'), "N", "v");
    std::string text = file_text();
    EXPECT_EQ(text.size(), 255u);
    EXPECT_EQ(text.substr(0, 13), "\r\n62: 3.456  ");
}

}  // namespace
