// Disklet end to end, headless: the real program runs from drive A: (or from
// a copy of the set on C:) of a test computer, and the test answers its
// windows by control id through the automation layer, putting disks into A:
// when the program asks for them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "fdinst/disklet_ids.h"
#include "fdinst/result_codes.h"
#include "outside/payload_builder/payload_builder.h"
#include "platform/automation/automation.h"
#include "platform/dialogs/dialog.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/machine/removable_disk.h"
#include "platform/system/files.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"
#include "tests/support/xvfb_server.h"
// Xlib last: its macros (None, Status, Bool) would rename names above.
#include "tests/support/x_observer.h"

namespace {

namespace fs = std::filesystem;
using twtest::bytes_of;
using twtest::noise;
namespace automation = platform::automation;

constexpr const char* kInfo =
    "[DECOMPRESS_INFO]\r\nEXPLAIN=\"Test Driver Set\" ; title\r\nVERSION=1.00\r\n"
    "TOTAL=3\r\nTOTAL_SIZE=100000\r\nEXEPATH=SETUP.EXE\r\nPARAM=/s\r\n";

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

// The visible top-level window of `pid` that has a control `id` showing `text`
// (any text when `text` is empty).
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

std::string control_text(platform::HWND top, std::uint32_t id) {
    auto control = automation::find_control(top, id);
    if (!control) return "<no control " + std::to_string(id) + ">";
    auto text = automation::get_text(*control);
    return text ? *text : "<no text>";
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

std::string error_text(int code) { return "Error (" + std::to_string(code) + ") has occured\nClosing application"; }

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that cannot be deleted while this lives (the file system's
// immutable flag, which holds against root too); nullopt where the file
// system or the process's privileges do not allow the flag.
class Undeletable {
public:
    static std::optional<Undeletable> make(const fs::path& file) {
        Undeletable u(file);
        if (!u.set(true)) return std::nullopt;
        return u;
    }
    Undeletable(Undeletable&& other) noexcept : file_(std::exchange(other.file_, {})) {}
    ~Undeletable() {
        if (!file_.empty()) (void)set(false);
    }

private:
    explicit Undeletable(fs::path file) : file_(std::move(file)) {}
    bool set(bool on) {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path file_;
};

class DiskletTest : public ::testing::Test {
protected:
    DiskletTest() {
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

    // Builds a three-disk set below <root>/set.
    void build(const std::string& information = kInfo,
               payload_builder::PayloadLayout layout = payload_builder::PayloadLayout::Appended) {
        payload_builder::PayloadPlan plan;
        plan.program = TWP_DISKLET_PROGRAM;
        plan.resources = fs::path(TWP_DISKLET_PROGRAM).parent_path() / "Disklet.rc";
        plan.information = information;
        plan.files = files_;
        plan.layout = layout;
        std::size_t total = 0;
        for (const auto& f : files_) total += f.data.size();
        plan.cabinets.data_per_cabinet = static_cast<std::uint32_t>(total / 3 + 1);
        ASSERT_EQ(payload_builder::build_payload(plan, root_.path() / "set"), 3);
    }

    // The set on three floppies, disk 1 in A:. Floppies are not siblings
    // named disk1, disk2, ... (that is a copy of the set on a hard disk,
    // which needs no questions).
    void to_floppies() {
        for (int disk = 1; disk <= 3; ++disk) {
            fs::rename(root_.path() / ("set/disk" + std::to_string(disk)), floppy(disk));
        }
        ASSERT_TRUE(platform::insert_disk('A', floppy(1)).ok());
        program_ = "A:\\Disklet";
    }

    // The set copied to C:\SET\disk1 ... disk3.
    void to_hard_disk() {
        fs::create_directories(host("C:\\"));
        fs::rename(root_.path() / "set", host("C:\\") / "SET");
        program_ = "C:\\SET\\disk1\\Disklet";
    }

    fs::path floppy(int disk) { return root_.path() / ("floppy-" + std::to_string(disk)); }
    fs::path host(const std::string& windows) { return *platform::to_host_path(windows); }

    // Starts the program and waits for its main dialog.
    void start() {
        disklet_.emplace(twtest::spawn_program(host(program_).string()));
        pid_ = static_cast<std::uint32_t>(disklet_->pid());
        main_ = wait_for([&] { return window_with(pid_, IDC_START, ""); });
        ASSERT_NE(main_, 0u) << windows_of(pid_);
    }

    // Waits for the window whose control `id` shows `text`.
    platform::HWND expect(std::uint32_t id, const std::string& text) {
        const platform::HWND found = wait_for([&] { return window_with(pid_, id, text); });
        EXPECT_NE(found, 0u) << "no window shows \"" << text << "\"\n" << windows_of(pid_);
        return found;
    }

    // Waits for the question showing `text` and presses `button` on it.
    void answer(const std::string& text, std::uint32_t button) {
        const platform::HWND question = expect(IDC_QUESTION_TEXT, text);
        ASSERT_NE(question, 0u);
        press(question, button);
    }

    // The last window: the question showing `text`, answered with OK; then
    // the program's exit code.
    int finish_on(const std::string& text) {
        const platform::HWND last = expect(IDC_QUESTION_TEXT, text);
        if (last == 0) return -1;
        press_last(last, platform::IDOK);
        const int code = disklet_->wait(30000);  // -1 when it does not end (the fixture then kills it)
        EXPECT_NE(code, -1) << "still running after \"" << text << "\"\n" << windows_of(pid_);
        return code;
    }

    // Types a destination folder into the main dialog.
    void set_destination(const std::string& folder) {
        press(main_, IDC_DEST);
        ASSERT_TRUE(automation::type_text(main_, folder).ok());
        ASSERT_EQ(control_text(main_, IDC_DEST), folder);
    }

    // Answers the disk questions for disks 2 and 3 by putting them into A:.
    void insert_disks_two_and_three() {
        for (int disk = 2; disk <= 3; ++disk) {
            const platform::HWND question = expect(IDC_QUESTION_TEXT, "Insert Disk " + std::to_string(disk));
            ASSERT_NE(question, 0u);
            ASSERT_TRUE(platform::insert_disk('A', floppy(disk)).ok());
            press(question, platform::IDOK);
        }
    }

    twtest::TempMachineRoot root_;
    std::vector<payload_builder::CabinetFileEntry> files_ = {
        {"readme.txt", noise(3000, 1)},
        {"driver\\big.bin", noise(90000, 2)},
        {"SETUP", bytes_of(TWP_SETUP_PROGRAM), 0x5A21, 0x6000, 0x20 | 0x40},
    };
    fs::path record_;
    std::string program_;
    std::optional<twtest::ChildProcess> disklet_;
    std::uint32_t pid_ = 0;
    platform::HWND main_ = 0;
};

TEST_F(DiskletTest, ThreeDisksFromDriveAWithSwapsThenSetupRunsAndAllIsCleanedUp) {
    build();
    to_floppies();
    start();
    EXPECT_EQ(*automation::get_text(main_), "Test Driver Set");
    EXPECT_EQ(control_text(main_, IDC_START_HINT), "Start installation");
    press(main_, IDC_START);
    insert_disks_two_and_three();
    EXPECT_EQ(finish_on("Complete"), fdinst::kResultDone);
    std::ifstream record(record_);
    std::string first;
    std::getline(record, first);
    EXPECT_EQ(first, "command C:\\TEMP\\kvtempfd\\1\\SETUP.EXE /s");
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\kvtempfd")));
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\FDINST.DAT")));
}

TEST_F(DiskletTest, CancelAtADiskQuestionThenOkEndsWithTheCancelText) {
    build();
    to_floppies();
    start();
    press(main_, IDC_START);
    answer("Insert Disk 2", platform::IDCANCEL);
    answer("Cancel job and end application?", platform::IDOK);
    EXPECT_EQ(finish_on("Cancel"), fdinst::kResultUserStop);
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\kvtempfd")));
}

TEST_F(DiskletTest, ASecondCopyBringsTheFirstToTheFrontAndEnds) {
    build();
    to_floppies();
    start();
    auto second = twtest::spawn_program(host("A:\\Disklet").string());
    EXPECT_EQ(second.wait(), 0);
    const auto windows = automation::list_windows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front().hwnd, main_);
    press_last(main_, platform::IDCANCEL);
    EXPECT_EQ(disklet_->wait(), fdinst::kResultUserStop);
}

TEST_F(DiskletTest, SelectChoosesAFolderInATreeOfTheDrives) {
    build();
    to_floppies();
    fs::create_directories(host("C:\\") / "Drivers/New");
    fs::create_directories(host("C:\\") / "Drivers/Old");
    start();
    press(main_, IDC_SELECT);
    platform::HWND chooser = expect(IDC_FOLDER_LABEL, "Directory:");
    ASSERT_NE(chooser, 0u);
    auto tree = automation::find_control(chooser, IDC_FOLDER_TREE);
    ASSERT_TRUE(tree.ok());
    // A drive shows its folders once chosen; the floppy in A: is a drive too.
    for (const char* item : {"A:\\", "C:\\", "Drivers", "New"}) {
        const auto chosen = automation::choose_item(*tree, item);
        ASSERT_TRUE(chosen.ok()) << item << ": " << chosen.error().describe();
    }
    EXPECT_EQ(control_text(chooser, IDC_FOLDER_PATH), "C:\\Drivers\\New");
    press(chooser, platform::IDOK);
    EXPECT_EQ(control_text(main_, IDC_DEST), "C:\\Drivers\\New");
    EXPECT_EQ(control_text(main_, IDC_START_HINT), "Start data copy");

    // Opened again, it shows the destination chosen; Cancel keeps it.
    press(main_, IDC_SELECT);
    chooser = expect(IDC_FOLDER_PATH, "C:\\Drivers\\New");
    ASSERT_NE(chooser, 0u);
    tree = automation::find_control(chooser, IDC_FOLDER_TREE);
    ASSERT_TRUE(automation::choose_item(*tree, "Old").ok());
    press(chooser, platform::IDCANCEL);
    EXPECT_EQ(control_text(main_, IDC_DEST), "C:\\Drivers\\New");

    press(main_, IDC_START);
    insert_disks_two_and_three();
    EXPECT_EQ(finish_on("Complete"), fdinst::kResultDone);
    EXPECT_EQ(bytes_of(host("C:\\Drivers\\New\\driver\\big.bin")), files_[1].data);
    EXPECT_FALSE(fs::exists(record_));  // folder mode starts nothing
}

TEST_F(DiskletTest, OverwriteAnswers) {
    struct Case {
        const char* what;
        bool readme_read_only;
        bool big_exists;
        std::uint32_t answer;
        const char* last_text;
        int exit_code;
        bool readme_new;
        bool big_new;  // big.bin written by the run
    };
    const Case cases[] = {
        {"read-only and yes", true, false, IDC_YES, "Complete", fdinst::kResultDone, true, true},
        {"all yes asks once", false, true, IDC_ALL_YES, "Complete", fdinst::kResultDone, true, true},
        {"no keeps the file", false, false, IDC_NO, "Complete", fdinst::kResultDone, false, true},
        {"cancel stops", false, false, platform::IDCANCEL, "Cancel", fdinst::kResultUserStop, false, false},
    };
    build();
    to_hard_disk();
    const std::string old_text = "the file as it was";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(host("C:\\") / "Out");
        fs::create_directories(host("C:\\") / "Out/driver");
        const fs::path readme = host("C:\\Out\\readme.txt");
        const fs::path big = host("C:\\Out\\driver") / "big.bin";
        std::ofstream(readme) << old_text;
        if (c.big_exists) std::ofstream(big) << old_text;
        if (c.readme_read_only) {
            ASSERT_TRUE(platform::set_file_attributes(readme.string(), platform::FILE_ATTRIBUTE_READONLY).ok());
        }
        start();
        set_destination("C:\\Out");
        press(main_, IDC_START);
        const platform::HWND question = expect(IDC_OVERWRITE_TEXT, "OK to overwrite existing file'readme.txt'?");
        ASSERT_NE(question, 0u);
        EXPECT_EQ(*automation::get_text(question), "Overwrite");
        press(question, c.answer);
        // An all-yes answer, like every other, leaves no second question:
        // the next window is the last one.
        EXPECT_EQ(finish_on(c.last_text), c.exit_code);
        EXPECT_EQ(bytes_of(readme) == files_[0].data, c.readme_new);
        if (!c.readme_new) {
            EXPECT_EQ(text_of(readme), old_text);
        }
        EXPECT_EQ(fs::exists(big) && bytes_of(big) == files_[1].data, c.big_new);
        disklet_.reset();
    }
}

TEST_F(DiskletTest, FreeSpaceMustCoverTheSetAndTwoHundredThousandBytes) {
    struct Case {
        std::uint64_t free;
        const char* last_text;
        int exit_code;
    };
    const std::string too_little = error_text(fdinst::kResultNoSpace);
    const Case cases[] = {
        {100000 + 199999, too_little.c_str(), fdinst::kResultNoSpace},
        {100000 + 200000, "Complete", fdinst::kResultDone},
    };
    build();
    // From a copy of the set on C: in folders disk1 ... disk3, the next
    // cabinets are found without a question.
    to_hard_disk();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        ASSERT_TRUE(platform::set_machine_fact_in("DriveFreeSpace", "C", std::to_string(c.free)).ok());
        start();
        press(main_, IDC_START);
        EXPECT_EQ(finish_on(c.last_text), c.exit_code);
        EXPECT_EQ(fs::exists(record_), c.exit_code == fdinst::kResultDone);
        disklet_.reset();
    }
}

TEST_F(DiskletTest, TheBesideLayoutFromFloppiesIntoAFolder) {
    build("[DECOMPRESS_INFO]\r\nEXPLAIN=Beside\r\nTOTAL=3\r\nTOTAL_SIZE=100000\r\nFILE=DISKLET1.CAB\r\n",
          payload_builder::PayloadLayout::Beside);
    to_floppies();
    start();
    EXPECT_EQ(*automation::get_text(main_), "Beside");
    set_destination("C:\\Out");
    press(main_, IDC_START);
    answer("Create directory?", platform::IDOK);
    insert_disks_two_and_three();
    EXPECT_EQ(finish_on("Complete"), fdinst::kResultDone);
    EXPECT_EQ(bytes_of(host("C:\\Out\\readme.txt")), files_[0].data);
    EXPECT_EQ(bytes_of(host("C:\\Out\\driver\\big.bin")), files_[1].data);
}

TEST_F(DiskletTest, AFileThatCannotBeWrittenEndsWithTheReadersTargetFileError) {
    build();
    to_hard_disk();
    fs::create_directories(host("C:\\") / "Out");
    std::ofstream(host("C:\\Out") / "driver") << "a file where the folder must go";
    start();
    set_destination("C:\\Out");
    press(main_, IDC_START);
    const int code = 100 * fdinst::kCabinetTargetFile + fdinst::kResultReaderFailed;  // 805
    // A process's exit status keeps the low eight bits of the code.
    EXPECT_EQ(finish_on(error_text(code)), code & 0xFF);
    EXPECT_EQ(bytes_of(host("C:\\Out\\readme.txt")), files_[0].data);
    EXPECT_FALSE(fs::exists(host("C:\\Out") / "SETUP"));
}

TEST_F(DiskletTest, StopHoldsTheWalkUntilAnswered) {
    struct Case {
        std::uint32_t answer;  // to "Cancel job and end application?"
        const char* last_text;
        int exit_code;
    };
    const Case cases[] = {
        {platform::IDOK, "Cancel", fdinst::kResultUserStop},
        {platform::IDCANCEL, "Complete", fdinst::kResultDone},
    };
    build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last_text);
        fs::remove_all(root_.path() / "set");
        for (int disk = 1; disk <= 3; ++disk) fs::remove_all(floppy(disk));
        fs::remove_all(host("C:\\") / "Out");
        build();
        to_floppies();
        start();
        set_destination("C:\\Out");
        press(main_, IDC_START);
        answer("Create directory?", platform::IDOK);
        // The walk waits at the question for disk 2; STOP is pressed then.
        const platform::HWND question = expect(IDC_QUESTION_TEXT, "Insert Disk 2");
        ASSERT_NE(question, 0u);
        const platform::HWND progress = expect(IDC_STOP, "STOP");
        ASSERT_NE(progress, 0u);
        press(progress, IDC_STOP);
        answer("Cancel job and end application?", c.answer);
        ASSERT_TRUE(platform::insert_disk('A', floppy(2)).ok());
        press(question, platform::IDOK);
        if (c.exit_code == fdinst::kResultDone) {
            const platform::HWND third = expect(IDC_QUESTION_TEXT, "Insert Disk 3");
            ASSERT_NE(third, 0u);
            ASSERT_TRUE(platform::insert_disk('A', floppy(3)).ok());
            press(third, platform::IDOK);
        }
        EXPECT_EQ(finish_on(c.last_text), c.exit_code);
        EXPECT_EQ(bytes_of(host("C:\\Out\\readme.txt")), files_[0].data);
        // Stopped, the walk writes no file after the answer.
        EXPECT_EQ(fs::exists(host("C:\\Out\\driver") / "big.bin"), c.exit_code == fdinst::kResultDone);
        disklet_.reset();
    }
}

