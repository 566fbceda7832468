// The printer link against a scripted API library: which library is loaded,
// how channels are selected, what the command channel sends and receives,
// and when the API is released.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contract/channel_options.h"
#include "contract/result_codes.h"
#include "monitor/link/tw_api_base.h"
#include "monitor/link/tw_api_binding.h"
#include "monitor/link/tw_api_channel.h"
#include "monitor/link/tw_api_ex.h"
#include "monitor/status/status_info.h"
#include "monitor/trace/monitor_trace.h"
#include "platform/machine/paths.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "tests/monitor/script_api.h"
#include "tests/support/test_root.h"

namespace {

using monitor::CTwApiBase;
using monitor::CTwApiChannel;
using monitor::CTwApiEx;
using monitor::Reply;

constexpr const char* kDriver = "Kestrel Script Driver";
constexpr std::uint32_t kCommandChannel = 0x10000005;

// Each test loads the script library itself, obtains the script's shared state and resets it, so
// counters and tables left over from an earlier test are cleared.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own hold on the library keeps the script alive while
        // the monitor loads and frees it.
        auto module = platform::load_library(SCRIPT_API_PATH);
        ASSERT_TRUE(module) << module.error().describe();
        module_ = *module;
        auto control = platform::get_proc_as<scriptapi::ControlFunction>(module_, scriptapi::kControlExport);
        ASSERT_TRUE(control);
        // script_ points into the loaded library, so it is only usable while module_ holds that
        // library.
        script_ = (*control)();
        script_->reset();
        base_.set_driver_name(kDriver);
    }
    // base_ is destroyed before the test frees its own hold, so the monitor's load and release
    // happen while the script is still mapped.
    void TearDown() override {
        base_.Destroy();
        if (module_ != platform::kNullHandle) (void)platform::free_library(module_);
    }

    // The key is always created, but the value is written only when non-null, which is how a case
    // models a driver key without a library value.
    void set_driver_value(const std::string& driver, const char* value) {
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine, std::string(monitor::kDriverKeyPrefix) + driver);
        ASSERT_TRUE(key);
        if (value) {
            ASSERT_TRUE(key->key.set_string(monitor::kApiLibraryValue, value));
        }
    }
    // The script as "TWAPI.DLL" of the computer's system folder.
    void install_as_older_library() {
        auto system = platform::system_directory_host_path();
        ASSERT_TRUE(system);
        std::filesystem::create_directories(*system);
        // A symlink under the older name lets the same script library answer when that library is
        // loaded.
        std::filesystem::create_symlink(SCRIPT_API_PATH, *system / "TWAPI.so");
    }
    // No driver key and no TWAPI.DLL.
    void clear_computer() {
        // Deleting the whole Driver tree removes every driver's key, not just kDriver's; removing
        // an absent file is not an error.
        auto drivers = platform::RegKey::open(platform::RootKey::LocalMachine, "Software\\KAVRO\\VNT3\\Driver");
        if (drivers) (void)drivers->delete_tree("");
        auto system = platform::system_directory_host_path();
        ASSERT_TRUE(system);
        std::filesystem::remove(*system / "TWAPI.so");
    }
    // Filters the script's call log by a starts-with test, keeping the order in which the calls
    // were made.
    std::vector<std::string> calls_starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& c : script_->calls)
            if (c.rfind(prefix, 0) == 0) found.push_back(c);
        return found;
    }

    twtest::TempMachineRoot root_;
    platform::Handle module_ = platform::kNullHandle;
    scriptapi::Control* script_ = nullptr;
    CTwApiBase base_;
};

// One library-choice scenario: the driver key and its value, whether the older library is
// installed, and the Initialize result and library name expected.
struct LibraryCase {
    const char* what;
    bool key;
    const char* value;  // null: no value
    bool older_installed;
    bool enabled;
    const char* loaded;  // the library name chosen; null: the script's path
};

