// Vigilo's Pr exports as a driver's companion program calls them: the library
// loaded by path (dlopen, through the platform's loader), every export looked
// up by name, against TWAPI2, the local-port provider and a simulated printer,
// or against the scripted API library where a test needs answers the
// simulator does not give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "monitor/api/pr_exports.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/modules/library.h"
#include "platform/system/global_memory.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "tests/monitor/script_api.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::RootKey;

// One printer, driver, port and model, set up in SetUp; kSimulator names both the simulated
// printer and the target that SIM7: is mapped to.
constexpr const char* kPrinter = "Desk";
constexpr const char* kDriver = "Kestrel Driver";
constexpr const char* kPort = "SIM7:";
constexpr const char* kModel = "K800";
constexpr const char* kSimulator = "Monitor Api Kestrel";
constexpr const char* kFolder = "C:\\KAVRO\\K800";
constexpr const char* kProfile = "C:\\KAVRO\\K800\\K800.INI";
constexpr const char* kDriverKey = "Software\\KAVRO\\VNT3\\Driver\\Kestrel Driver";

// Maps a Windows-style path to its place on the host, as the platform's path map gives it.
fs::path host(const std::string& windows) { return *platform::to_host_path(windows); }

// Creates any missing parent folders first, then writes the text byte for byte, with no newline
// translation.
void write_file(const std::string& windows, const std::string& text) {
    fs::path p = host(windows);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Function pointers for each Pr export, filled in by SetUp through bind; value-initialised to
// null, so TearDown can test PrMonitoringEnd before calling it.
struct Exports {
    PrSetRegDefaultValueFn* PrSetRegDefaultValue;
    PrReleaseRegistryFn* PrReleaseRegistry;
    PrMonitoringStartFn* PrMonitoringStart;
    PrGetChannelFn* PrGetChannel;
    PrGetDeviceIDFn* PrGetDeviceID;
    PrGetStatusFn* PrGetStatus;
    PrMonitoringEndFn* PrMonitoringEnd;
    PrSendPrinterDataFn* PrSendPrinterData;
    PrGetPrinterDataFn* PrGetPrinterData;
    PrReleasePrinterDataFn* PrReleasePrinterData;
    PrGetTimerValueFn* PrGetTimerValue;
    PrStartPreferenceFn* PrStartPreference;
    PrStartViewFn* PrStartView;
    PrGetPrinterStatusFn* PrGetPrinterStatus;
};

// The outputs of PrGetStatus, preset so a test sees which were written.
struct StatusOut {
    std::int32_t notify = 77, sound = 77, reply_state = 77, status = 77, sound_group = 77;
};

class MonitorApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The model's profile: language ENU points at the resource library KVTEST.DLL, and the
        // K800 section names Vigilo.dll as the monitor library and supplies SoundNotifyEnable,
        // InkNearEndB and the ITEM values that the seeding test reads back.
        write_file(kProfile,
                   "[Language]\r\nENU=9,1\r\n[ENU]\r\nResDll=KVTEST.DLL\r\n"
                   "[Install]\r\nDRVNAME=Kestrel Driver\r\n"
                   "[K800]\r\nKVWTYPE=PLAIN\r\nPrnDll=Vigilo.dll\r\nINKCOLORNUM=4\r\nSoundNotifyEnable=1\r\n"
                   "TrayIconEnable=1\r\nInkNearEndB=20\r\nITEMNUM=3\r\nITEM011=1\r\nITEM012=1\r\nITEM014=0\r\n");
        // The resource strings; string 1340 is the "4" that the timer test gets when a timer value
        // is empty.
        write_file(std::string(kFolder) + "\\KVTEST.rc", "STRINGTABLE\nBEGIN\n    1340 \"4\"\nEND\n");
        // The model's monitor library is Vigilo itself, in the install folder.
        fs::create_symlink(VIGILO_PATH, host(kFolder) / "Vigilo.so");
        // The Profile key maps the model name to its profile path.
        auto profiles = RegKey::create(RootKey::LocalMachine, "software\\KAVRO\\VNT3\\Profile");
        ASSERT_TRUE(profiles);
        ASSERT_TRUE(profiles->key.set_string(kModel, kProfile));
        ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, "Software\\KAVRO\\TWProvider3"));
        // The monitor's trace on: it shows the status numbers the monitor
        // forced, which no output carries.
        auto trace = RegKey::create(RootKey::LocalMachine, "Software\\Kavro\\VNT3");
        ASSERT_TRUE(trace);
        ASSERT_TRUE(trace->key.set_dword("log", 1));
        // TWAPI2 is the default API library; script() points the driver's TWAPI32 value elsewhere.
        use_api(TWAPI2_PATH);
        ASSERT_TRUE(platform::add_printer({.printer_name = kPrinter, .port_name = kPort, .driver_name = kDriver}));

        // Every export is looked up by name in Vigilo; a missing one fails the test through bind.
        auto module = platform::load_library(VIGILO_PATH);
        ASSERT_TRUE(module) << module.error().describe();
        vigilo_ = *module;
        bind("PrSetRegDefaultValue", api_.PrSetRegDefaultValue);
        bind("PrReleaseRegistry", api_.PrReleaseRegistry);
        bind("PrMonitoringStart", api_.PrMonitoringStart);
        bind("PrGetChannel", api_.PrGetChannel);
        bind("PrGetDeviceID", api_.PrGetDeviceID);
        bind("PrGetStatus", api_.PrGetStatus);
        bind("PrMonitoringEnd", api_.PrMonitoringEnd);
        bind("PrSendPrinterData", api_.PrSendPrinterData);
        bind("PrGetPrinterData", api_.PrGetPrinterData);
        bind("PrReleasePrinterData", api_.PrReleasePrinterData);
        bind("PrGetTimerValue", api_.PrGetTimerValue);
        bind("PrStartPreference", api_.PrStartPreference);
        bind("PrStartView", api_.PrStartView);
        bind("PrGetPrinterStatus", api_.PrGetPrinterStatus);
    }
    void TearDown() override {
        // Ends monitoring only when a start was attempted, so a reference a start took is given
        // back even when the test failed before ending it; then both libraries are unloaded.
        if (api_.PrMonitoringEnd && started_) (void)api_.PrMonitoringEnd();
        if (vigilo_ != platform::kNullHandle) (void)platform::free_library(vigilo_);
        if (script_ != platform::kNullHandle) (void)platform::free_library(script_);
    }

    template <class F>
    void bind(const char* name, F*& slot) {
        // get_proc_as looks the name up in Vigilo and casts it to the export's function type F.
        auto f = platform::get_proc_as<F>(vigilo_, name);
        ASSERT_TRUE(f) << name;
        slot = *f;
    }

    void use_api(const std::string& library) {
        auto key = RegKey::create(RootKey::LocalMachine, kDriverKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_string("TWAPI32", library));
    }
    void set_driver_value(const char* name, const std::string& value) {
        auto key = RegKey::create(RootKey::LocalMachine, kDriverKey);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_string(name, value));
    }

    // The scripted API library instead of TWAPI2, with these channels.
    scriptapi::Control& script(std::vector<contract::ChannelInfo> channels) {
        // Points the driver at the scripted library and loads it here too, so the test holds the
        // Control that records the calls and counts; reset clears whatever earlier use left in it.
        use_api(SCRIPT_API_PATH);
        auto module = platform::load_library(SCRIPT_API_PATH);
        EXPECT_TRUE(module);
        script_ = *module;
        auto control = platform::get_proc_as<scriptapi::ControlFunction>(script_, scriptapi::kControlExport);
        EXPECT_TRUE(control);
        scriptapi::Control& c = *(*control)();
        c.reset();
        c.channels = std::move(channels);
        return c;
    }

    void start_simulator() {
        // Spawns the simulator and waits for its ready line, which must start with "ready:
        // printer" and the simulator's name; rfind at position 0 is a prefix test.
        simulator_ = std::make_unique<twtest::ChildProcess>(twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", kSimulator}));
        std::string line = simulator_->read_line();
        ASSERT_EQ(line.rfind(std::string("ready: printer ") + kSimulator, 0), 0u) << line;
        // SIM7: is tied to the simulator and the local-port provider registered, so the test
        // printer's port leads to the simulated printer.
        ASSERT_TRUE(lptprov::map_port(kPort, kSimulator));
        ASSERT_TRUE(lptprov::register_provider(TWP_LPT_PROVIDER_PATH));
    }
    void set_printer(const std::string& assignment) {
        // Changes the simulated printer's state over a fresh control connection, one "name=value"
        // assignment at a time, such as "printing=1" or "st=99".
        auto control = twsim::SimulatorConnection::connect(kSimulator);
        ASSERT_TRUE(control) << control.error().describe();
        ASSERT_TRUE((*control)->set({assignment}));
    }

    int start(const void* job_info = nullptr) {
        // started_ is set before the call, so TearDown ends monitoring even when the start fails.
        started_ = true;
        return api_.PrMonitoringStart(0, kPrinter, kDriver, kPort, kModel, kProfile, "", job_info);
    }
    int query_status(char** out) { return api_.PrGetPrinterStatus(kPrinter, out); }
    int status(int printing, StatusOut& out) {
        return api_.PrGetStatus(printing, &out.notify, &out.sound, &out.reply_state, &out.status, &out.sound_group);
    }

    // The status number the status model last worked with, from the trace.
    int last_status_number() {
        // Reads the trace that the log value turned on; the latest number follows the last
        // "StatusNo : " (11 characters), and -100, which no test expects, means none was traced.
        std::ifstream in(host("C:\\ORBIT.LOG"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto at = text.rfind("StatusNo : ");
        return at == std::string::npos ? -100 : std::atoi(text.c_str() + at + 11);
    }

    // The printer's settings key, by its "Name".
    std::optional<RegKey> settings() {
        // Walks the KVLTarget subkeys in order and returns the first whose Name is the test
        // printer; nullopt when the list key is missing or the enumeration runs out first.
        auto list = RegKey::open(RootKey::CurrentUser, "software\\KAVRO\\VNT3\\VNTData\\KVLTarget");
        if (!list) return std::nullopt;
        for (std::uint32_t i = 0;; ++i) {
            auto sub = list->enum_key(i);
            if (!sub) return std::nullopt;
            auto entry = list->open(*sub);
            if (entry && entry->query_string("Name") && *entry->query_string("Name") == kPrinter) return std::move(*entry);
        }
    }

    twtest::TempMachineRoot root_;
    std::unique_ptr<twtest::ChildProcess> simulator_;
    platform::Handle vigilo_ = platform::kNullHandle;
    platform::Handle script_ = platform::kNullHandle;
    Exports api_{};
    bool started_ = false;
};

TEST_F(MonitorApiTest, StartSeedsTheSettingsKeyThroughTheModelsMonitorLibrary) {
    start_simulator();
    // SoundNotifyEnable=1, InkNearEndB=20, ITEM011=1 and ITEM014=0 come from the profile written
    // in SetUp; Notify holds the ITEM numbers without their prefix.
    ASSERT_EQ(start(), 0);
    auto key = settings();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key->query_dword("Setting"), 0u);
    EXPECT_EQ(*key->query_dword("Timer"), 10u);
    EXPECT_EQ(*key->query_dword("SoundNotifyEnable"), 1u);
    EXPECT_EQ(*key->query_dword("InkNearEndB"), 20u);
    auto notify = key->open("Notify");
    ASSERT_TRUE(notify);
    EXPECT_EQ(*notify->query_dword("011"), 1u);
    EXPECT_EQ(*notify->query_dword("014"), 0u);
}

TEST_F(MonitorApiTest, InvalidNamesAndStandAloneExports) {
    // PrReleaseRegistry answers 0 for a full set of names, and 1 when the driver is empty or the
    // port is null.
    EXPECT_EQ(api_.PrReleaseRegistry(kPrinter, kDriver, kPort, kModel), 0);
    EXPECT_EQ(api_.PrReleaseRegistry(kPrinter, "", kPort, kModel), 1);
    EXPECT_EQ(api_.PrReleaseRegistry(kPrinter, kDriver, nullptr, kModel), 1);
    EXPECT_EQ(api_.PrSetRegDefaultValue("", kDriver, kPort, kModel, kProfile), 1);
    EXPECT_EQ(api_.PrSetRegDefaultValue(kPrinter, kDriver, kPort, kModel, ""), 0);  // profile from the registry
    // Data exports need a monitoring context.
    void* data = reinterpret_cast<void*>(1);
    std::int32_t size = 5;
    // Without a started monitor, send and get answer 1 and leave the caller's pointer alone, while
    // release still answers 0 and sets it to null.
    EXPECT_EQ(api_.PrSendPrinterData("x", &size, &data), 1);
    EXPECT_EQ(api_.PrGetPrinterData("x", &size, &data), 1);
    EXPECT_EQ(data, reinterpret_cast<void*>(1));
    EXPECT_EQ(api_.PrReleasePrinterData(&data), 0);
    EXPECT_EQ(data, nullptr);
}

TEST_F(MonitorApiTest, StatusOfTheSimulatedPrinterIsStored) {
    start_simulator();
    ASSERT_EQ(start(), 0);
    // The simulator offers channel 4 for status and 0x10010003 for commands, and PrGetChannel
    // reports both.
    std::uint32_t status_channel = 0, command_channel = 0;
    ASSERT_EQ(api_.PrGetChannel(&status_channel, &command_channel), 0);
    EXPECT_EQ(status_channel, 4u);
    EXPECT_EQ(command_channel, 0x10010003u);
    StatusOut out;
    // The stored reply begins with "@BDC ST" in the Status value, beside the Channel used and
    // ComStatus 1; reply_state is 1 here and becomes 2 once the simulator says it is printing.
    ASSERT_EQ(status(0, out), 1);
    EXPECT_EQ(out.reply_state, 1);
    EXPECT_GT(out.status, 0);
    EXPECT_NE(out.sound_group, 77);
    auto key = settings();
    ASSERT_TRUE(key);
    auto raw = key->query_value("Status");
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->data.begin(), raw->data.begin() + 7), "@BDC ST");
    EXPECT_EQ(*key->query_dword("Channel"), 4u);
    EXPECT_EQ(*key->query_dword("ComStatus"), 1u);

    set_printer("printing=1");
    ASSERT_EQ(status(0, out), 1);
    EXPECT_EQ(out.reply_state, 2);  // the record says printing

    // A second PrGetChannel closes the first channels before opening again.
    ASSERT_EQ(api_.PrGetChannel(&status_channel, &command_channel), 0);
    ASSERT_EQ(status(0, out), 1);
    // The test ends monitoring itself and clears started_, so TearDown does not end it a second
    // time.
    EXPECT_EQ(api_.PrMonitoringEnd(), 0);
    started_ = false;
}