TEST_F(DiskletTest, ATemporaryFolderThatCannotBeRemovedIsReportedAsFour) {
    build();
    to_floppies();
    start();
    press(main_, IDC_START);
    const platform::HWND question = expect(IDC_QUESTION_TEXT, "Insert Disk 2");
    ASSERT_NE(question, 0u);
    auto kept = Undeletable::make(host("C:\\TEMP\\kvtempfd\\1\\readme.txt"));
    if (!kept) {
        press(question, platform::IDCANCEL);
        answer("Cancel job and end application?", platform::IDOK);
        (void)finish_on("Cancel");
        GTEST_SKIP() << "the file system or this process cannot make a file undeletable";
    }
    ASSERT_TRUE(platform::insert_disk('A', floppy(2)).ok());
    press(question, platform::IDOK);
    const platform::HWND third = expect(IDC_QUESTION_TEXT, "Insert Disk 3");
    ASSERT_NE(third, 0u);
    ASSERT_TRUE(platform::insert_disk('A', floppy(3)).ok());
    press(third, platform::IDOK);
    // The set-up program ran; the folder it ran from could not be removed,
    // and that, not the run's success, is what the person is told.
    EXPECT_EQ(finish_on(error_text(fdinst::kResultTempNotRemoved)), fdinst::kResultTempNotRemoved);
    EXPECT_TRUE(fs::exists(record_));
    EXPECT_TRUE(fs::exists(host("C:\\TEMP\\kvtempfd\\1\\readme.txt")));
}