// The value in the driver key wins when it loads; a missing key, missing value, empty value or
// unloadable path all fall back to TWAPI.DLL when it is installed, and with neither present
// Initialize returns 0 and the name is empty.
TEST_F(LinkTest, TheDriverKeyNamesTheLibraryElseTwapiDllIsLoaded) {
    const LibraryCase cases[] = {
        {"TWAPI32 set", true, SCRIPT_API_PATH, false, true, nullptr},
        {"no driver key", false, nullptr, true, true, "TWAPI.DLL"},
        {"no TWAPI32 value", true, nullptr, true, true, "TWAPI.DLL"},
        {"empty TWAPI32", true, "", true, true, "TWAPI.DLL"},
        {"TWAPI32 names a missing file", true, "C:\\NOWHERE\\TWAPI9.DLL", true, true, "TWAPI.DLL"},
        {"nothing to load", false, nullptr, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a computer with no driver key and no older library, and a fresh
        // CTwApiBase, so no earlier choice carries over.
        clear_computer();
        script_->reset();
        CTwApiBase base;
        base.set_driver_name(kDriver);
        if (c.key) set_driver_value(kDriver, c.value);
        if (c.older_installed) install_as_older_library();
        EXPECT_EQ(base.Initialize(), c.enabled ? 1 : 0);
        EXPECT_EQ(base.library_name(), c.loaded ? c.loaded : SCRIPT_API_PATH);
        // The script is initialised once exactly when a library was loaded and enabled.
        EXPECT_EQ(script_->initialise_calls, c.enabled ? 1 : 0);
        base.Destroy();
    }
}

// The first channel's destruction unloads the library, yet the second driver, which has no key and
// no TWAPI.DLL available, still gets the script because the chosen name is kept by base_ and
// reused.
TEST_F(LinkTest, TheLibraryIsChosenOnceForTheProcessWhateverDriverComesLater) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    { CTwApiChannel first(base_, 1, "Desk"); EXPECT_TRUE(first.api_enabled()); }
    EXPECT_EQ(base_.module(), platform::kNullHandle) << "released with its last user";
    // Another driver without a key, and no TWAPI.DLL on the computer: the
    // library chosen first is loaded again.
    base_.set_driver_name("Another Driver");
    CTwApiChannel second(base_, 1, "Desk");
    EXPECT_TRUE(second.api_enabled());
    EXPECT_EQ(base_.library_name(), SCRIPT_API_PATH);
    // Two initialisations: one per load.
    EXPECT_EQ(script_->initialise_calls, 2);
}

// When the script's initialise returns TW_NOT_INITIALISED, the channel is disabled: it keeps no
// name, selects nothing, and the calls below return that same code.
TEST_F(LinkTest, AnApiThatDoesNotInitialiseLeavesChannelsWithoutEntryPoints) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->initialise_result = contract::TW_NOT_INITIALISED;
    script_->channels = {{4, 0x0004, 0}};
    CTwApiEx channel(base_, 1, "Desk", 4);
    EXPECT_FALSE(channel.api_enabled());
    EXPECT_EQ(channel.name(), "") << "no name is kept";
    EXPECT_FALSE(channel.IsSelected());
    EXPECT_EQ(channel.SelectChannel(4, 0), -1) << "no channel list";
    // Calls answer "not initialised" instead of calling through nothing.
    int size = 0;
    EXPECT_EQ(channel.GetStatus(nullptr, &size), contract::TW_NOT_INITIALISED);
    EXPECT_EQ(channel.Send("x", 1), contract::TW_NOT_INITIALISED);
    EXPECT_EQ(channel.ReceiveCancel(), contract::TW_NOT_INITIALISED);
}

// One SelectChannel scenario: the offered table, the number and required bits asked for, and the
// result, number and mode expected afterwards.
struct SelectCase {
    const char* what;
    std::vector<contract::ChannelInfo> table;
    std::uint32_t channel;
    std::uint32_t required;
    int result;
    std::uint32_t number;  // ChannelNo() after
    std::uint32_t mode;    // Mode() after
};