TEST_F(MonitorApiTest, StatusThatDecodesAsACommunicationErrorIsNotStored) {
    start_simulator();
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(api_.PrGetChannel(nullptr, nullptr), 0);
    set_printer("st=99");
    struct Case {
        int printing;
        std::uint32_t com_status;
        int sound_group;
    } cases[] = {{0, 0, 11}, {1, 4, 14}};
    // ComStatus, sound group and traced number follow printing: idle gives 0, 11 and 21, printing
    // gives 4, 14 and 22; no Status value is stored either way.
    for (const auto& c : cases) {
        StatusOut out;
        ASSERT_EQ(status(c.printing, out), 1) << c.printing;
        auto key = settings();
        ASSERT_TRUE(key);
        EXPECT_FALSE(key->query_value("Status")) << c.printing;
        EXPECT_EQ(*key->query_dword("ComStatus"), c.com_status) << c.printing;
        EXPECT_EQ(out.sound_group, c.sound_group) << c.printing;
        EXPECT_EQ(out.status, 0);  // the forced number is not handed out
        EXPECT_EQ(last_status_number(), c.printing ? 22 : 21);
    }
}

TEST_F(MonitorApiTest, StatusBeforeChannelsIsForcedAndWritesNothing) {
    start_simulator();
    ASSERT_EQ(start(), 0);
    struct Case {
        const char* what;
        std::optional<std::uint32_t> com_status;
        int printing;
        int forced;
    } cases[] = {
        {"no ComStatus, idle", std::nullopt, 0, 21},
        {"no ComStatus, printing", std::nullopt, 1, 22},
        {"ComStatus 3", 3u, 0, 16},
        {"ComStatus 3, printing", 3u, 1, 16},
        {"ComStatus 1, printing", 1u, 2, 22},
    };
    // Each case sets or removes ComStatus before the call; the traced number is 16 whenever
    // ComStatus is 3, otherwise 21 for printing 0 and 22 for any nonzero printing, and ComStatus
    // is left as the case set it.
    for (const auto& c : cases) {
        auto key = settings();
        ASSERT_TRUE(key);
        if (c.com_status) ASSERT_TRUE(key->set_dword("ComStatus", *c.com_status));
        else (void)key->delete_value("ComStatus");
        StatusOut out;
        ASSERT_EQ(status(c.printing, out), 1) << c.what;
        EXPECT_EQ(last_status_number(), c.forced) << c.what;
        // Without a channel the reply kind is none: its default row, group 11.
        EXPECT_EQ(out.sound_group, 11) << c.what;
        EXPECT_EQ(out.status, 0) << c.what;
        EXPECT_EQ(out.reply_state, 0) << c.what;
        EXPECT_FALSE(key->query_value("Status")) << c.what;
        auto com = key->query_dword("ComStatus");
        EXPECT_EQ(static_cast<bool>(com), c.com_status.has_value()) << c.what;
        if (com) {
            EXPECT_EQ(*com, *c.com_status) << c.what;
        }
    }
}

