// The older two-way library stand-in (TWAPI.so) on its own, loaded and called
// as TWAPI2 calls it: its printers from the registry, the size protocol, its
// own channel handles and the messages it posts with them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "contract/api_binding.h"
#include "outside/older_twapi/older_config.h"
#include "outside/printer_sim/printer_command.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/modules/library.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

// Channel number opened for status replies; it is also the first entry in the printer's channel
// table.
constexpr int kStatusChannel = 4;
constexpr int kCommandChannel = 0x10000005;

// Takes only the first length bytes, so length must not exceed bytes.size().
std::string as_text(const std::vector<char>& bytes, int length) { return std::string(bytes.data(), length); }

// "\\ATTIC\Old" and "Back Office" lead to the running simulated printer
// "Old Kestrel"; "Switched Off" to one that does not run.
class OlderTwapiTest : public ::testing::Test {
protected:
    // The simulator must report ready before names are mapped to it and the library is bound and
    // initialised, so every test starts with a running printer and one TWInitialize that TearDown
    // balances.
    void SetUp() override {
        simulator_ = std::make_unique<twtest::ChildProcess>(twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", "Old Kestrel"}));
        std::string line = simulator_->read_line();
        // rfind with position 0 matches only at the start, so this checks the line's prefix.
        ASSERT_EQ(line.rfind("ready: printer Old Kestrel", 0), 0u) << line;
        ASSERT_TRUE(oldtwapi::map_printer("\\\\ATTIC\\Old", "Old Kestrel"));
        ASSERT_TRUE(oldtwapi::map_printer("Back Office", "Old Kestrel"));
        // No simulator serves "Nobody Home", so this name gives a mapped printer that does not
        // run.
        ASSERT_TRUE(oldtwapi::map_printer("Switched Off", "Nobody Home"));

        auto module = platform::load_library(TWAPI_PATH);
        ASSERT_TRUE(module) << module.error().describe();
        module_ = *module;
        // The older library has every export of the family but TWGetLocal.
        EXPECT_FALSE(platform::get_proc_address(module_, "TWGetLocal"));
        // Binding with WithoutGetLocal lets the one missing export pass instead of failing the
        // whole binding.
        auto api = contract::bind_api(module_, contract::Exports::WithoutGetLocal);
        ASSERT_TRUE(api) << api.error().describe();
        api_ = *api;
        ASSERT_EQ(api_.TWInitialize(), 0);
    }

    // Each step is guarded because SetUp may have stopped at an ASSERT; the release runs while the
    // library is still loaded, and the module is freed last.
    void TearDown() override {
        if (api_.TWRelease) api_.TWRelease();
        if (window_) platform::destroy_window(window_);
        if (module_) (void)platform::free_library(module_);
    }

    // A window of this thread; its messages are read with next_message().
    platform::HWND window() {
        // The window is created once and then reused; window_ keeps it so TearDown can destroy it.
        if (window_) return window_;
        platform::WNDCLASS wc;
        wc.lpfnWndProc = platform::def_window_proc;
        wc.lpszClassName = "OlderTwapiTestWindow";
        platform::register_class(wc);
        window_ = platform::create_window_ex(0, "OlderTwapiTestWindow", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        EXPECT_NE(window_, 0u);
        return window_;
    }

    // The next message posted to this thread in [1025, 1026], or none after 10 s.
    std::optional<platform::MSG> next_message() {
        // Polls every 5 ms and removes only messages 1025 and 1026, leaving any others in the
        // queue.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        platform::MSG msg;
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::peek_message(&msg, 0, 1025, 1026, platform::PM_REMOVE)) return msg;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Opens the simulator's control connection by printer name and applies one setting, such as
    // "silent=1" or "busy=300".
    void set_printer(const std::string& assignment) {
        auto control = twsim::SimulatorConnection::connect("Old Kestrel");
        ASSERT_TRUE(control) << control.error().describe();
        ASSERT_TRUE((*control)->set({assignment}));
    }

    // Opens on the default name with kind 0 and expects a positive handle.
    int open(int channel, const char* name = "\\\\ATTIC\\Old") {
        int handle = api_.TWOpenChannel(0, name, channel);
        EXPECT_GT(handle, 0);
        return handle;
    }

    // root_ is declared first, so it is built before the other members and destroyed after them.
    twtest::TempMachineRoot root_;
    std::unique_ptr<twtest::ChildProcess> simulator_;
    platform::Handle module_ = platform::kNullHandle;
    contract::ApiBinding api_{};
    platform::HWND window_ = 0;
};

TEST_F(OlderTwapiTest, ServesTheNamesOfItsKeyWhateverTheKindOrLetterCase) {
    std::uint8_t table[128];
    int size = 0;
    // A null table gets -4 and the needed size: 5 entries of 8 bytes each, so 40.
    EXPECT_EQ(api_.TWGetAvailableChannel(0, "\\\\ATTIC\\Old", nullptr, &size), -4);
    EXPECT_EQ(size, 5 * 8);
    size = sizeof table;
    // Kind 1 and the lower-case "back office" are both accepted; the result is the entry count, 5.
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "back office", table, &size), 5);
    EXPECT_EQ(size, 40);
    std::int32_t first = 0;
    // The first 4 bytes of the first 8-byte entry hold its channel number, read in host byte
    // order.
    std::memcpy(&first, table, 4);
    EXPECT_EQ(first, kStatusChannel);