// Only the first entry with the asked number is checked, and it must contain every required bit:
// in the second case the first channel-4 entry has 0x0003, lacks 0x0004, and gives 0 even though a
// later entry has it; 0x8003 contains 3, so the third case succeeds; channel 0 is never selected,
// an empty table gives -1, and any failure leaves number and mode 0.
TEST_F(LinkTest, SelectChannelTakesTheFirstEntryOfTheNumberWhenItHasEveryRequiredBit) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    const SelectCase cases[] = {
        {"status channel", {{4, 0x0004, 0}}, 4, 4, 1, 4, 0x0004},
        {"channel 4 twice, the first without status", {{4, 0x0003, 0}, {4, 0x0004, 0}}, 4, 4, 0, 0, 0},
        {"more bits than required", {{0x10000005, 0x8003, 0}}, kCommandChannel, 3, 1, kCommandChannel, 0x8003},
        {"a bit missing", {{0x10000005, 0x0001, 0}}, kCommandChannel, 3, 0, 0, 0},
        {"only offered, nothing required", {{4, 0x0004, 0}, {0x10000005, 0x0003, 0}}, kCommandChannel, 0, 1,
         kCommandChannel, 0x0003},
        {"not listed", {{4, 0x0004, 0}}, 7, 0, 0, 0, 0},
        {"channel 0 is never selected", {{0, 0x0007, 0}}, 0, 0, 0, 0, 0},
        {"no channels at all", {}, 4, 4, -1, 0, 0},
    };
    int printer = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script_->channels = c.table;
        // A printer of its own per case, so no cached list answers.
        std::string name = "Printer " + std::to_string(printer++);
        CTwApiChannel channel(base_, 1, name.c_str());
        EXPECT_EQ(channel.SelectChannel(c.channel, c.required), c.result);
        EXPECT_EQ(channel.IsSelected(), c.result == 1);
        EXPECT_EQ(channel.ChannelNo(), c.number);
        EXPECT_EQ(channel.Mode(), c.mode);
    }
}

// An open channel returns -1 on SelectChannel and keeps its number and handle; once closed its
// handle is 0 and it may be selected again; the script sees exactly one open of channel 4 and one
// close with the handle it gave.
TEST_F(LinkTest, AnOpenChannelRefusesToBeSelectedAgainAndKeepsItsChannel) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{4, 0x0004, 0}, {0x10000005, 0x0003, 0}};
    CTwApiChannel channel(base_, 1, "Desk", 4, 4);
    ASSERT_TRUE(channel.IsSelected());
    int handle = channel.OpenChannel();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(channel.SelectChannel(kCommandChannel, 3), -1);
    EXPECT_EQ(channel.ChannelNo(), 4u);
    EXPECT_EQ(channel.Handle(), handle);
    channel.CloseChannel();
    EXPECT_FALSE(channel.IsOpen());
    EXPECT_EQ(channel.Handle(), 0);
    EXPECT_EQ(channel.SelectChannel(kCommandChannel, 3), 1) << "closed, it may be selected again";
    EXPECT_EQ(calls_starting("open"), std::vector<std::string>{"open 4"});
    EXPECT_EQ(calls_starting("close"), std::vector<std::string>{"close " + std::to_string(handle)});
}

TEST_F(LinkTest, AnUnselectedChannelIsNotOpened) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{4, 0x0004, 0}};
    // Required bits 3 are not all in the offered mode 4, so the channel stays unselected and
    // OpenChannel returns 0 without calling the library.
    CTwApiChannel channel(base_, 1, "Desk", 4, 3);
    EXPECT_EQ(channel.OpenChannel(), 0);
    EXPECT_TRUE(calls_starting("open").empty());
}

TEST_F(LinkTest, ChannelListsAreKeptPerPrinter) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{4, 0x0004, 0}};
    CTwApiChannel desk(base_, 1, "Desk", 4, 4);
    EXPECT_TRUE(desk.IsSelected());
    script_->channels = {{0x02000001, 0x0004, 0}};
    // "DESK" finds the list fetched for "Desk" even though the script now offers a different
    // table, so the cache lookup ignores case.
    CTwApiChannel again(base_, 1, "DESK", 4, 4);
    EXPECT_TRUE(again.IsSelected()) << "the same printer's list comes from the cache";
    CTwApiChannel other(base_, 1, "Attic", 4, 4);
    EXPECT_FALSE(other.IsSelected()) << "another printer never gets the first one's channels";
    CTwApiChannel attic_record(base_, 1, "Attic", 0x02000001, 4);
    EXPECT_TRUE(attic_record.IsSelected());
    // A first argument of 0 fetches its own list for the name Attic rather than using the printer
    // Attic's cached list.
    CTwApiChannel port(base_, 0, "Attic", 0x02000001, 4);
    // Three fetches (Desk, Attic, port Attic) of two list calls each make 6; attic_record used the
    // cached Attic list.
    EXPECT_EQ(calls_starting("list").size(), 6u) << "two calls per fetch: Desk, Attic, and the port name Attic";
}

