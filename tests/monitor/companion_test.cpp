// The companion program as a driver would start it: a machine root with the
// sample model installed, a simulated printer behind the driver's port, and
// twcompanion loading the monitor library by its Windows name.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outside/lptprov/lpt_config.h"
#include "outside/model_install/model_install.h"
#include "monitor/api/printing_indicator.h"
#include "monitor/api/target_printer.h"
#include "platform/automation/automation.h"
#include "platform/base/handle_table.h"
#include "platform/kernel/file_mapping.h"
#include "platform/machine/paths.h"
#include "platform/machine/profile.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using platform::RegKey;
using platform::RootKey;

constexpr const char* kSimulator = "Companion Kestrel";

struct CompanionRun {
    int exit_code;
    std::vector<std::string> lines;
};

CompanionRun companion(const std::vector<std::string>& args) {
    auto child = twtest::spawn_program(TWCOMPANION_PROGRAM, args, twtest::ErrorOutput::Merged);
    CompanionRun run{};
    for (std::string line = child.read_line(); !line.empty(); line = child.read_line()) run.lines.push_back(line);
    run.exit_code = child.wait();
    return run;
}

bool has_line_starting(const CompanionRun& run, const std::string& prefix) {
    for (const auto& line : run.lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

modelinstall::InstallPlan plan() {
    modelinstall::InstallPlan p;
    p.vigilo = VIGILO_PATH;
    p.twapi2 = TWAPI2_PATH;
    p.resource_folder = MODEL_RES_FOLDER;
    return p;
}

TEST(CompanionTest, CommandLineAndMissingLibrary) {
    twtest::TempMachineRoot root;
    CompanionRun help = companion({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(has_line_starting(help, "usage: twcompanion"));
    EXPECT_EQ(companion({}).exit_code, 2);
    EXPECT_EQ(companion({"monitor", "Desk"}).exit_code, 2);
    EXPECT_EQ(companion({"status", "Desk", "--count", "x"}).exit_code, 2);
    // Nothing installed: no Vigilo.DLL to load.
    EXPECT_EQ(companion({"status", "Desk"}).exit_code, 3);
}

class InstalledModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modelinstall::install_sample_model(plan()));
        simulator_ = std::make_unique<twtest::ChildProcess>(twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", kSimulator}));
        std::string line = simulator_->read_line();
        ASSERT_EQ(line.rfind(std::string("ready: printer ") + kSimulator, 0), 0u) << line;
        ASSERT_TRUE(platform::add_printer({.printer_name = "Desk", .port_name = "SIM9:", .driver_name = "Kestrel Driver"}));
        ASSERT_TRUE(lptprov::map_port("SIM9:", kSimulator));
        ASSERT_TRUE(lptprov::register_provider(TWP_LPT_PROVIDER_PATH));
    }
    twtest::TempMachineRoot root_;
    std::unique_ptr<twtest::ChildProcess> simulator_;
};

TEST_F(InstalledModelTest, InstallWritesWhatTheMonitorReads) {
    auto profiles = RegKey::open(RootKey::LocalMachine, "software\\KAVRO\\VNT3\\Profile");
    ASSERT_TRUE(profiles);
    EXPECT_EQ(*profiles->query_string("K800"), "C:\\KAVRO\\K800\\K800.INI");
    auto driver = RegKey::open(RootKey::LocalMachine, "Software\\KAVRO\\VNT3\\Driver\\Kestrel Driver");
    ASSERT_TRUE(driver);
    for (const char* value : {"TWAPI32", "ModelID", "InstallPath", "DepExe", "K_SRCV", "K_SENV",
                              "LocalMonitoringTimer", "NetworkMonitoringTimer"})
        EXPECT_TRUE(driver->query_string(value)) << value;
    EXPECT_TRUE(driver->open("InkOrder"));
    EXPECT_TRUE(RegKey::open(RootKey::LocalMachine, "Software\\KAVRO\\Kestrel Driver IO_URL"));
    const auto file = platform::profile::profile_path("C:\\KAVRO\\K800\\K800.INI");
    const auto languages = platform::profile::read_section(file, "Language");
    ASSERT_EQ(languages.size(), 2u);
    for (const char* section : {"ENU", "FRA"}) {
        const std::string dll = platform::profile::read_string(file, section, "ResDll");
        EXPECT_TRUE(std::filesystem::exists(*platform::to_host_path("C:\\KAVRO\\K800\\KVRES.rc"))) << dll;
    }
}

TEST_F(InstalledModelTest, MonitorsTheSimulatedPrinter) {
    CompanionRun run = companion({"monitor", "Desk", "Kestrel Driver", "SIM9:", "K800", "--count", "2", "--interval-ms", "0"});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_GE(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], "start 0");
    EXPECT_EQ(run.lines[1], "channels 0 status 0x00000004 command 0x10010003");
    EXPECT_TRUE(run.lines[2].rfind("status 1 ", 0) == 0) << run.lines[2];
    EXPECT_TRUE(run.lines[3].rfind("status 1 ", 0) == 0) << run.lines[3];
    EXPECT_EQ(run.lines[4], "end 0");
    // The status went to the printer's settings key, seeded with the model's defaults.
    auto list = RegKey::open(RootKey::CurrentUser, "software\\KAVRO\\VNT3\\VNTData\\KVLTarget");
    ASSERT_TRUE(list);
    auto entry = list->open("P0000000000000000");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry->query_string("Name"), "Desk");
    EXPECT_EQ(*entry->query_dword("ComStatus"), 1u);
    EXPECT_EQ(*entry->query_dword("SoundNotifyEnable"), 1u);
    EXPECT_TRUE(entry->open("Notify"));
}

