// Disklet end to end, headless: the real program runs from drive A: of a
// test computer, and the test answers its windows by control id through the
// automation layer, putting disks into A: when the program asks for them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "fdinst/disklet_ids.h"
#include "fdinst/result_codes.h"
#include "outside/payload_builder/payload_builder.h"
#include "platform/automation/automation.h"
#include "platform/dialogs/dialog.h"
#include "platform/machine/paths.h"
#include "platform/machine/removable_disk.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using twtest::bytes_of;
using twtest::noise;
namespace automation = platform::automation;

// Waits for a window the program must show next (a readiness wait, not a
// timing check: it gives up only after a long while so a broken program
// fails instead of hanging).
platform::HWND wait_for(const std::function<platform::HWND()>& find) {
    for (int i = 0; i < 3000; ++i) {
        if (platform::HWND hwnd = find()) return hwnd;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

// The visible top-level window of `pid` that has a control `id` showing `text`.
platform::HWND window_with(std::uint32_t pid, std::uint32_t id, const std::string& text) {
    const auto windows = automation::list_windows();
    for (const auto& w : windows) {
        if (w.depth != 0 || w.pid != pid || !w.visible()) continue;
        auto control = automation::find_control(w.hwnd, id);
        if (!control) continue;
        auto shown = automation::get_text(*control);
        if (shown && (text.empty() || *shown == text)) return w.hwnd;
    }
    return 0;
}

// The program's windows, for the message of a failed wait.
std::string windows_of(std::uint32_t pid) {
    std::string out;
    for (const auto& w : automation::list_windows()) {
        if (w.pid != pid) continue;
        out += std::string(static_cast<std::size_t>(w.depth) * 2, ' ') + std::to_string(w.id) + (w.visible() ? " " : " hidden ") +
               w.class_name + " '" + w.text + "'\n";
    }
    return out;
}

void press(platform::HWND top, std::uint32_t id) {
    auto control = automation::find_control(top, id);
    ASSERT_TRUE(control.ok());
    const auto clicked = automation::click(*control);
    ASSERT_TRUE(clicked.ok()) << clicked.error().describe();
}

// The last click of a run: the program ends on it, so it may be gone before
// it could say the click arrived; its exit code tells.
void press_last(platform::HWND top, std::uint32_t id) {
    auto control = automation::find_control(top, id);
    ASSERT_TRUE(control.ok());
    automation::set_timeout_ms(500);  // no answer comes from a program that ended
    (void)automation::click(*control);
    automation::set_timeout_ms(5000);
}

class DiskletTest : public ::testing::Test {
protected:
    DiskletTest() {
        payload_builder::PayloadPlan plan;
        plan.program = TWP_DISKLET_PROGRAM;
        plan.resources = fs::path(TWP_DISKLET_PROGRAM).parent_path() / "Disklet.rc";
        plan.information = "[DECOMPRESS_INFO]\r\nEXPLAIN=\"Test Driver Set\" ; title\r\nVERSION=1.00\r\n"
                           "TOTAL=3\r\nTOTAL_SIZE=100000\r\nEXEPATH=SETUP.EXE\r\nPARAM=/s\r\n";
        plan.files = files_;
        std::size_t total = 0;
        for (const auto& f : files_) total += f.data.size();
        plan.cabinets.data_per_cabinet = static_cast<std::uint32_t>(total / 3 + 1);
        EXPECT_EQ(payload_builder::build_payload(plan, root_.path() / "set"), 3);
        // Floppies are not siblings named disk1, disk2, ... (that is a copy of
        // the set on a hard disk, which needs no questions).
        for (int disk = 1; disk <= 3; ++disk) {
            fs::rename(root_.path() / ("set/disk" + std::to_string(disk)), floppy(disk));
        }
        EXPECT_TRUE(platform::insert_disk('A', floppy(1)).ok());
        record_ = root_.path() / "setup.record";
        setenv("TWPRINTER_SETUP_RECORD", record_.c_str(), 1);
        // In a sanitizer build the program is checked too, with the same
        // allowances the test programs make (tests/support/test_main.cpp)
        // for fontconfig's caches and pango's font thread.
        const fs::path leaks = root_.path() / "lsan.supp";
        std::ofstream(leaks) << "leak:libfontconfig.so\n";
        setenv("LSAN_OPTIONS", ("suppressions=" + leaks.string()).c_str(), 1);
        const fs::path races = root_.path() / "tsan.supp";
        std::ofstream(races) << "called_from_lib:libfontconfig.so.1\nrace:libfontconfig.so.1\n"
                                "race:libpangoft2-1.0.so.0\nrace:g_str_has_suffix\n";
        setenv("TSAN_OPTIONS", ("suppressions=" + races.string()).c_str(), 1);
    }
    ~DiskletTest() override {
        unsetenv("TWPRINTER_SETUP_RECORD");
        unsetenv("LSAN_OPTIONS");
        unsetenv("TSAN_OPTIONS");
    }

    fs::path floppy(int disk) { return root_.path() / ("floppy-" + std::to_string(disk)); }
    fs::path host(const std::string& windows) { return *platform::to_host_path(windows); }
    twtest::ChildProcess start() { return twtest::spawn_program(host("A:\\Disklet").string()); }

    twtest::TempMachineRoot root_;
    std::vector<payload_builder::CabinetFileEntry> files_ = {
        {"readme.txt", noise(3000, 1)},
        {"driver\\big.bin", noise(90000, 2)},
        {"SETUP", bytes_of(TWP_SETUP_PROGRAM), 0x5A21, 0x6000, 0x20 | 0x40},
    };
    fs::path record_;
};

TEST_F(DiskletTest, ThreeDisksFromDriveAWithSwapsThenSetupRunsAndAllIsCleanedUp) {
    auto disklet = start();
    const auto pid = static_cast<std::uint32_t>(disklet.pid());
    const platform::HWND main = wait_for([&] { return window_with(pid, IDC_START, "Start"); });
    ASSERT_NE(main, 0u);
    EXPECT_EQ(*automation::get_text(main), "Test Driver Set");
    press(main, IDC_START);
    for (int disk = 2; disk <= 3; ++disk) {
        const platform::HWND question =
            wait_for([&] { return window_with(pid, IDC_QUESTION_TEXT, "Insert Disk " + std::to_string(disk)); });
        ASSERT_NE(question, 0u) << disk << "\n" << windows_of(pid);
        ASSERT_TRUE(platform::insert_disk('A', floppy(disk)).ok());
        press(question, platform::IDOK);
    }
    const platform::HWND done = wait_for([&] { return window_with(pid, IDC_QUESTION_TEXT, "Complete"); });
    ASSERT_NE(done, 0u);
    press_last(done, platform::IDOK);
    EXPECT_EQ(disklet.wait(), fdinst::kResultDone);
    std::ifstream record(record_);
    std::string first;
    std::getline(record, first);
    EXPECT_EQ(first, "command C:\\TEMP\\kvtempfd\\1\\SETUP.EXE /s");
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\kvtempfd")));
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\FDINST.DAT")));
}

TEST_F(DiskletTest, CancelAtADiskQuestionThenOkEndsWithTheCancelText) {
    auto disklet = start();
    const auto pid = static_cast<std::uint32_t>(disklet.pid());
    const platform::HWND main = wait_for([&] { return window_with(pid, IDC_START, "Start"); });
    ASSERT_NE(main, 0u);
    press(main, IDC_START);
    const platform::HWND question = wait_for([&] { return window_with(pid, IDC_QUESTION_TEXT, "Insert Disk 2"); });
    ASSERT_NE(question, 0u);
    press(question, platform::IDCANCEL);
    const platform::HWND sure =
        wait_for([&] { return window_with(pid, IDC_QUESTION_TEXT, "Cancel job and end application?"); });
    ASSERT_NE(sure, 0u);
    press(sure, platform::IDOK);
    const platform::HWND cancelled = wait_for([&] { return window_with(pid, IDC_QUESTION_TEXT, "Cancel"); });
    ASSERT_NE(cancelled, 0u);
    press_last(cancelled, platform::IDOK);
    EXPECT_EQ(disklet.wait(), fdinst::kResultUserStop);
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\kvtempfd")));
}

TEST_F(DiskletTest, ASecondCopyBringsTheFirstToTheFrontAndEnds) {
    auto first = start();
    const auto pid = static_cast<std::uint32_t>(first.pid());
    const platform::HWND main = wait_for([&] { return window_with(pid, IDC_START, "Start"); });
    ASSERT_NE(main, 0u);
    auto second = start();
    EXPECT_EQ(second.wait(), 0);
    const auto windows = automation::list_windows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().hwnd, main);
    press_last(main, platform::IDCANCEL);
    EXPECT_EQ(first.wait(), fdinst::kResultUserStop);
}

}  // namespace