TEST_F(LinkTest, CommandsGoOutByteForByteAndTheirRepliesComeBack) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{0x10000005, 0x0003, 0}};
    CTwApiEx channel(base_, 1, "Desk", kCommandChannel);
    ASSERT_GT(channel.OpenChannel(), 0);
    // Each command is called through a pointer to member so one loop checks every command's bytes
    // and reply.
    struct Command {
        int (CTwApiEx::*send)(Reply&);
        const char* bytes;
    };
    const Command commands[] = {
        {&CTwApiEx::ReturnFromPaperOut, "send 7065010001"},  {&CTwApiEx::ReturnFromPaperJam, "send 706a010001"},
        {&CTwApiEx::PrinterReset, "send 7273010001"},        {&CTwApiEx::InkInformation, "send 6969010001"},
        {&CTwApiEx::InkRemain, "send 6972010080"},           {&CTwApiEx::CartridgeCheck, "send 65780600000000001900"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.bytes);
        script_->calls.clear();
        // The length is given explicitly so the embedded NUL and the bytes after it stay in the
        // reply; the expected return of 6 is this length.
        script_->reply = std::string("ok:\0;\x0c", 6);
        Reply reply;
        EXPECT_EQ((channel.*c.send)(reply), 6);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(*reply, std::string("ok:\0;\x0c", 6)) << "a reply keeps every byte";
        EXPECT_EQ(calls_starting("send"), std::vector<std::string>{c.bytes});
    }
}

// The channel is selected but never opened, so PrinterReset returns -16, clears the stale reply,
// and nothing reaches the library.
TEST_F(LinkTest, CommonTwSendOnAClosedChannelSendsNothing) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{0x10000005, 0x0003, 0}};
    CTwApiEx channel(base_, 1, "Desk", kCommandChannel);
    ASSERT_TRUE(channel.IsSelected());
    Reply reply = std::string("stale");
    EXPECT_EQ(channel.PrinterReset(reply), -16);
    EXPECT_FALSE(reply.has_value());
    EXPECT_TRUE(calls_starting("send").empty());
}

// A send failure comes back as the script's code; with the send succeeding but no reply ready and
// no read window, the call returns TW_TIMEOUT and leaves no reply.
TEST_F(LinkTest, FailuresOfSendAndReceiveComeBackUnchanged) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{0x10000005, 0x0003, 0}};
    CTwApiEx channel(base_, 1, "Desk", kCommandChannel);
    ASSERT_GT(channel.OpenChannel(), 0);
    Reply reply;
    script_->send_result = contract::TW_INVALID_HANDLE;
    EXPECT_EQ(channel.InkInformation(reply), contract::TW_INVALID_HANDLE);
    script_->send_result = 0;
    script_->reply_ready = false;  // no read window: the wait ends without a reply
    EXPECT_EQ(channel.InkInformation(reply), contract::TW_TIMEOUT);
    EXPECT_FALSE(reply.has_value());
}

TEST_F(LinkTest, WithAReadWindowTheSendReturnsAtOnceAndTheReplyIsReadLater) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{0x10000005, 0x0003, 0}};
    CTwApiEx channel(base_, 1, "Desk", kCommandChannel);
    ASSERT_GT(channel.OpenChannel(), 0);
    // The script never uses the value as a real window, so any non-zero number serves as the read
    // window here.
    const int window = 0x1234;
    ASSERT_EQ(channel.SetOption(contract::kOptionReadWindow, &window), 0);
    script_->reply_ready = false;
    Reply reply;
    // With a read window set, the send returns 0 at once and no reply is filled.
    EXPECT_EQ(channel.InkInformation(reply), 0);
    EXPECT_FALSE(reply.has_value());
    script_->reply = "ii:reply;";
    script_->reply_ready = true;
    // 9 is the length of "ii:reply;", read only once the script marks it ready.
    EXPECT_EQ(channel.ReceiveReply(reply), 9);
    EXPECT_EQ(reply, std::optional<std::string>("ii:reply;"));
}