TEST_F(MonitorApiTest, StatusWithoutContextLeavesOutputsAlone) {
    StatusOut out;
    // Without a monitoring context PrGetStatus answers 1 and writes none of the outputs, which
    // keep StatusOut's 77.
    EXPECT_EQ(status(0, out), 1);
    EXPECT_EQ(out.notify, 77);
    EXPECT_EQ(out.sound, 77);
    EXPECT_EQ(out.reply_state, 77);
    EXPECT_EQ(out.status, 77);
    EXPECT_EQ(out.sound_group, 77);
}

TEST_F(MonitorApiTest, EmptySizeAnswerGivesZeroAndKeepsTheSoundGroup) {
    // The scripted library's status size query answers 0, so PrGetStatus answers 0, zeroes four
    // outputs and leaves the sound group at its preset 77.
    auto& control = script({{4, contract::kModeStatus}, {0x10010003, 3}});
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(api_.PrGetChannel(nullptr, nullptr), 0);
    StatusOut out;
    EXPECT_EQ(status(0, out), 0);
    EXPECT_EQ(out.notify, 0);
    EXPECT_EQ(out.sound, 0);
    EXPECT_EQ(out.reply_state, 0);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.sound_group, 77);
    // The notification window reached both channels.
    int options = 0;
    for (const auto& call : control.calls) options += call.rfind("option ", 0) == 0;
    EXPECT_EQ(options, 2);
}