TEST_F(DiskletTest, InformationFileTextsAreReadInTheMachinesAnsiCodePage) {
    struct Case {
        const char* code_page;
        const char* explain;  // the file's bytes
        const char* title;    // UTF-8
    };
    const Case cases[] = {
        {"1252", "Pilote \xE9t\xE9", "Pilote \xC3\xA9t\xC3\xA9"},
        {"932", "\x83" "e\x83X\x83g", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},  // katakana "tesuto"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code_page);
        fs::remove_all(root_.path() / "set");
        fs::remove_all(host("C:\\") / "SET");
        build(std::string("[DECOMPRESS_INFO]\r\nEXPLAIN=") + c.explain + "\r\nTOTAL=3\r\nTOTAL_SIZE=100000\r\n");
        to_hard_disk();
        ASSERT_TRUE(platform::set_machine_fact("AnsiCodePage", c.code_page).ok());
        start();
        EXPECT_EQ(*automation::get_text(main_), c.title);
        press_last(main_, platform::IDCANCEL);
        EXPECT_EQ(disklet_->wait(), fdinst::kResultUserStop);
        disklet_.reset();
    }
}

// The same run with a display: each window is a real X window, which this
// process sees as a person's desktop would; both modes, disks swapped at the
// questions.
TEST_F(DiskletTest, ThreeDisksFromDriveAUnderALiveXServer) {
    twtest::XvfbServer xvfb;
    if (!xvfb.started()) GTEST_SKIP() << xvfb.why_not();
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    const std::unique_ptr<void, void (*)(void*)> display_set(&xvfb, [](void*) { unsetenv("DISPLAY"); });
    twtest::XObserver desktop(xvfb.name());
    ASSERT_TRUE(desktop.open());
    for (const char* destination : {"", "C:\\Live"}) {
        SCOPED_TRACE(destination);
        fs::remove_all(root_.path() / "set");
        for (int disk = 1; disk <= 3; ++disk) fs::remove_all(floppy(disk));
        build();
        to_floppies();
        start();
        const Window shown = desktop.wait_for_window("Test Driver Set");
        ASSERT_NE(shown, 0u);
        EXPECT_EQ(desktop.hwnd_property(shown), main_);
        if (*destination) set_destination(destination);
        press(main_, IDC_START);
        if (*destination) answer("Create directory?", platform::IDOK);
        insert_disks_two_and_three();
        EXPECT_EQ(finish_on("Complete"), fdinst::kResultDone);
        EXPECT_TRUE(desktop.wait_until_gone(shown));
        if (*destination) {
            EXPECT_EQ(bytes_of(host("C:\\Live\\driver\\big.bin")), files_[1].data);
        } else {
            EXPECT_TRUE(fs::exists(record_));
        }
        disklet_.reset();
    }
}

}  // namespace
