// The monitoring API's own bookkeeping, called directly: the printer settings
// keys, the language section of a model's profile, the notification switches
// and the job information block.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor/api/job_info.h"
#include "monitor/api/monitor_app.h"
#include "monitor/api/settings_key.h"
#include "monitor/api/target_printer.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/machine/version.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using monitor::ListBy;
using platform::RegKey;
using platform::RootKey;

// Turns a Windows-style path into the host path the platform layer maps it to; a path it cannot
// map is recorded as a test failure.
fs::path host(const std::string& windows) {
    auto p = platform::to_host_path(windows);
    EXPECT_TRUE(p);
    return *p;
}

// Creates the parent folders first, since a fresh root does not have them yet. Binary mode keeps
// the \r\n line ends of the profiles exactly as written.
void write_file(const std::string& windows, const std::string& text) {
    fs::path p = host(windows);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Builds the key path of list entry `index`: the list path, a backslash, "P" and the index padded
// with zeros to sixteen digits, so index 1 gives "<list>\P0000000000000001". The 64-byte buffer
// holds those 18 characters plus the terminator.
std::string entry(const char* list, int index) {
    char name[64];
    std::snprintf(name, sizeof name, "\\P%016d", index);
    return std::string(list) + name;
}

// Makes a list entry holding only a Name value, which is what the lookup and purge tests compare
// against. A failed ASSERT here returns from this helper only; the calling test goes on with the
// failure recorded.
void add_entry(const char* list, int index, const std::string& name) {
    auto key = RegKey::create(RootKey::CurrentUser, entry(list, index));
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->key.set_string("Name", name));
}

// An entry counts as present when its key opens under the current user's hive.
bool exists(const std::string& path) { return static_cast<bool>(RegKey::open(RootKey::CurrentUser, path)); }

// Every test owns a new temporary machine root for its whole run, so the lists start out absent;
// MissingListReadsAsFour relies on that.
class SettingsKeyTest : public ::testing::Test {
protected:
    twtest::TempMachineRoot root_;
};

// Indices 0 and 2 are taken, so the new entry must fill the gap at 1 rather than go after the
// highest index. Besides the Name it is seeded with Setting 0 and Timer 10, and the call returns
// 0.
TEST_F(SettingsKeyTest, NewEntryTakesTheFirstFreeIndex) {
    add_entry(monitor::kPrinterListKey, 0, "First");
    add_entry(monitor::kPrinterListKey, 2, "Third");
    std::string path;
    ASSERT_EQ(monitor::CreateTargetPrnKey("Second", ListBy::Printer, &path), 0);
    EXPECT_EQ(path, entry(monitor::kPrinterListKey, 1));
    auto key = RegKey::open(RootKey::CurrentUser, path);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key->query_string("Name"), "Second");
    EXPECT_EQ(*key->query_dword("Setting"), 0u);
    EXPECT_EQ(*key->query_dword("Timer"), 10u);
}