// AddRef plus the two channels make three references; when the channels go, the one held for
// monitoring keeps the API loaded, and only after Release and Destroy is it released once,
// unloaded and disabled.
TEST_F(LinkTest, TheApiIsReleasedOnceWhenItsLastUserGoes) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{4, 0x0004, 0}, {0x10000005, 0x0003, 0}};
    base_.AddRef();  // monitoring holds one
    {
        auto status = std::make_unique<CTwApiChannel>(base_, 1, "Desk", 4, 4);
        auto command = std::make_unique<CTwApiEx>(base_, 1, "Desk", kCommandChannel);
        EXPECT_EQ(base_.reference_count(), 3u);
        status.reset();
        command.reset();
    }
    EXPECT_EQ(script_->release_calls, 0) << "monitoring still holds the API";
    EXPECT_NE(base_.module(), platform::kNullHandle);
    base_.Release();
    base_.Destroy();
    EXPECT_EQ(script_->release_calls, 1);
    EXPECT_EQ(base_.module(), platform::kNullHandle);
    EXPECT_FALSE(base_.enabled());
    // A second Release at zero leaves the count at 0 instead of wrapping.
    base_.Release();  // never below 0
    EXPECT_EQ(base_.reference_count(), 0u);

    // After the release, the next channel loads and initialises the library again and fetches the
    // channel list anew rather than using the earlier cache.
    CTwApiChannel next(base_, 1, "Desk", 4, 4);
    EXPECT_TRUE(next.api_enabled()) << "the next user loads and initialises it again";
    EXPECT_EQ(script_->initialise_calls, 2);
    EXPECT_TRUE(next.IsSelected()) << "the list is fetched again after a release";
}

// Even when the script's release fails, the library is unloaded, so the next channel's load
// initialises it again.
TEST_F(LinkTest, AReleaseThatFailsStillLeavesTheNextLoadToInitialise) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->release_result = contract::TW_NOT_INITIALISED;
    { CTwApiChannel first(base_, 1, "Desk"); }
    EXPECT_EQ(script_->release_calls, 1);
    EXPECT_EQ(base_.module(), platform::kNullHandle);
    CTwApiChannel second(base_, 1, "Desk");
    EXPECT_TRUE(second.api_enabled()) << "the library loaded again is initialised again";
    EXPECT_EQ(script_->initialise_calls, 2);
}

// The script claims 16 channels but supplies one entry; only that entry is read, so the command
// channel, absent from it, is not found.
TEST_F(LinkTest, ALibraryThatClaimsMoreThanItGivesIsReadOnlyAsFarAsItGave) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    script_->channels = {{4, 0x0004, 0}};
    script_->claimed_channels = 16;
    CTwApiChannel channel(base_, 1, "Desk");
    EXPECT_EQ(channel.SelectChannel(4, 4), 1);
    EXPECT_EQ(channel.SelectChannel(0x10000005, 0), 0) << "only the entry the buffer holds is looked at";

    script_->channels = {{0x10000005, 0x0003, 0}};
    CTwApiEx command(base_, 1, "Attic", kCommandChannel);
    ASSERT_GT(command.OpenChannel(), 0);
    Reply reply;
    // A reply size claimed as negative or as 1 << 30 is refused with TW_BUFFER_TOO_SMALL and
    // leaves no reply.
    for (int claimed : {-1, 1 << 30}) {
        SCOPED_TRACE(claimed);
        script_->claimed_reply_size = claimed;
        EXPECT_EQ(command.ReceiveReply(reply), contract::TW_BUFFER_TOO_SMALL);
        EXPECT_FALSE(reply.has_value());
    }
}

