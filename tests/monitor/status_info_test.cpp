// What a status object says beyond its row: how to troubleshoot the state
// (profile file, HTML pages, the model's utility library, built-in guides)
// and its texts from the model's resource library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "monitor/status/message_text.h"
#include "monitor/status/status_info.h"
#include "platform/machine/paths.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "tests/support/test_root.h"

namespace {

using monitor::TroubleType;

constexpr const char* kDriver = "Kestrel Driver";
// The profile path as the code under test sees it. SetUp maps the same folder onto a host
// directory, so the file that write_profile makes is the one read here.
constexpr const char* kProfile = "C:\\KAVRO\\MODEL.INI";

// Chooses what set_utility links as KVUTIL.so: nothing, the library at UTIL_FULL_PATH, or the one
// at UTIL_WINDOW_PATH.
enum class Utility { None, Full, WindowOnly };

class StatusInfoTest : public ::testing::Test {
protected:
    // The folder is created first so that the profile, pages and link written later have somewhere
    // to go. Each ASSERT stops the test at the step that failed.
    void SetUp() override {
        auto folder = platform::to_host_path("C:\\KAVRO");
        ASSERT_TRUE(folder);
        folder_ = *folder;
        std::filesystem::create_directories(folder_);
        // Gives the driver's key an InstallPath of the same folder that holds the profile, pages
        // and utility library.
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine,
                                            std::string("Software\\KAVRO\\VNT3\\Driver\\") + kDriver);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_string("InstallPath", "C:\\KAVRO"));
        // Loads the resource library whose path is fixed at build time, and prints the error's
        // description if loading fails. TearDown frees it.
        auto resources = platform::load_library(MONTEST_RES_PATH);
        ASSERT_TRUE(resources) << resources.error().describe();
        resources_ = *resources;
    }
    void TearDown() override {
        // `resources_` is compared with kNullHandle because a failed ASSERT in SetUp can leave it
        // unset. The variable is then removed so one test's scripted answer does not reach the
        // next.
        if (resources_ != platform::kNullHandle) (void)platform::free_library(resources_);
        ::unsetenv("TWTEST_UT_SUPPORT");
    }

    // `trunc` rewrites the whole profile on each call, so TSS values from one case never survive
    // into the next. A `tss` of -1 leaves both TSS keys out, while the two TSF pages and UTILITY
    // are always written.
    void write_profile(int tss) {
        std::ofstream ini(folder_ / "MODEL.INI", std::ios::trunc);
        ini << "[Kestrel 800]\r\nDRVNAME=Kestrel Driver Display\r\n"
            << "[English]\r\nUTILITY=KVUTIL.DLL\r\nTSF001=trouble1.htm\r\nTSF002=trouble2.htm\r\n";
        if (tss >= 0) ini << "TSS001=" << tss << "\r\nTSS002=" << tss << "\r\n";
    }
    // Creates or deletes both pages together. Removing a file that is already absent is not an
    // error for std::filesystem::remove.
    void set_pages(bool present) {
        for (const char* name : {"trouble1.htm", "trouble2.htm"}) {
            if (present) std::ofstream(folder_ / name) << "<html></html>";
            else std::filesystem::remove(folder_ / name);
        }
    }
    // Creation must succeed. Deletion ignores its result, because the key may already be gone from
    // an earlier case.
    void set_html_class(bool present) {
        auto machine = platform::RegKey::root(platform::RootKey::LocalMachine);
        if (present) ASSERT_TRUE(platform::RegKey::create(platform::RootKey::LocalMachine, monitor::kHtmlClassKey));
        else (void)machine.delete_tree(monitor::kHtmlClassKey);
    }
    // The old link is removed first because create_symlink fails when the target name already
    // exists. Utility::None therefore leaves no library at all.
    void set_utility(Utility utility) {
        std::filesystem::remove(folder_ / "KVUTIL.so");
        if (utility == Utility::Full) std::filesystem::create_symlink(UTIL_FULL_PATH, folder_ / "KVUTIL.so");
        if (utility == Utility::WindowOnly) std::filesystem::create_symlink(UTIL_WINDOW_PATH, folder_ / "KVUTIL.so");
    }
    // `is_local` captures the flag by value, so the config reports a fixed locality for the
    // lifetime of the info object built from it.
    monitor::StatusModelConfig config(bool local, bool setup) const {
        monitor::StatusModelConfig c;
        c.language_section = "English";
        c.model_section = "Kestrel 800";
        c.resources = resources_;
        c.driver_name = kDriver;
        c.printer_name = "Desk";
        c.setup_utility = setup;
        c.is_local = [local] { return local; };
        return c;
    }
    // Reads the whole call log that the utility library writes under the temporary root. A missing
    // file gives an empty string.
    std::string utility_log() {
        std::ifstream in(root_.path() / "utility_calls.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    twtest::TempMachineRoot root_;
    std::filesystem::path folder_;
    // Stays kNullHandle until SetUp loads the library, and TearDown checks it before freeing.
    platform::Handle resources_ = platform::kNullHandle;
};

struct TroubleCase {
    const char* what;
    int status;  // forced on the status channel; its row gives trouble no and ink slot
    int tss;     // TSS value of topics 1 and 2, -1 absent
    // `html` is whether the key at monitor::kHtmlClassKey exists. `pages` is whether the TSF files
    // exist. `utility`, `local` and `setup` feed set_utility and config. `type`, `path` and `slot`
    // are what CopyTroubleInfo must give.
    bool html;
    bool pages;
    Utility utility;
    bool local;
    const char* support;  // UtIsSupportType's answer
    bool setup;
    TroubleType type;
    const char* path;
    int slot;
};

// Each case rewrites every input, so the outcome of one case never depends on the case before it.
// Example: "HTML page" has status 3, TSS 1, the class key and the pages, and gives trouble1.htm.
// Removing only the class key, as "no HTML class" does, falls through to InkReplacementUtility.
TEST_F(StatusInfoTest, TroubleshootingIsChosenInItsOrder) {
    const TroubleCase cases[] = {
        {"TSS 0 with everything there", 3, 0, true, true, Utility::Full, true, "1", false, TroubleType::None, "", 0},
        {"TSS missing", 3, -1, true, true, Utility::Full, true, "1", false, TroubleType::None, "", 0},
        {"topic 0", 1, 1, true, true, Utility::Full, true, "1", false, TroubleType::None, "", 0},
        {"HTML page", 3, 1, true, true, Utility::Full, true, "1", false, TroubleType::HtmlPage,
         "C:\\KAVRO\\trouble1.htm", 0},
        {"no HTML class", 3, 1, false, true, Utility::Full, true, "1", false, TroubleType::InkReplacementUtility, "",
         0},
        {"no page", 3, 1, true, false, Utility::Full, true, "0", false, TroubleType::InkReplacementWindow, "", 1},
        {"only 16 bits of the answer count", 3, 1, false, false, Utility::Full, true, "0x10000", false,
         TroubleType::InkReplacementWindow, "", 1},
        {"remote", 3, 1, false, false, Utility::Full, false, "1", false, TroubleType::InkReplacementWindow, "", 1},
        {"colour slot", 4, 1, false, false, Utility::Full, false, "1", false, TroubleType::InkReplacementWindow, "",
         2},
        {"window-only utility, local: supported but no utility", 3, 1, false, false, Utility::WindowOnly, true, "0",
         false, TroubleType::BuiltInDialog, "", 0},
        {"window-only utility, remote", 3, 1, false, false, Utility::WindowOnly, false, "1", false,
         TroubleType::InkReplacementWindow, "", 1},
        {"no utility library", 3, 1, false, false, Utility::None, true, "1", false, TroubleType::BuiltInDialog, "", 0},
        {"status 19 with the setup switch", 19, 1, false, false, Utility::Full, true, "1", true,
         TroubleType::SetupUtility, "", 0},
        {"status 19 without it", 19, 1, false, false, Utility::Full, true, "1", false,
         TroubleType::InkReplacementUtility, "", 0},
        {"status 19, setup switch, remote", 19, 1, false, false, Utility::Full, false, "1", true,
         TroubleType::InkReplacementWindow, "", 0},
        {"status 19, setup switch, no setup export", 19, 1, false, false, Utility::WindowOnly, true, "1", true,
         TroubleType::BuiltInDialog, "", 0},
        {"no ink slot, no guide", 6, 1, false, true, Utility::Full, true, "1", false, TroubleType::None, "", 0},
        {"no ink slot, HTML page", 6, 1, true, true, Utility::Full, true, "1", false, TroubleType::HtmlPage,
         "C:\\KAVRO\\trouble2.htm", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_profile(c.tss);
        set_pages(c.pages);
        set_html_class(c.html);
        set_utility(c.utility);
        ::setenv("TWTEST_UT_SUPPORT", c.support, 1);
        // A fresh info object for each case, so nothing looked up for an earlier case is reused.
        monitor::CStatusInfo info(config(c.local, c.setup));
        info.SetDataFile(kProfile);
        // html_available must follow the class key as set_html_class just left it.
        EXPECT_EQ(info.html_available(), c.html);
        // Channel 4 with no reply, so the forced status alone picks the information row, and that
        // row supplies the topic and ink slot.
        auto object = info.CreateStatusObject(4, nullptr, 0, c.status, false);
        ASSERT_NE(object, nullptr);
        monitor::TroubleInfo trouble;
        EXPECT_EQ(object->CopyTroubleInfo(trouble), c.type);
        EXPECT_EQ(trouble.path, c.path);
        EXPECT_EQ(trouble.ink_slot, c.slot);
        // Only the built-in dialog carries a resource. Every other type must leave it null.
        EXPECT_EQ(trouble.resource != nullptr, c.type == TroubleType::BuiltInDialog);
    }
    // The utility was asked about the model's driver display name.
    EXPECT_NE(utility_log().find("UtIsSupportType Kestrel Driver Display 0 0\n"), std::string::npos) << utility_log();
}

// With TSS 1 and no utility library, status 3 lands on the built-in guide. That guide is a
// resource of 6 bytes in the test resource library.
TEST_F(StatusInfoTest, TheGuideIsTheResourceOfTheTopic) {
    write_profile(1);
    set_utility(Utility::None);
    monitor::CStatusInfo info(config(true, false));
    info.SetDataFile(kProfile);
    auto object = info.CreateStatusObject(4, nullptr, 0, 3, false);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->trouble().type, TroubleType::BuiltInDialog);
    EXPECT_EQ(platform::sizeof_resource(resources_, object->trouble().resource), 6u);
    // Clearing the data file on the same object makes the same status give None, so every lookup
    // hangs on the profile.
    info.SetDataFile(nullptr);
    EXPECT_EQ(info.CreateStatusObject(4, nullptr, 0, 3, false)->trouble().type, TroubleType::None)
        << "without a data file nothing is looked up";
}

// The page's existence is checked on each call rather than remembered: the same object answers ""
// and then the path once set_pages creates the files.
TEST_F(StatusInfoTest, ATroubleshootingFileMustExist) {
    write_profile(1);
    monitor::CStatusInfo info(config(true, false));
    info.SetDataFile(kProfile);
    set_pages(false);
    EXPECT_EQ(info.TroubleshootingFile(1), "");
    set_pages(true);
    EXPECT_EQ(info.TroubleshootingFile(1), "C:\\KAVRO\\trouble1.htm");
    EXPECT_EQ(info.TroubleshootingFile(3), "") << "no TSF003";
}

struct MessageCase {
    int id;
    bool loads;
    std::string text;
};

// Build_message_text puts in ink names but leaves other printf-style markers such as %d, %n and %s
// as plain text. Id 3020 must come back as exactly 1023 'L' characters. On failure `out` must keep
// its earlier value.
TEST_F(StatusInfoTest, MessagesGetTheirInkNamesAndNothingElse) {
    const MessageCase cases[] = {
        {3019, true, "Black ink is low: have a Black cartridge at hand."},
        {3021, true, "Replace the Black cartridge. %d %n %s"},
        {3024, true, "The Black and Colour cartridges are empty."},
        {3004, true, "Ready to print %s"},
        {3020, true, std::string(1023, 'L')},
        {3999, false, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::string out = "untouched";
        EXPECT_EQ(monitor::build_message_text(resources_, c.id, out), c.loads);
        EXPECT_EQ(out, c.text);
    }
    std::string out = "untouched";
    // A null library handle fails and leaves `out` untouched, just as an unknown id does.
    EXPECT_FALSE(monitor::build_message_text(platform::kNullHandle, 3019, out)) << "no resource library";
    EXPECT_EQ(out, "untouched");
}

TEST_F(StatusInfoTest, StatusObjectsLoadTheirTitleAndMessage) {
    monitor::CStatusInfo info(config(true, false));
    // ST 00, ER 05 with black at 0 and colour at 0x50 is the black-out case of status_table_test,
    // status 3. The expected message is id 3021's text from the test above.
    std::string reply = "@BDC ST\r\nST:00;ER:05;IQ:0050;\x0c";
    auto object = info.CreateStatusObject(4, reinterpret_cast<const std::uint8_t*>(reply.data()),
                                          static_cast<int>(reply.size()), 0, false);
    ASSERT_NE(object, nullptr);
    std::string title, message;
    EXPECT_TRUE(object->LoadTitle(title));
    EXPECT_EQ(title, "Black ink out");
    EXPECT_TRUE(object->BuildMessage(message));
    EXPECT_EQ(message, "Replace the Black cartridge. %d %n %s");
}

}  // namespace