// Names match without regard to letter case, and each ListBy searches only its own list, so a port
// name is not found among printers and the reverse. A hit returns 0 with the entry's path; a miss
// returns 1 and leaves the path empty.
TEST_F(SettingsKeyTest, LookUpAsATable) {
    add_entry(monitor::kPrinterListKey, 0, "Desk Printer");
    add_entry(monitor::kPortListKey, 0, "LPT1:");
    struct Case {
        const char* name;
        ListBy by;
        int result;
        std::string path;
    } cases[] = {
        {"Desk Printer", ListBy::Printer, 0, entry(monitor::kPrinterListKey, 0)},
        {"DESK printer", ListBy::Printer, 0, entry(monitor::kPrinterListKey, 0)},  // letter case ignored
        {"LPT1:", ListBy::Printer, 1, ""},                                        // ports are a list of their own
        {"lpt1:", ListBy::Port, 0, entry(monitor::kPortListKey, 0)},
        {"Desk Printer", ListBy::Port, 1, ""},
        {"Other", ListBy::Printer, 1, ""},
    };
    // The path starts empty in each round, so the empty expectations show that a miss writes
    // nothing into it.
    for (const auto& c : cases) {
        std::string path;
        EXPECT_EQ(monitor::GetTargetPrnKey(c.name, c.by, &path), c.result) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
}

// With no entries added, the list key itself does not exist, and that is reported as 4, unlike the
// 1 of a name missing from an existing list.
TEST_F(SettingsKeyTest, MissingListReadsAsFour) {
    std::string path;
    EXPECT_EQ(monitor::GetTargetPrnKey("Desk", ListBy::Printer, &path), 4);
}

// A printer entry survives only with a non-empty Name that the spooler knows as a printer; "Gone"
// is removed along with its Notify subkey. Port entries are judged by the name alone: LPT2: stays
// although no printer uses it, while the nameless one goes.
TEST_F(SettingsKeyTest, PurgeDeletesDeadEntriesOnly) {
    ASSERT_TRUE(platform::add_printer({.printer_name = "Alive", .port_name = "LPT1:", .driver_name = "Kestrel"}));
    add_entry(monitor::kPrinterListKey, 0, "Alive");
    add_entry(monitor::kPrinterListKey, 1, "");       // no name
    add_entry(monitor::kPrinterListKey, 2, "Gone");   // no such printer
    // A child key under the dead entry, so the purge has to remove a whole tree and not a single
    // leaf key.
    ASSERT_TRUE(RegKey::create(RootKey::CurrentUser, entry(monitor::kPrinterListKey, 2) + "\\Notify"));
    add_entry(monitor::kPortListKey, 0, "LPT2:");
    add_entry(monitor::kPortListKey, 1, "");
    monitor::PurgeTargetPrnKeys();
    EXPECT_TRUE(exists(entry(monitor::kPrinterListKey, 0)));
    EXPECT_FALSE(exists(entry(monitor::kPrinterListKey, 1)));
    EXPECT_FALSE(exists(entry(monitor::kPrinterListKey, 2)));
    EXPECT_TRUE(exists(entry(monitor::kPortListKey, 0)));
    EXPECT_FALSE(exists(entry(monitor::kPortListKey, 1)));
}

// The model's profile in Windows form, placed on the host by write_file; kModel is both its
// section name and the model id.
constexpr const char* kProfile = "C:\\KAVRO\\K800\\K800.INI";
constexpr const char* kModel = "K800";

// write_profile wraps the given lines in the [K800] section with \r\n line ends; key_ is printer
// entry 0, where the defaults are written.
class NotifyDefaultsTest : public SettingsKeyTest {
protected:
    void write_profile(const std::string& model_lines) {
        write_file(kProfile, "[K800]\r\n" + model_lines);
    }
    std::string key_ = entry(monitor::kPrinterListKey, 0);
};

// Only values present in the model's section are copied, so InkNearEndC stays unwritten, and
// TrayIconEnable=1 still leaves TrayIconSelected at 0. ITEMNUM limits how many ITEM lines are
// taken rather than naming the highest number: with ITEMNUM=2, ITEM001 and ITEM017 become "001"
// and "017" under Notify, and ITEM018 is left out.
TEST_F(NotifyDefaultsTest, DefaultsAndLimitsAreWritten) {
    write_profile("SoundNotifyEnable=1\r\nTrayIconEnable=1\r\nInkNearEndB=20\r\nITEMNUM=2\r\nITEM001=1\r\nITEM017=0\r\n"
                  "ITEM018=1\r\n");
    ASSERT_EQ(monitor::SetRegDefaultValue(kProfile, kModel, key_), 0);
    auto key = RegKey::open(RootKey::CurrentUser, key_);
    ASSERT_TRUE(key);
    EXPECT_EQ(*key->query_dword("SoundNotifyEnable"), 1u);
    EXPECT_EQ(*key->query_dword("TrayIconSelected"), 0u);
    EXPECT_EQ(*key->query_dword("InkNearEndB"), 20u);
    EXPECT_FALSE(key->query_dword("InkNearEndC"));  // not in the profile: not written
    auto notify = key->open("Notify");
    ASSERT_TRUE(notify);
    EXPECT_EQ(*notify->query_dword("001"), 1u);
    EXPECT_EQ(*notify->query_dword("017"), 0u);
    EXPECT_FALSE(notify->query_dword("018"));  // past ITEMNUM
}

// An existing Notify key is merged into, not replaced: the user's 0 for "001" survives although
// the profile says 1, and "002", absent before, is filled in from the profile.
TEST_F(NotifyDefaultsTest, ExistingNotifyKeyKeepsTheUsersValues) {
    write_profile("ITEMNUM=2\r\nITEM001=1\r\nITEM002=1\r\n");
    auto notify = RegKey::create(RootKey::CurrentUser, key_ + "\\Notify");
    ASSERT_TRUE(notify);
    ASSERT_TRUE(notify->key.set_dword("001", 0));
    ASSERT_EQ(monitor::SetNotifyDefaults(kProfile, kModel, key_), 0);
    EXPECT_EQ(*notify->key.query_dword("001"), 0u);  // the user's choice stays
    EXPECT_EQ(*notify->key.query_dword("002"), 1u);  // a missing one is added
}

// ITEMNUM=0 stops both calls with 4 even though an ITEM001 line is there.
TEST_F(NotifyDefaultsTest, NoItemsStopsWithFour) {
    write_profile("ITEMNUM=0\r\nITEM001=1\r\n");
    EXPECT_EQ(monitor::SetNotifyDefaults(kProfile, kModel, key_), 4);
    EXPECT_EQ(monitor::SetRegDefaultValue(kProfile, kModel, key_), 4);
}

// The item number is looked up as a three-digit value name, so 5 becomes "005", and the printer
// name matches without regard to letter case. With no Notify key the call returns 1 yet still
// reports the sound flag; with the item's switch at 0, both outputs come back 0.
TEST_F(NotifyDefaultsTest, NotifyFlagsCombineSoundAndSwitch) {
    ASSERT_TRUE(RegKey::create(RootKey::CurrentUser, monitor::kPrinterListKey));
    add_entry(monitor::kPrinterListKey, 0, "Desk");
    auto key = RegKey::open(RootKey::CurrentUser, key_);
    ASSERT_TRUE(key);
    // Both outputs start at -1, so every expectation checks a value the call wrote.
    int sound = -1, notify = -1;
    ASSERT_TRUE(key->set_dword("SoundNotifyEnable", 1));
    EXPECT_EQ(monitor::GetNotifyFlags("Desk", "LPT1:", 5, &sound, &notify), 1);  // no Notify key yet
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(notify, 0);
    auto flags = RegKey::create(RootKey::CurrentUser, key_ + "\\Notify");
    ASSERT_TRUE(flags);
    ASSERT_TRUE(flags->key.set_dword("005", 1));
    ASSERT_TRUE(flags->key.set_dword("006", 0));
    EXPECT_EQ(monitor::GetNotifyFlags("desk", "LPT1:", 5, &sound, &notify), 0);
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(notify, 1);
    EXPECT_EQ(monitor::GetNotifyFlags("Desk", "LPT1:", 6, &sound, &notify), 0);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(notify, 0);
}

// Language sections: each case lists the "Language" lines, which sections'
// resource libraries exist, the user's language and the section expected.
TEST(LanguageSectionTest, ChoiceAsATable) {
    // lang is a Windows language id, with the primary language in its low 10 bits and the
    // sublanguage above. So 0x0809 is primary 9, sub 2, and it matches "9,2" (ENG). The Language
    // numbers are read as hex: "c" is 12, the primary of 0x040C, and "11" is 0x11, the primary of
    // 0x0411.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> lines;  // section, "primary,sub"
        std::vector<std::string> present;                       // sections whose ResDll exists
        unsigned lang;
        const char* expected;  // null: none
    } cases[] = {
        {"exact", {{"ENU", "9,1"}, {"ENG", "9,2"}, {"FRA", "c,1"}}, {"ENU", "ENG", "FRA"}, 0x0809, "ENG"},
        {"primary only", {{"ENU", "9,1"}, {"FRC", "c,3"}}, {"ENU", "FRC"}, 0x040C, "FRC"},
        {"English", {{"DEU", "7,1"}, {"ENU", "9,1"}}, {"DEU", "ENU"}, 0x0411, "ENU"},
        {"first line", {{"DEU", "7,1"}, {"FRA", "C,1"}}, {"DEU", "FRA"}, 0x0411, "DEU"},
        {"missing ResDll passed over", {{"JPN", "11,1"}, {"DEU", "7,1"}}, {"DEU"}, 0x0411, "DEU"},
        {"1033 retry", {{"JPN", "11,1"}, {"DEU", "7,1"}, {"ENU", "9,1"}}, {"DEU", "ENU"}, 0x0411, "ENU"},
        {"hex digits only, third field ignored", {{"KOR", " 0x12 , 1 ,7"}}, {"KOR"}, 0x0412, "KOR"},
        {"none exists", {{"JPN", "11,1"}}, {}, 0x0411, nullptr},
        {"a resource script is a library", {{"ENU", "9,1"}, {"JPN", "11,1"}}, {"JPN.rc"}, 0x0411, "JPN"},
        {"so is a shared object", {{"ENU", "9,1"}, {"JPN", "11,1"}}, {"jpn.so"}, 0x0411, "JPN"},
    };
    // Traced through the cases, an exact match wins, then a primary-only match (0x040C takes FRC,
    // sub 3), then English, then the first line. A section whose ResDll file is missing is
    // skipped, and after Japanese is skipped the choice is retried as 1033, so ENU beats the
    // first-line DEU.
    for (const auto& c : cases) {
        // A new root per case, so no file from an earlier case can make a ResDll exist.
        twtest::TempMachineRoot root;
        std::string text = "[Language]\r\n";
        for (const auto& [section, numbers] : c.lines) text += section + "=" + numbers + "\r\n";
        // Every section named under Language gets ResDll=<section>.DLL, whether or not its file is
        // created.
        for (const auto& [section, numbers] : c.lines) text += "[" + section + "]\r\nResDll=" + section + ".DLL\r\n";
        write_file(kProfile, text);
        // A name without a dot gets ".dll" appended, which differs in letter case from the .DLL in
        // the profile. Names with a dot, such as JPN.rc or jpn.so, are written as given and still
        // count as the section's library.
        for (const auto& file : c.present)
            write_file("C:\\KAVRO\\K800\\" + file + (file.find('.') == std::string::npos ? ".dll" : ""), "");
        auto chosen = monitor::SelectLanguageSection(kProfile, c.lang);
        if (c.expected) {
            ASSERT_TRUE(chosen) << c.what;
            EXPECT_EQ(*chosen, c.expected) << c.what;
        } else {
            EXPECT_FALSE(chosen) << c.what;
        }
    }
}