TEST_F(InstalledModelTest, OneShotStatusAndSeeding) {
    CompanionRun run = companion({"status", "Desk"});
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_NE(run.lines[0].find(" @BDC ST"), std::string::npos) << run.lines[0];
    EXPECT_EQ(companion({"status", "Nobody"}).exit_code, 1);
    CompanionRun seed = companion({"seed", "Desk", "Kestrel Driver", "SIM9:", "K800"});
    EXPECT_EQ(seed.exit_code, 0);
    EXPECT_EQ(companion({"seed", "Desk", "Kestrel Driver", "SIM9:", ""}).exit_code, 1);
}

bool indicator_exists(const std::string& name) {
    const platform::Handle mapping = platform::open_file_mapping(name);
    if (mapping == platform::kNullHandle) return false;
    (void)platform::close_handle(mapping);
    return true;
}

// The print side of a job holds the printing indicator from before its first
// status read until its hold ends, and stores what it read for the status
// window. Marking the wrong model ("ComStatus" 3) opens no channels, and the
// mark stays: each read then forces the wrong-model status and stores nothing.
TEST_F(InstalledModelTest, PrintSideHoldsTheIndicatorAndStoresTheStatus) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* third_line;  // after "printing ..." and "start 0"
        std::uint32_t com_status;
        bool status_stored;
    } cases[] = {
        {"a job printing", {}, "channels 0 status 0x00000004 command 0x10010003", 1, true},
        {"the wrong model", {"--com-status", "3"}, "comstatus 3", 3, false},
    };
    EXPECT_EQ(monitor::printing_indicator_name("", "\\\\SERVER\\Desk"), "K_VNTS_//SERVER/Desk");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a settings key, as on a printer's first job.
        if (auto data = RegKey::open(RootKey::CurrentUser, "software\\KAVRO\\VNT3\\VNTData"))
            (void)data->delete_tree("KVLTarget");
        std::vector<std::string> args{"print", "Desk", "Kestrel Driver", "SIM9:", "K800",
                                      "--count", "2", "--interval-ms", "0", "--hold-ms", "600000"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_FALSE(indicator_exists("K_VNTS_Desk"));
        auto child = twtest::spawn_program(TWCOMPANION_PROGRAM, args, twtest::ErrorOutput::Merged);
        EXPECT_EQ(child.read_line(), "printing K_VNTS_Desk");
        EXPECT_EQ(child.read_line(), "start 0");
        EXPECT_EQ(child.read_line(), c.third_line);
        std::vector<std::string> reads{child.read_line(), child.read_line()};
        EXPECT_EQ(child.read_line(), "end 0");
        // Holding: the status window would now take the status from the registry.
        EXPECT_TRUE(indicator_exists("K_VNTS_Desk"));
        auto entry = RegKey::open(RootKey::CurrentUser, "software\\KAVRO\\VNT3\\VNTData\\KVLTarget\\P0000000000000000");
        ASSERT_TRUE(entry);
        EXPECT_EQ(*entry->query_dword("ComStatus"), c.com_status);
        EXPECT_EQ(entry->query_value("Status").ok(), c.status_stored);
        for (const auto& read : reads) EXPECT_EQ(read.rfind("status 1 ", 0), 0u) << read;
        ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
        EXPECT_EQ(child.read_line(), "printed");
        EXPECT_FALSE(indicator_exists("K_VNTS_Desk"));
        EXPECT_EQ(child.wait(), 0);
    }
}

// The message box of this process showing the failure text: its caption and
// text, after pressing OK; empty when none came.
std::pair<std::string, std::string> answer_failure_box(std::uint32_t pid) {
    namespace automation = platform::automation;
    for (int tries = 0; tries < 3000; ++tries) {
        for (const auto& w : automation::list_windows()) {
            if (w.depth != 0 || w.pid != pid || w.class_name != "#32770" || !w.visible()) continue;
            auto text = automation::find_control(w.hwnd, 0xFFFF);
            auto ok = automation::find_control(w.hwnd, 1);
            if (!text || !ok) continue;
            auto shown = automation::get_text(*text);
            if (!shown) continue;
            // The click ends the box and then the program: its answer may not come.
            automation::set_timeout_ms(500);
            (void)automation::click(*ok);
            automation::set_timeout_ms(5000);
            return {w.text, *shown};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// A driver installed without its two-way parts fails the install check: the
// status window is not opened, the failure box says why (in the resource
// library's words, else the library's own), and PrStartView returns 1 once it
// is closed.
TEST_F(InstalledModelTest, ABrokenInstallShowsItsBoxBeforeTheWindow) {
    ASSERT_TRUE(RegKey::open(RootKey::LocalMachine, "Software\\KAVRO")->delete_tree("TWProvider3"));
    {
        std::ofstream bare(*platform::to_host_path("C:\\KAVRO\\K800\\BARE.rc"));
        bare << "STRINGTABLE\nBEGIN\n 1340 \"10\"\nEND\n";
    }
    struct Case {
        const char* library;
        const char* caption;
        const char* text;
    } cases[] = {
        {"C:\\KAVRO\\K800\\KVRES.DLL", "KAVRO Vantor 3",
         "Unable to establish bi-directional communication.\nPlease reinstall your printer driver."},
        {"C:\\KAVRO\\K800\\BARE.DLL", monitor::kInstallFailureCaption, monitor::kInstallFailureText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        auto child = twtest::spawn_program(TWCOMPANION_PROGRAM, {"view", "Desk", "Kestrel Driver", "SIM9:", "K800", c.library},
                                           twtest::ErrorOutput::Merged);
        const auto [caption, text] = answer_failure_box(static_cast<std::uint32_t>(child.pid()));
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(child.wait_for_line("view 1"));
        EXPECT_EQ(child.wait(), 1);
    }
}

}  // namespace
