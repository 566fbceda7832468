// The companion program as a driver would start it: a machine root with the
// sample model installed, a simulated printer behind the driver's port, and
// twcompanion loading the monitor library by its Windows name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/lptprov/lpt_config.h"
#include "outside/model_install/model_install.h"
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

}  // namespace