// CheckDriverInstall: each case breaks one of the three checks (or none) and
// says which texts the failure box shows.
TEST(CheckDriverInstallTest, ChecksAndTheFailureBoxAsATable) {
    // The three checks are the model's profile registered under kProfileKey, the two-way key the
    // KVWTYPE family needs, and the driver's key under VNT3\Driver. Passing all of them returns 1
    // with no box; each failing case returns 0 with exactly one box. SMART, in any letter case,
    // needs Software\KAVRO\TWPrinter, and TWProvider3 alone does not satisfy it.
    struct Case {
        const char* what;
        bool profile_registered;
        const char* family;
        const char* two_way_key;
        bool driver_key;
        const char* resource_script;  // null: no resource library
        int expected;
        const char* text;  // of the box; null: no box
        const char* caption;
    } cases[] = {
        {"all there", true, "PLAIN", "Software\\KAVRO\\TWProvider3", true, nullptr, 1, nullptr, nullptr},
        {"SMART wants the printer key", true, "smart", "software\\KAVRO\\TWPrinter", true, nullptr, 1, nullptr, nullptr},
        {"SMART without it", true, "SMART", "Software\\KAVRO\\TWProvider3", true, nullptr, 0,
         monitor::kInstallFailureText, monitor::kInstallFailureCaption},
        {"no profile", false, "PLAIN", "Software\\KAVRO\\TWProvider3", true, nullptr, 0,
         monitor::kInstallFailureText, monitor::kInstallFailureCaption},
        {"no driver key, texts from the library", true, "PLAIN", "Software\\KAVRO\\TWProvider3", false,
         "STRINGTABLE\nBEGIN\n 1235 \"Reinstall it.\"\n 1100 \"Kestrel\"\nEND\n", 0, "Reinstall it.", "Kestrel"},
        {"caption missing from the library", true, "PLAIN", "Software\\KAVRO\\TWProvider3", false,
         "STRINGTABLE\nBEGIN\n 1235 \"Reinstall it.\"\nEND\n", 0, "Reinstall it.", monitor::kInstallFailureCaption},
    };
    for (const auto& c : cases) {
        twtest::TempMachineRoot root;
        // KVWTYPE in the model's section decides which two-way key is required.
        write_file(kProfile, std::string("[K800]\r\nKVWTYPE=") + c.family + "\r\n");
        if (c.profile_registered) {
            auto key = RegKey::create(RootKey::LocalMachine, monitor::kProfileKey);
            ASSERT_TRUE(key);
            ASSERT_TRUE(key->key.set_string(kModel, kProfile));
        }
        ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, c.two_way_key));
        if (c.driver_key) {
            ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, "Software\\KAVRO\\VNT3\\Driver\\Kestrel"));
        }
        // The script is written as KVRES.rc but passed as KVRES.DLL, because the platform's
        // library loading takes the script in the library's place. String 1235 gives the box text
        // and 1100 its caption, and each falls back on its own, so a script without 1100 yields
        // the library's text with the built-in caption.
        std::string resources;
        if (c.resource_script) {
            write_file("C:\\KAVRO\\K800\\KVRES.rc", c.resource_script);
            resources = "C:\\KAVRO\\K800\\KVRES.DLL";
        }
        // The callback replaces the box and records each text and caption instead of showing
        // anything.
        std::vector<std::pair<std::string, std::string>> boxes;
        monitor::SetFailureBoxForTesting(
            [&](const std::string& text, const std::string& caption) { boxes.emplace_back(text, caption); });
        // Only the model id is filled in; the driver name is passed separately.
        monitor::CTargetPrinter target;
        target.model_id = kModel;
        EXPECT_EQ(monitor::CheckDriverInstall(target, "Kestrel", platform::kNullHandle,
                                              c.resource_script ? resources.c_str() : nullptr),
                  c.expected)
            << c.what;
        // Cleared before the next round, since the callback refers to this round's `boxes`, which
        // ends with the iteration.
        monitor::SetFailureBoxForTesting({});
        if (!c.text) {
            EXPECT_TRUE(boxes.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_EQ(boxes[0].first, c.text) << c.what;
        EXPECT_EQ(boxes[0].second, c.caption) << c.what;
    }
}