    size = sizeof table;
    // An unmapped printer gives -5 both for the channel table and for opening a channel.
    EXPECT_EQ(api_.TWGetAvailableChannel(0, "\\\\ATTIC\\Elsewhere", table, &size), -5);
    EXPECT_EQ(api_.TWOpenChannel(7, "Elsewhere", 4), -5);
    size = sizeof table;
    // A printer that is mapped but not running gives -9 instead.
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "Switched Off", table, &size), -9) << "a printer that does not run";
    // Channel 99 is not in the printer's table, so opening it gives -6.
    EXPECT_EQ(api_.TWOpenChannel(0, "\\\\ATTIC\\Old", 99), -6);
}

TEST_F(OlderTwapiTest, UninitialisedItRefusesUntilInitialisedAgain) {
    // Initialisation is counted: with two TWInitialize calls, the first release leaves the library
    // usable, and only the second release ends it.
    EXPECT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWRelease(), 0);
    int handle = open(kStatusChannel);
    EXPECT_EQ(api_.TWRelease(), 0);
    std::uint8_t table[128];
    int size = sizeof table;
    // After the last release, every call gets -13.
    EXPECT_EQ(api_.TWGetAvailableChannel(0, "\\\\ATTIC\\Old", table, &size), -13);
    EXPECT_EQ(api_.TWSend(handle, "x", 1), -13);
    ASSERT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWSend(handle, "x", 1), -7) << "channels end with the last release";
}

TEST_F(OlderTwapiTest, DeviceIdKeepsTheReplyBetweenTheTwoCallsOfTheSizeProtocol) {
    int size = 0;
    // First call of the size protocol: a null buffer gets -4 and the reply length in size.
    ASSERT_EQ(api_.TWGetDeviceID(0, "\\\\ATTIC\\Old", nullptr, &size), -4);
    ASSERT_GT(size, 10);
    // The printer stops answering: the second call is served from the kept reply.
    set_printer("silent=1");
    std::vector<char> id(static_cast<std::size_t>(size));
    int given = size;
    ASSERT_EQ(api_.TWGetDeviceID(0, "\\\\attic\\old", id.data(), &given), 0);
    EXPECT_EQ(given, size);
    EXPECT_NE(as_text(id, given).find("MDL:Kestrel 800;"), std::string::npos);
}

TEST_F(OlderTwapiTest, StatusAndCommandRepliesWaitOnTheirOwnChannel) {
    int status = open(kStatusChannel);
    int command = open(kCommandChannel);
    EXPECT_GE(status, 0x5000) << "its own handles, far from a caller's small numbers";
    EXPECT_NE(status, command);

    std::vector<char> buffer(2048);
    // A 4-byte buffer is too small: -4 comes back with the needed size, and the second call
    // returns that same length.
    int size = 4;
    ASSERT_EQ(api_.TWGetStatus(status, buffer.data(), &size), -4);
    int needed = size;
    size = static_cast<int>(buffer.size());
    ASSERT_EQ(api_.TWGetStatus(status, buffer.data(), &size), needed);
    // The status reply starts with the "@BDC ST" header line and then the ST:04 field.
    EXPECT_EQ(as_text(buffer, size).rfind("@BDC ST\r\nST:04;", 0), 0u) << as_text(buffer, size);

    auto ii = twsim::command_ink_information();
    ASSERT_EQ(api_.TWSend(command, ii.data(), static_cast<int>(ii.size())), static_cast<int>(ii.size()));
    size = static_cast<int>(buffer.size());
    // Waits up to 5000 ms; the return value and size both give the reply length.
    int received = api_.TWReceive(command, buffer.data(), &size, 5000);
    ASSERT_GT(received, 0);
    EXPECT_EQ(size, received);
    EXPECT_EQ(as_text(buffer, size).rfind("@BDC ", 0), 0u);

    // Nothing was sent since: the wait ends at its time-out; a cancel ends it at once.
    size = static_cast<int>(buffer.size());
    // Nothing is pending, so the 100 ms wait ends with -9.
    EXPECT_EQ(api_.TWReceive(command, buffer.data(), &size, 100), -9);
    EXPECT_EQ(api_.TWReceiveCancel(command), 0);
    size = static_cast<int>(buffer.size());
    // Because a cancel was issued first, even a wait of -1 returns -9 instead of blocking the
    // test.
    EXPECT_EQ(api_.TWReceive(command, buffer.data(), &size, -1), -9);
    EXPECT_EQ(api_.TWCloseChannel(command), 0);
    // A closed handle gets -7.
    EXPECT_EQ(api_.TWSend(command, ii.data(), static_cast<int>(ii.size())), -7);
}

