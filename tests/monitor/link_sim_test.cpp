// The printer link end to end: the monitor's channels on the real TWAPI2,
// the local-port provider and a simulated printer process, the printer's
// status decoded by the status model, and a reply announced to a read window.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "contract/channel_options.h"
#include "monitor/link/tw_api_base.h"
#include "monitor/link/tw_api_channel.h"
#include "monitor/link/tw_api_ex.h"
#include "monitor/status/status_info.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using monitor::CTwApiBase;
using monitor::CTwApiChannel;
using monitor::CTwApiEx;
using monitor::Reply;

// kDriver names the driver key that SetUp points at TWAPI2, kSimulator is both the name the
// simulator serves under and the target SIM7: is mapped to, and kPrinter is the spooler printer
// the channels open.
constexpr const char* kDriver = "Kestrel Driver";
constexpr const char* kPrinter = "Desk";
constexpr const char* kSimulator = "Monitor Kestrel";
constexpr std::uint32_t kCommandChannel = 0x10000005;

// Members are built in the order declared (root_, simulator_, base_) and destroyed in reverse, so
// TearDown's Destroy runs while the simulator process and the machine root still exist.
class LinkSimTest : public ::testing::Test {
protected:
    // The steps depend on each other in order: the simulator must announce itself before the port
    // is mapped to it, and the driver key must name TWAPI2_PATH before base_ loads a library for
    // the first channel.
    void SetUp() override {
        simulator_ = std::make_unique<twtest::ChildProcess>(twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", kSimulator}));
        std::string line = simulator_->read_line();
        // rfind with position 0 can only match at the start, so this equals 0 exactly when the
        // line begins with "ready: printer Monitor Kestrel"; anything else prints the line.
        ASSERT_EQ(line.rfind(std::string("ready: printer ") + kSimulator, 0), 0u) << line;
        ASSERT_TRUE(platform::add_printer({.printer_name = kPrinter, .port_name = "SIM7:", .driver_name = kDriver}));
        ASSERT_TRUE(lptprov::map_port("SIM7:", kSimulator));
        ASSERT_TRUE(lptprov::register_provider(TWP_LPT_PROVIDER_PATH));
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine,
                                            std::string(monitor::kDriverKeyPrefix) + kDriver);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_string(monitor::kApiLibraryValue, TWAPI2_PATH));
        // This must be the same driver name as the key created above, since that key's value
        // decides which library base_ loads.
        base_.set_driver_name(kDriver);
    }
    void TearDown() override { base_.Destroy(); }

    // Each call opens a fresh control connection and applies one assignment; a failed ASSERT here
    // only leaves this helper, so the calling test goes on and reports its own mismatch.
    void set_printer(const std::string& assignment) {
        auto control = twsim::SimulatorConnection::connect(kSimulator);
        ASSERT_TRUE(control) << control.error().describe();
        ASSERT_TRUE((*control)->set({assignment}));
    }

    // The printer's status now, decoded as the status window decodes it.
    int status_number(CTwApiChannel& channel) {
        // The size is passed in as the buffer's capacity and comes back as the byte count
        // GetStatus filled, which is what is decoded below.
        std::array<std::uint8_t, 1024> buffer{};
        int size = static_cast<int>(buffer.size());
        int got = channel.GetStatus(buffer.data(), &size);
        EXPECT_GT(got, 0);
        // -100 is returned on any failure so the caller's EXPECT_EQ against a real status number
        // fails visibly instead of reading an empty buffer.
        if (got <= 0) return -100;
        monitor::CStatusInfo info(monitor::StatusModelConfig{.ink_colours = 4});
        // The remote flag is taken from the channel's own mode bits, so a channel offered with
        // kRemoteModeBit is decoded as remote.
        auto object = info.CreateStatusObject(channel.ChannelNo(), buffer.data(), size, 0,
                                              (channel.Mode() & monitor::kRemoteModeBit) != 0);
        // When decoding fails, the raw status bytes are printed as text so the unexpected reply
        // can be read in the failure.
        EXPECT_NE(object, nullptr) << std::string(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(size));
        return object ? object->status_number() : -100;
    }

    twtest::TempMachineRoot root_;
    std::unique_ptr<twtest::ChildProcess> simulator_;
    CTwApiBase base_;
};