// A fresh root reports 1033 (0x0409). Setting UserLanguage to 1036, which is 0x040C with primary
// 0x0C, makes the selection pick FRA from "c,1".
TEST(LanguageSectionTest, UserLanguageIsTheComputersFact) {
    twtest::TempMachineRoot root;
    EXPECT_EQ(platform::get_user_default_lang_id(), 1033);
    ASSERT_TRUE(platform::set_machine_fact("UserLanguage", "1036"));
    EXPECT_EQ(platform::get_user_default_lang_id(), 1036);
    write_file(kProfile, "[Language]\r\nENU=9,1\r\nFRA=c,1\r\n[ENU]\r\nResDll=E.DLL\r\n[FRA]\r\nResDll=F.DLL\r\n");
    write_file("C:\\KAVRO\\K800\\E.DLL", "");
    write_file("C:\\KAVRO\\K800\\F.DLL", "");
    EXPECT_EQ(monitor::SelectLanguageSection(kProfile, platform::get_user_default_lang_id()), "FRA");
}

// The default polling interval from string 1340 of a module (the host
// program's at load): 2 to 60 seconds, anything else 10.
TEST(DefaultIntervalTest, StringAsATable) {
    // Each script defines one string. Only string 1340 holding a number from 2 to 60 is used, so 1
    // and 61 fall back to 10, like the text "soon" and a string under 1341.
    struct Case {
        const char* script;
        int expected;
    } cases[] = {
        {"STRINGTABLE\nBEGIN\n 1340 \"4\"\nEND\n", 4},
        {"STRINGTABLE\nBEGIN\n 1340 \"60\"\nEND\n", 60},
        {"STRINGTABLE\nBEGIN\n 1340 \"1\"\nEND\n", 10},
        {"STRINGTABLE\nBEGIN\n 1340 \"61\"\nEND\n", 10},
        {"STRINGTABLE\nBEGIN\n 1340 \"soon\"\nEND\n", 10},
        {"STRINGTABLE\nBEGIN\n 1341 \"4\"\nEND\n", 10},
    };
    for (const auto& c : cases) {
        twtest::TempMachineRoot root;
        // Written as HOSTRES.rc and loaded as HOSTRES.DLL; the new root each round keeps earlier
        // scripts out.
        write_file("C:\\HOST\\HOSTRES.rc", c.script);
        auto module = platform::load_library("C:\\HOST\\HOSTRES.DLL");
        ASSERT_TRUE(module) << c.script;
        EXPECT_EQ(monitor::DefaultInterval(*module), c.expected) << c.script;
        (void)platform::free_library(*module);
    }
    // A program without strings of its own (this test program): 10.
    EXPECT_EQ(monitor::DefaultInterval(platform::kNullHandle), 10);
}