TEST_F(OlderTwapiTest, WindowsOfOptionsThreeAndFourHearOfRepliesWithItsOwnHandle) {
    int status = open(kStatusChannel);
    int command = open(kCommandChannel);
    // The window handle is passed as an int through a pointer, which is how TWSetOption takes its
    // values.
    const int hwnd = static_cast<int>(window());
    // Option 3 on the command channel and option 4 on the status channel each name the window to
    // notify.
    ASSERT_EQ(api_.TWSetOption(command, 3, &hwnd), 0);
    ASSERT_EQ(api_.TWSetOption(status, 4, &hwnd), 0);
    // Replies come late enough for the first calls to find nothing yet.
    set_printer("busy=300");

    auto ii = twsim::command_ink_information();
    ASSERT_GT(api_.TWSend(command, ii.data(), static_cast<int>(ii.size())), 0);
    std::vector<char> buffer(2048);
    int size = static_cast<int>(buffer.size());
    // With option 3 set and no reply yet, even a wait of -1 returns -10 at once; the reply is then
    // announced by message 1025 with wParam 0 and the command handle in lParam.
    ASSERT_EQ(api_.TWReceive(command, buffer.data(), &size, -1), -10);
    auto read = next_message();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->hwnd, window_);
    EXPECT_EQ(read->message, 1025u);
    EXPECT_EQ(read->wParam, 0u);
    EXPECT_EQ(read->lParam, command);
    size = static_cast<int>(buffer.size());
    // After the message, a receive with a zero wait finds the reply.
    EXPECT_GT(api_.TWReceive(command, buffer.data(), &size, 0), 0);

    size = static_cast<int>(buffer.size());
    // With option 4, a status request that has no reply yet returns 0 with size 0, and message
    // 1026 announces the reply later.
    ASSERT_EQ(api_.TWGetStatus(status, buffer.data(), &size), 0);
    EXPECT_EQ(size, 0);
    auto announced = next_message();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->message, 1026u);
    EXPECT_EQ(announced->lParam, status);
    size = static_cast<int>(buffer.size());
    EXPECT_GT(api_.TWGetStatus(status, buffer.data(), &size), 0);
    EXPECT_EQ(as_text(buffer, size).rfind("@BDC ST", 0), 0u);

    // Both windows set on one channel: a cancel is refused.
    ASSERT_EQ(api_.TWSetOption(status, 3, &hwnd), 0);
    // Once one channel has both option 3 and option 4 set, a cancel gets -11.
    EXPECT_EQ(api_.TWReceiveCancel(status), -11);
}

TEST_F(OlderTwapiTest, OptionsHaveDefaultsOfItsOwnAndTheFamilysChecks) {
    int handle = open(kStatusChannel);
    struct Case {
        int option;
        int expected;
    };
    // The defaults for options 1 to 4 are 4096, 512, 0 and 0.
    for (Case c : {Case{1, 4096}, Case{2, 512}, Case{3, 0}, Case{4, 0}}) {
        int value = -1;
        unsigned int size = 4;
        EXPECT_EQ(api_.TWGetOption(handle, c.option, &value, &size), 0) << c.option;
        EXPECT_EQ(value, c.expected) << c.option;
    }
    const int set = 777;
    EXPECT_EQ(api_.TWSetOption(handle, 1, &set), 0);
    int value = 0;
    unsigned int size = 4;
    EXPECT_EQ(api_.TWGetOption(handle, 1, &value, &size), 0);
    EXPECT_EQ(value, 777);
    size = 3;
    // A size of 3 is too small for the int value, so -4 comes back and size is set to 4.
    EXPECT_EQ(api_.TWGetOption(handle, 1, &value, &size), -4);
    EXPECT_EQ(size, 4u);
    // Option 5 is unknown (-14), a null value gets -15, and an unopened handle gets -7.
    EXPECT_EQ(api_.TWSetOption(handle, 5, &set), -14);
    EXPECT_EQ(api_.TWSetOption(handle, 1, nullptr), -15);
    EXPECT_EQ(api_.TWSetOption(handle + 1000, 1, &set), -7);
}

}  // namespace
