// The ink-order prompt and the driver texts: settings read from the driver's
// keys, levels in the printer's settings key, the ink-order program's stand-in
// started with its command line and data file (read back from its record in
// the machine root), and kvset32's stand-in found in the system folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "monitor/api/driver_settings.h"
#include "monitor/api/ink_order.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/system/registry.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::RootKey;

// The driver's key and its IO_URL key sit under LocalMachine and hold DepExe, InkTankType,
// EnablePopup and BorderLine.
constexpr const char* kDriverKey = "Software\\KAVRO\\VNT3\\Driver\\Kestrel Driver";
constexpr const char* kIoKey = "Software\\KAVRO\\Kestrel Driver IO_URL";
// Printer entry 0 under the current user, where the ink levels are kept.
constexpr const char* kSettings = "software\\KAVRO\\VNT3\\VNTData\\KVLTarget\\P0000000000000000";

// Symlinks a built program into the platform's system folder under `name`, creating the folder
// first because a fresh root lacks it. create_symlink throws if the name is already taken, so each
// root can link a name only once.
void link_into_system_folder(const char* target, const char* name) {
    auto system = platform::system_directory_host_path();
    ASSERT_TRUE(system);
    fs::create_directories(*system);
    fs::create_symlink(target, *system / name);
}

// A status record whose ink values are `levels` in order, with iq_count set to how many there are;
// the rest of the record stays zeroed. The list must fit in iq.
monitor::StatusRecord record(std::vector<std::uint8_t> levels) {
    monitor::StatusRecord r{};
    r.iq_count = static_cast<std::uint8_t>(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) r.iq[i] = levels[i];
    return r;
}

// The printer the checks are made for; its four names appear on the program's command line as /P,
// /D, /M and /O.
monitor::CTargetPrinter target() {
    monitor::CTargetPrinter t;
    t.printer_name = "Desk";
    t.driver_name = "Kestrel Driver";
    t.port_name = "SIM7:";
    t.model_id = "K800";
    t.state = 1;
    return t;
}

class InkOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        link_into_system_folder(INK_ORDER_PROGRAM, "kvinkord");
        set_string(kDriverKey, "DepExe", "KVINKORD.EXE");
        set_string(std::string(kDriverKey) + "\\InkOrder", "InkTankType", "4");
        auto io = RegKey::create(RootKey::LocalMachine, kIoKey);
        ASSERT_TRUE(io);
        ASSERT_TRUE(io->key.set_dword("EnablePopup", 1));
    }
    void set_string(const std::string& path, const char* name, const std::string& value) {
        auto key = RegKey::create(RootKey::LocalMachine, path);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_string(name, value));
    }
    void set_level(const char* name, std::uint32_t value) {
        auto key = RegKey::create(RootKey::CurrentUser, kSettings);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_dword(name, value));
    }
    // Returns nullopt when either the settings key or the value is absent, which tells a missing
    // level apart from 0.
    std::optional<std::uint32_t> level(const char* name) {
        auto key = RegKey::open(RootKey::CurrentUser, kSettings);
        if (!key) return std::nullopt;
        auto v = key->query_dword(name);
        return v ? std::optional<std::uint32_t>(*v) : std::nullopt;
    }
    // The program's records once `count` of them are complete.
    std::vector<std::vector<std::string>> records(std::size_t count) {
        const fs::path log = root_.path() / "ink_order_calls.log";
        std::vector<std::vector<std::string>> out;
        for (int tries = 0; tries < 2000; ++tries) {
            out.clear();
            std::ifstream in(log);
            std::vector<std::string> current;
            for (std::string line; std::getline(in, line);) {
                if (line == "end") {
                    out.push_back(current);
                    current.clear();
                } else {
                    current.push_back(line);
                }
            }
            if (out.size() >= count) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    twtest::TempMachineRoot root_;
};

// A value counts only when a comma follows it: "30,15,5,3," gives 3 as the fourth value,
// "30,15,5,3" leaves it 0, and a lone "40" sets all four to 0 rather than leaving the -1 they
// start with.
TEST(InkOrderSettingsTest, BorderLineAsATable) {
    struct Case {
        const char* text;
        int t20, t10, t05, t00;
    } cases[] = {
        {"20,10,5,0", 20, 10, 5, 0},
        {"30,15,5,3,", 30, 15, 5, 3},
        {"30,15,5,3", 30, 15, 5, 0},
        {"40", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int a = -1, b = -1, d = -1, e = -1;
        monitor::ParseBorderLine(c.text, a, b, d, e);
        EXPECT_EQ(a, c.t20) << c.text;
        EXPECT_EQ(b, c.t10) << c.text;
        EXPECT_EQ(d, c.t05) << c.text;
        EXPECT_EQ(e, c.t00) << c.text;
    }
}

TEST_F(InkOrderTest, ChecksAsATable) {
    // Each case: thresholds, stored levels, the record's ink values, and the
    // program's expected /T, /C and /L, or no start.
    struct Case {
        // /L is the record's ink values as two hex digits each, so 29, 80, 90, 70 give "1D505A46".
        // /C is the returned ink, 1 for black and 2 for colour, and when both are low the lower
        // one, colour at 8, is chosen. Black at exactly t20 (30) is a reset rather than a prompt,
        // and a stored level of 100 starts nothing for black at 5.
        const char* what;
        const char* border;
        std::uint32_t black_level, colour_level;
        std::vector<std::uint8_t> inks;
        const char* when;  // null: not started
        int ink;
        const char* levels;
    } cases[] = {
        {"black below its level 30", "30,15,5,0", 30, 30, {29, 80, 90, 70}, "AUTO20", 1, "1D505A46"},
        {"colour empty", "20,10,5,0", 20, 20, {40, 0, 60, 60}, "AUTO00", 2, "28003C3C"},
        {"both low: the lower one", "20,10,5,0", 20, 20, {12, 8, 50, 50}, "AUTO20", 2, "0C083232"},
        {"at t20: reset instead", "30,15,5,0", 30, 30, {30, 80, 90, 70}, nullptr, 0, nullptr},
        {"level 100 waits for empty", "20,10,5,0", 100, 100, {5, 50, 50, 50}, nullptr, 0, nullptr},
    };
    // Counts launches so far. The log keeps growing across cases in one root, so each launch waits
    // for one more complete record and checks the newest.
    std::size_t started = 0;
    for (const auto& c : cases) {
        set_string(kIoKey, "BorderLine", c.border);
        set_level("InkOrderLevelBlack", c.black_level);
        set_level("InkOrderLevelColor", c.colour_level);
        auto settings = monitor::InkOrderSettings::Load("Kestrel Driver");
        const int ink = settings.Check(kSettings, record(c.inks), target());
        EXPECT_EQ(ink, c.ink) << c.what;
        if (!c.when) continue;
        auto all = records(++started);
        ASSERT_EQ(all.size(), started) << c.what;
        const auto& got = all.back();
        ASSERT_FALSE(got.empty());
        // The command line starts with DepExe's program name and /A, then /T and the names from
        // target(); /F names the data file whose /L and /C lines are checked next.
        EXPECT_EQ(got[0].rfind(std::string("command: KVINKORD.EXE /A /T \"") + c.when +
                                   "\" /P \"Desk\" /D \"Kestrel Driver\" /M \"K800\" /O \"SIM7:\" /F \"",
                               0),
                  0u)
            << got[0];
        EXPECT_NE(std::find(got.begin(), got.end(), std::string("data: /L \"") + c.levels + "\""), got.end()) << c.what;
        EXPECT_NE(std::find(got.begin(), got.end(), "data: /C \"" + std::to_string(c.ink) + "\""), got.end()) << c.what;
    }
    EXPECT_EQ(level("InkOrderLevelBlack"), 100u);  // the last case left it alone
}

// Black at 30 equals t20, so no program starts, the result is 0, and the stored level of 15 is set
// back to 30.
TEST_F(InkOrderTest, ResetAtTwentyRestoresTheLevel) {
    set_string(kIoKey, "BorderLine", "30,15,5,0");
    set_level("InkOrderLevelBlack", 15);
    auto settings = monitor::InkOrderSettings::Load("Kestrel Driver");
    EXPECT_EQ(settings.Check(kSettings, record({30, 90}), target()), 0);
    EXPECT_EQ(level("InkOrderLevelBlack"), 30u);
}

// InkTankType "S6" gives six level names. Each absent one is written as 20, the existing M keeps
// 7, and names outside that set, such as DY and Black, are not created.
TEST_F(InkOrderTest, StartOfWindowWritesOnlyAbsentLevels) {
    set_string(std::string(kDriverKey) + "\\InkOrder", "InkTankType", "S6");
    set_level("InkOrderLevelM", 7);
    auto settings = monitor::InkOrderSettings::Load("Kestrel Driver");
    settings.ResetLevel(kSettings, 0);
    for (const char* name : {"InkOrderLevelB", "InkOrderLevelC", "InkOrderLevelY", "InkOrderLevelLC", "InkOrderLevelLM"})
        EXPECT_EQ(level(name), 20u) << name;
    EXPECT_EQ(level("InkOrderLevelM"), 7u);
    EXPECT_FALSE(level("InkOrderLevelDY"));
    EXPECT_FALSE(level("InkOrderLevelBlack"));
}

// An empty InkTankType turns the feature off: a level reads back as -1, and Check returns 0 even
// with empty inks. With the tank type restored but DepExe empty, Launch has no program to run and
// returns false.
TEST_F(InkOrderTest, MissingTankTypeOrProgramStartsNothing) {
    set_string(std::string(kDriverKey) + "\\InkOrder", "InkTankType", "");
    auto off = monitor::InkOrderSettings::Load("Kestrel Driver");
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(off.ReadLevel(kSettings, 1), -1);
    EXPECT_EQ(off.Check(kSettings, record({0, 0}), target()), 0);
    set_string(std::string(kDriverKey) + "\\InkOrder", "InkTankType", "4");
    set_string(kDriverKey, "DepExe", "");
    auto no_program = monitor::InkOrderSettings::Load("Kestrel Driver");
    EXPECT_FALSE(no_program.Launch(record({0, 0}), 1, 0, target()));
}

// A printer name with quotes, doubled backslashes and a trailing backslash must reach the program
// intact as one argument, with /D as the very next one.
TEST_F(InkOrderTest, QuotesInNamesDoNotSplitTheCommandLine) {
    auto settings = monitor::InkOrderSettings::Load("Kestrel Driver");
    auto t = target();
    t.printer_name = "Desk \"A\" \\\\ end\\";
    ASSERT_TRUE(settings.Launch(record({10, 10}), 1, 20, t));
    auto all = records(1);
    ASSERT_EQ(all.size(), 1u);
    const auto& got = all[0];
    auto p = std::find(got.begin(), got.end(), "arg: /P");
    ASSERT_NE(p, got.end());
    ASSERT_NE(p + 1, got.end());
    EXPECT_EQ(*(p + 1), "arg: " + t.printer_name);
    EXPECT_EQ(*(p + 2), "arg: /D");
}

TEST(DriverSettingsTest, TextsWithAndWithoutTheLibrary) {
    twtest::TempMachineRoot root;
    {
        // Made before kvset32.so is linked in, so it finds no library and every text is empty; the
        // second object, made after the link, does find it.
        monitor::CDriverSettings none;
        EXPECT_FALSE(none.available());
        EXPECT_EQ(none.DriverText(kvset::kItemHelpFile, 0, "Desk", "SIM7:"), "");
    }
    link_into_system_folder(KVSET32_PATH, "kvset32.so");
    monitor::CDriverSettings settings;
    ASSERT_TRUE(settings.available());
    // Unknown values such as paper size 9 and unknown items such as 7 give an empty text, as does
    // an empty printer name.
    struct Case {
        std::uint32_t item, value;
        const char* text;
    } cases[] = {
        {kvset::kItemHelpFile, 0, "C:\\KAVRO\\K800\\K800.HLP"},
        {kvset::kItemMediaType, 2, "Photo Paper"},
        {kvset::kItemPaperSize, 3, "A4"},
        {kvset::kItemPaperSize, 9, ""},
        {7, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(settings.DriverText(c.item, c.value, "Desk", "SIM7:"), c.text) << c.item;
    EXPECT_EQ(settings.DriverText(kvset::kItemHelpFile, 0, "", "SIM7:"), "");  // the library refuses to open
}

}  // namespace