// Job information blocks: header, one table, a data area.
std::vector<std::uint8_t> job_block(std::vector<std::array<std::uint32_t, 4>> entries, std::string data) {
    // Fields in host byte order: 0 whole size, 4 table offset (24), 8 table size (16 bytes per
    // entry), 12 left zero, 16 entry count and 20 data size. The entries follow the header, then
    // the data. With the 24-byte header the tests assume, one entry and "\x07" "123" give 24+16+4
    // = 44 bytes with data from 40, so {41, 3, 10, 0} is offset, length, type and zero pointing at
    // "123".
    std::vector<std::uint8_t> out(monitor::kJobInfoHeaderSize);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    const auto table = static_cast<std::uint32_t>(entries.size() * 16);
    for (const auto& e : entries)
        for (std::uint32_t v : e) {
            out.resize(out.size() + 4);
            put(out.size() - 4, v);
        }
    out.insert(out.end(), data.begin(), data.end());
    // The size goes in last, once the table and data are appended.
    put(0, static_cast<std::uint32_t>(out.size()));
    put(4, 24);
    put(8, table);
    put(16, static_cast<std::uint32_t>(entries.size()));
    put(20, static_cast<std::uint32_t>(data.size()));
    return out;
}

TEST(JobInfoTest, PrintToFileAsATable) {
    // The data area starts after the 24-byte header and one 16-byte entry, at 40, or at 56 after
    // two entries.
    constexpr std::uint32_t data = 24 + 16;  // the data area after one entry
    constexpr std::uint32_t data2 = 24 + 32;
    // A type-10 entry whose text follows the 0x07 mark yields 1, with its text as the job number.
    // With no mark, or with only a type 9 entry, the result is 0. With two type-10 entries, "9" at
    // 57 and "45" at 58, the last one sets the job to 45. Offset 0xFFFFFFF0 plus length 0x20 wraps
    // to 0x10 in 32 bits and is still refused.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> block;
        int result;
        std::uint32_t job;
    } cases[] = {
        {"job 123", job_block({{data + 1, 3, 10, 0}}, "\x07" "123"), 1, 123},
        {"no mark", job_block({{data + 1, 3, 10, 0}}, "x123"), 0, 0},
        {"no type 10", job_block({{data + 1, 3, 9, 0}}, "\x07" "123"), 0, 0},
        {"last type 10 wins", job_block({{data2 + 1, 1, 10, 0}, {data2 + 2, 2, 10, 0}}, "\x07" "945"), 1, 45},
        {"entry data outside", job_block({{data + 1, 300, 10, 0}}, "\x07" "123"), 0, 0},
        {"offset wraps", job_block({{0xFFFFFFF0u, 0x20, 10, 0}}, "\x07" "123"), 0, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t job = 0;
        EXPECT_EQ(monitor::IsPrintingPortFile(c.block, &job), c.result) << c.what;
        EXPECT_EQ(job, c.job) << c.what;
    }
}