TEST_F(LinkSimTest, StatusAndCommandsReachTheSimulatedPrinter) {
    // Channel 4 with required mode 4 is selected at construction, as SelectChannel(4, 4) would do.
    CTwApiChannel status(base_, 1, kPrinter, 4, 4);
    ASSERT_TRUE(status.api_enabled());
    EXPECT_EQ(base_.library_name(), TWAPI2_PATH);
    ASSERT_TRUE(status.IsSelected());
    ASSERT_GT(status.OpenChannel(), 0);
    CTwApiEx command(base_, 1, kPrinter, kCommandChannel);
    ASSERT_TRUE(command.IsSelected());
    // The command channel is offered by the real library with mode 0x0003, the same mode the
    // scripted tests use for it.
    EXPECT_EQ(command.Mode(), 0x0003u);
    ASSERT_GT(command.OpenChannel(), 0);

    EXPECT_EQ(status_number(status), 1) << "ready";
    set_printer("ink.black=0");
    EXPECT_EQ(status_number(status), 3) << "black ink out";
    // Black ink is refilled first so that the next status reflects paper out alone.
    set_printer("ink.black=100");
    set_printer("paperout=1");
    EXPECT_EQ(status_number(status), 5) << "paper out";

    Reply reply;
    int length = command.ReturnFromPaperOut(reply);
    ASSERT_GT(length, 0);
    ASSERT_TRUE(reply);
    // The returned length is the reply's byte count, so both must agree.
    EXPECT_EQ(reply->size(), static_cast<std::size_t>(length));
    EXPECT_EQ(reply->rfind("pe:", 0), 0u) << *reply;
    EXPECT_EQ(status_number(status), 1) << "the paper-out command cleared it";

    // The same Reply is reused; InkInformation replaces what the paper-out command left in it.
    length = command.InkInformation(reply);
    ASSERT_GT(length, 0);
    EXPECT_EQ(reply->rfind("@BDC", 0), 0u) << *reply;

    CTwApiChannel records(base_, 1, kPrinter, 0x02000001, 4);
    ASSERT_GT(records.OpenChannel(), 0);
    int number = status_number(records);
    // Either number is accepted for the record channel's status.
    EXPECT_TRUE(number == 22 || number == -1) << number << ": a kind-2 row";

    command.CloseChannel();
    status.CloseChannel();
    records.CloseChannel();
}

// The test never dispatches messages; the window only has to exist so the monitor can post its
// read notice to it.
platform::LRESULT quiet_proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) {
    return platform::def_window_proc(hwnd, message, wparam, lparam);
}

TEST_F(LinkSimTest, WithAReadWindowTheReplyIsFetchedWhenItIsAnnounced) {
    platform::WNDCLASS wc;
    wc.lpfnWndProc = quiet_proc;
    wc.lpszClassName = "MonitorLinkTestWindow";
    platform::register_class(wc);
    // A zero-sized window with no style, used only as a message target.
    platform::HWND window = platform::create_window_ex(0, "MonitorLinkTestWindow", "link", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_NE(window, 0u);

    CTwApiEx command(base_, 1, kPrinter, kCommandChannel);
    int handle = command.OpenChannel();
    ASSERT_GT(handle, 0);
    // The window handle is passed to the channel as an int through SetOption.
    const int value = static_cast<int>(window);
    ASSERT_EQ(command.SetOption(contract::kOptionReadWindow, &value), 0);

    // A printer that takes its time, so its answer cannot be there before
    // the monitor asks for it.
    set_printer("busy=2000");
    // The reply is pre-filled so the test can tell that InkInformation cleared it.
    Reply reply = std::string("stale");
    ASSERT_EQ(command.InkInformation(reply), 0) << "returns at once";
    EXPECT_FALSE(reply.has_value());

    platform::MSG msg;
    // Messages are pulled off the queue until the read notice arrives; if get_message returns 0 or
    // less first, the loop ends and the ASSERT below fails.
    while (platform::get_message(&msg, window, 0, 0) > 0 && msg.message != contract::WM_TWAPI_READ) {
    }
    ASSERT_EQ(msg.message, contract::WM_TWAPI_READ);
    // The notice's lParam carries the handle of the channel whose reply is ready.
    EXPECT_EQ(static_cast<int>(msg.lParam), handle);
    // Only now is the reply fetched, after the announcement.
    int length = command.ReceiveReply(reply);
    ASSERT_GT(length, 0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->rfind("@BDC", 0), 0u) << *reply;
    command.CloseChannel();
    platform::destroy_window(window);
}

}  // namespace