TEST_F(MonitorApiTest, FailedStartKeepsItsReferenceUntilEnd) {
    auto& control = script({{4, contract::kModeStatus}});
    // The driver (and so the API library) is known from an earlier call.
    ASSERT_EQ(api_.PrSetRegDefaultValue(kPrinter, kDriver, kPort, kModel, kProfile), 0);
    started_ = true;
    // An empty port makes the start answer 1, but only after it has initialised the API once.
    EXPECT_EQ(api_.PrMonitoringStart(0, kPrinter, kDriver, "", kModel, kProfile, "", nullptr), 1);
    EXPECT_EQ(control.initialise_calls, 1);
    EXPECT_EQ(control.release_calls, 0);  // the reference it took is still held
    StatusOut out;
    EXPECT_EQ(status(0, out), 1);  // and no context was made
    EXPECT_EQ(out.sound_group, 77);
    // Ending after the failed start gives that reference back: release_calls goes from 0 to 1.
    EXPECT_EQ(api_.PrMonitoringEnd(), 0);
    started_ = false;
    EXPECT_EQ(control.release_calls, 1);
}

TEST_F(MonitorApiTest, SecondChannelChoiceClosesTheFirstChannels) {
    auto& control = script({{4, contract::kModeStatus}, {0x10010003, 3}});
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(api_.PrGetChannel(nullptr, nullptr), 0);
    // Counts recorded calls that start with the prefix; the scripted library records them as text
    // such as "open 268435461".
    auto count = [&](const std::string& prefix) {
        return std::count_if(control.calls.begin(), control.calls.end(),
                             [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    };
    // With two channels, one PrGetChannel opens both; a second closes both and opens both again;
    // the end closes the last two, giving 2 and 0, then 4 and 2, then 4 closes.
    EXPECT_EQ(count("open "), 2);
    EXPECT_EQ(count("close "), 0);
    ASSERT_EQ(api_.PrGetChannel(nullptr, nullptr), 0);
    EXPECT_EQ(count("open "), 4);
    EXPECT_EQ(count("close "), 2);
    ASSERT_EQ(api_.PrMonitoringEnd(), 0);
    started_ = false;
    EXPECT_EQ(count("close "), 4);
    EXPECT_EQ(control.release_calls, 1);
}

TEST_F(MonitorApiTest, StatusAndOneShotQueriesFromSeveralThreads) {
    auto& control = script({{4, contract::kModeStatus}, {0x10000005, 1}, {0x10010003, 3}});
    // An empty ModelID matches the scripted library, which reports no device ID, so each one-shot
    // query gets past the model check.
    set_driver_value("ModelID", "");
    ASSERT_EQ(start(), 0);
    ASSERT_EQ(api_.PrGetChannel(nullptr, nullptr), 0);
    constexpr int kCalls = 40;
    std::vector<int> one_shot(2 * kCalls, 99), monitored(2 * kCalls, 99);
    // Thread a fills slots 0 to 39 and thread b fills 40 to 79, so no slot is written twice; the
    // preset 99 exposes any slot left unwritten.
    auto worker = [&](int first) {
        for (int i = first; i < first + kCalls; ++i) {
            char* out = nullptr;
            one_shot[i] = query_status(&out);
            StatusOut s;
            monitored[i] = status(0, s);
        }
    };
    std::thread a(worker, 0), b(worker, kCalls);
    a.join();
    b.join();
    for (int i = 0; i < 2 * kCalls; ++i) {
        EXPECT_EQ(one_shot[i], 0) << i;  // the scripted library's empty status
        EXPECT_EQ(monitored[i], 0) << i;
    }
    EXPECT_EQ(control.initialise_calls, 1 + 2 * kCalls);  // the monitor's own binding, then one per query
}

TEST_F(MonitorApiTest, DeviceIdSizes) {
    start_simulator();
    std::int32_t size = 0;
    char buffer[512];
    EXPECT_EQ(api_.PrGetDeviceID(buffer, &size), 1);  // no context
    ASSERT_EQ(start(), 0);
    size = 0;
    // A null buffer answers 1 and puts the needed size in size; a buffer one byte short also
    // answers 1, reports the needed size again and is left an empty string; only a large enough
    // buffer answers 0.
    EXPECT_EQ(api_.PrGetDeviceID(nullptr, &size), 1);
    const std::int32_t needed = size;
    ASSERT_GT(needed, 10);
    size = needed - 1;
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(api_.PrGetDeviceID(buffer, &size), 1);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(buffer[0], '\0');
    size = sizeof buffer;
    ASSERT_EQ(api_.PrGetDeviceID(buffer, &size), 0);
    EXPECT_EQ(size, needed);
    EXPECT_NE(std::string(buffer, static_cast<std::size_t>(needed)).find("MDL:Kestrel 800;"), std::string::npos);
}

TEST_F(MonitorApiTest, TimerValueAsATable) {
    struct Case {
        const char* what;
        std::uint16_t mode;
        const char* local;
        const char* network;
        int expected;
        int network_flag;
    } cases[] = {
        {"local value", contract::kModeStatus, "5,10", "", 5, 0},
        {"zero", contract::kModeStatus, "0", "", -1, 0},
        {"empty: string 1340", contract::kModeStatus, "", "", 4, 0},
        {"network value", contract::kModeStatus | contract::kModeNetwork, "5", "7,3", 7, 1},
        {"network, empty: three times 1340", contract::kModeStatus | contract::kModeNetwork, "", "", 12, 1},
    };
    // Each case starts a fresh scripted library that offers channel 4 in the case's mode, and it
    // ends monitoring and unloads that library before the next case.
    for (const auto& c : cases) {
        script({{4, c.mode}});
        set_driver_value("LocalMonitoringTimer", c.local);
        set_driver_value("NetworkMonitoringTimer", c.network);
        ASSERT_EQ(start(), 0) << c.what;
        std::int32_t network = -5;
        // The first number of the local value is taken ("5,10" gives 5), "0" gives -1, and an
        // empty value falls back to string 1340, "4"; with the network mode bit, the network value
        // is used ("7,3" gives 7), network is set to 1, and an empty value gives 3 times 4, 12.
        EXPECT_EQ(api_.PrGetTimerValue(4, &network), c.expected) << c.what;
        EXPECT_EQ(network, c.network_flag) << c.what;
        EXPECT_EQ(api_.PrGetTimerValue(0x10000005, &network), -1) << c.what;  // not offered
        ASSERT_EQ(api_.PrMonitoringEnd(), 0);
        started_ = false;
        (void)platform::free_library(script_);
        script_ = platform::kNullHandle;
    }
}

TEST_F(MonitorApiTest, PrintToFileJobIsNotMonitored) {
    std::vector<std::uint8_t> block(24 + 16 + 4);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(block.data() + at, &v, 4); };
    put(0, static_cast<std::uint32_t>(block.size()));
    put(4, 24);
    put(8, 16);
    put(16, 1);
    put(20, 4);
    put(24, 24 + 16 + 1);
    put(28, 3);
    put(32, 10);
    std::memcpy(block.data() + 40, "\x07" "123", 4);
    // With the word at offset 32 set to 10, the job counts as print to file: start answers 1 and
    // no settings key is made.
    EXPECT_EQ(start(block.data()), 1);
    EXPECT_FALSE(settings());  // nothing was set up for the printer
    put(32, 9);                // no job ID entry: an ordinary job
    script({{4, contract::kModeStatus}});
    // Once the word is 9 and a scripted library with a status channel is in place, the same block
    // starts normally.
    EXPECT_EQ(start(block.data()), 0);
}

TEST_F(MonitorApiTest, ViewAndPreferenceGoAsFarAsTheyCanToday) {
    // A resource library that does not load ends PrStartView before any check.
    EXPECT_EQ(api_.PrStartView(1, kPrinter, kDriver, kPort, kModel, kProfile, "C:\\NOWHERE\\NONE.DLL", 0, 0), 1);
    // An empty printer name, or an empty driver name for PrStartPreference, makes the export
    // answer 1.
    EXPECT_EQ(api_.PrStartView(1, "", kDriver, kPort, kModel, kProfile, "C:\\KAVRO\\K800\\KVTEST.DLL", 0, 0), 1);
    EXPECT_EQ(api_.PrStartPreference(kPrinter, "", kPort, kModel, kProfile, ""), 1);
}

class OneShotStatusTest : public MonitorApiTest {
protected:
    // Calls the one-shot status export for any printer name, including empty and null.
    int query(const char* printer, char** out) { return api_.PrGetPrinterStatus(printer, out); }
};

TEST_F(OneShotStatusTest, ResultsAsATable) {
    start_simulator();
    struct Case {
        const char* what;
        const char* model_id;  // the driver's "ModelID"
        const char* library;   // "TWAPI32"
        const char* printer;
        int expected;
    } cases[] = {
        {"unknown printer", "Kestrel 800", TWAPI2_PATH, "Nobody", -52},
        {"no library loads", "Kestrel 800", "C:\\NOWHERE\\TWAPI9.DLL", kPrinter, -53},
        {"a library without the API", "Kestrel 800", "C:\\KAVRO\\K800\\KVTEST.DLL", kPrinter, -54},
        {"model differs in case", "kestrel 800", TWAPI2_PATH, kPrinter, -57},
        {"model differs", "Kestrel 860", TWAPI2_PATH, kPrinter, -57},
    };
    for (const auto& c : cases) {
        // Each case sets the driver's ModelID and API library: -52 for an unknown printer, -53
        // when the library does not load, -54 when it lacks the API, and -57 when the model
        // differs, even only in case.
        set_driver_value("ModelID", c.model_id);
        use_api(c.library);
        // out starts out pointing at itself, so the check below shows that a failure writes null
        // into it.
        char* out = reinterpret_cast<char*>(&out);
        EXPECT_EQ(query(c.printer, &out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;  // no buffer on failure
    }
    char* out = nullptr;
    // Argument checks: an empty or null printer gives -50, and a null out pointer gives -51.
    EXPECT_EQ(query("", &out), -50);
    EXPECT_EQ(query(nullptr, &out), -50);
    EXPECT_EQ(query(kPrinter, nullptr), -51);
}

TEST_F(OneShotStatusTest, ReadsTheMatchingPrinter) {
    start_simulator();
    set_driver_value("ModelID", "Kestrel 800");
    char* out = nullptr;
    // A positive answer is the status length: the buffer holds that many bytes, starting "@BDC
    // ST", followed by a terminating zero, and global_free answers null when it releases it.
    const int size = query(kPrinter, &out);
    ASSERT_GT(size, 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, 7), "@BDC ST");
    EXPECT_EQ(out[size], '\0');
    EXPECT_EQ(platform::global_free(out), nullptr);
}

TEST_F(OneShotStatusTest, ChoosesTheFirstCandidateWithModeBitOne) {
    auto& control = script({{4, 2}, {0x10000005, 1}});
    set_driver_value("ModelID", "");  // the scripted library reports no device ID
    char* out = reinterpret_cast<char*>(&out);
    EXPECT_EQ(query(kPrinter, &out), 0);  // its status size query answers 0
    EXPECT_EQ(out, nullptr);
    ASSERT_FALSE(control.calls.empty());
    // Channel 4 has mode 2 and is skipped; 0x10000005 has mode 1 and is the one opened, recorded
    // in decimal as 268435461; the query initialises and releases the API once each.
    EXPECT_NE(std::find(control.calls.begin(), control.calls.end(), "open 268435461"), control.calls.end());
    EXPECT_EQ(control.initialise_calls, 1);
    EXPECT_EQ(control.release_calls, 1);

    control.channels = {{4, 2}, {0x10000003, 4}};
    // With no channel having mode bit one (modes 2 and 4), the query answers -55.
    EXPECT_EQ(query(kPrinter, &out), -55);
}

}  // namespace