TEST_F(LinkTest, TheLinkTracesLoadingSendingAndReleasing) {
    set_driver_value(kDriver, SCRIPT_API_PATH);
    auto key = platform::RegKey::create(platform::RootKey::LocalMachine, monitor::kMonitorKey);
    ASSERT_TRUE(key);
    // Tracing is switched on through the monitor key's DWORD and takes effect when
    // load_trace_switch reads it.
    ASSERT_TRUE(key->key.set_dword(monitor::kTraceSwitchValue, 1));
    ASSERT_TRUE(monitor::load_trace_switch());
    script_->channels = {{0x10000005, 0x0003, 0}};
    script_->reply = "ii:01;";
    int handle = 0;
    {
        CTwApiEx channel(base_, 1, "Desk", kCommandChannel);
        handle = channel.OpenChannel();
        Reply reply;
        EXPECT_EQ(channel.InkInformation(reply), 6);
    }
    // The monitor loaded the module the test holds: the same handle.
    const std::string loaded = std::to_string(static_cast<int>(module_));
    (void)platform::RegKey::root(platform::RootKey::LocalMachine).delete_tree(monitor::kMonitorKey);
    // Deleting the key and reloading switches tracing off again before the file is read.
    monitor::load_trace_switch();

    auto file = platform::to_host_path(monitor::kTraceFile);
    ASSERT_TRUE(file);
    std::ifstream in(*file, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // Only newline-terminated lines are taken, and the first 12 characters of each are skipped;
    // the rest, with its newline, is compared.
    for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(all.substr(start + 12, end + 1 - start - 12));
    const std::vector<std::string> expected = {
        "\n", "---\n", "CTwApiBase::Initialize\n",
        std::string("  TWAPIFile : ") + SCRIPT_API_PATH + "\n",
        "  TWAPILoad : " + loaded + "\n",
        "  Before:TWInitialize()\n",
        "  After:TWInitialize(), m_bEnable : 1\n",
        "m_hChannel : " + std::to_string(handle) + "\n",
        "TWSend : before\n",
        "TWSend : after\n",
        "Before:TWRelease()\n",
        "After:TWRelease()\n",
    };
    EXPECT_EQ(lines, expected);
}

// The fixture's base_ is not used here, so the driver name is set on the shared instance as well.
TEST_F(LinkTest, ThePrinterIsLocalWhenItsCommandChannelIsOfferedWithoutTheNetworkBit) {
    // The probe goes through the process's one CTwApiBase, as the monitor's does.
    set_driver_value(kDriver, SCRIPT_API_PATH);
    CTwApiBase::instance().set_driver_name(kDriver);
    struct Case {
        std::vector<contract::ChannelInfo> table;
        const char* printer;
        bool local;
        const char* asked;
    };
    // Mode 0x0003 and even 0x0000 mean local, 0x8003 means not local, and a table without the
    // command channel gives false; an empty printer name makes the probe list channels by the port
    // name instead.
    const Case cases[] = {
        {{{0x10000005, 0x0003, 0}}, "Desk", true, "list Desk"},
        {{{0x10000005, 0x8003, 0}}, "Desk", false, "list Desk"},
        {{{0x10000005, 0x0000, 0}}, "Desk", true, "list Desk"},
        {{{4, 0x0004, 0}}, "Desk", false, "list Desk"},
        {{{0x10000005, 0x0003, 0}}, "", true, "list \\\\ATTIC\\Desk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        script_->channels = c.table;
        script_->calls.clear();
        monitor::StatusModelConfig config;
        config.printer_name = c.printer;
        config.port_name = "\\\\ATTIC\\Desk";
        EXPECT_EQ(monitor::CStatusInfo(config).PrinterIsLocal(), c.local);
        // Each probe makes one fetch, which is two list calls with the same name: one for the
        // size, one for the whole list.
        EXPECT_EQ(calls_starting("list"), (std::vector<std::string>{c.asked, c.asked})) << "one fetch, by size then whole";
    }
    // The probe's temporary channel was the instance's only user, so the library is unloaded again
    // after each probe.
    EXPECT_EQ(CTwApiBase::instance().module(), platform::kNullHandle) << "the probe's channel was its only user";
}

}  // namespace