// Each spoiled copy changes one field of a block that passes, so each 0 comes from that field
// alone. A count of 2 needs 32 table bytes where 16 are given, and a table offset of 0xFFFFFFF0
// plus 16 wraps to 0. The last copy is 20 bytes, shorter than the header fields at 0 to 23.
TEST(JobInfoTest, BlockThatDoesNotFitIsNoBlock) {
    auto good = job_block({{24 + 16 + 1, 3, 10, 0}}, "\x07" "123");
    std::uint32_t job = 0;
    ASSERT_EQ(monitor::IsPrintingPortFile(good, &job), 1);
    // Copies the good block and overwrites the four bytes at `at`.
    auto with = [&](std::size_t at, std::uint32_t v) {
        auto b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const std::vector<std::uint8_t> spoiled[] = {
        with(0, static_cast<std::uint32_t>(good.size() + 1)),  // claims more than there is
        with(0, 0),                                             // size 0: no block
        with(16, 2),                                            // two entries in a one-entry table
        with(20, 100),                                          // data area past the end
        with(4, 0xFFFFFFF0u),                                   // table offset wraps
        std::vector<std::uint8_t>(good.begin(), good.begin() + 20),  // not even a header
    };
    // The index in the message tells which spoiled copy was accepted.
    for (std::size_t i = 0; i < std::size(spoiled); ++i) EXPECT_EQ(monitor::IsPrintingPortFile(spoiled[i], &job), 0) << i;
}

}  // namespace
