// The automation layer driving a real dialog: from the thread that owns it
// (input queued for the test's own loop), from another thread, and from
// another process, where each answer to input must come after the dialog
// procedure has seen the input's effect.
#include "platform/automation/automation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/automation/internal/automation_internal.h"
#include "platform/controls/commctrl.h"
#include "platform/controls/standard_controls.h"
#include "platform/image/image_files.h"
#include "platform/window/keys.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/child_process.h"
#include "tests/support/probe_dialog.h"
#include "tests/support/test_root.h"

namespace {

using namespace platform;
namespace ui = platform::automation;
using twtest::ProbeEvent;

// True when the (message, control id, code) event appears anywhere in the list; order and repeats
// do not matter.
bool contains(const std::vector<ProbeEvent>& events, ProbeEvent e) {
    return std::find(events.begin(), events.end(), e) != events.end();
}

// Formats a handle as "0x" followed by eight uppercase hex digits, the form the child prints and
// find_window_by_name accepts. The buffer holds those ten characters and the terminator.
std::string hex(HWND h) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", h);
    return buf;
}

// The dialog in another process: prints its handle, then runs its loop.
// With "stall" it stops reading its queue after showing the dialog.
twtest::ChildRole probe_process("probe", [](const std::vector<std::string>& args) {
    // If the dialog cannot be made, the probe exits with 1 before printing any handle.
    HWND dlg = twtest::create_probe_dialog("Probe Window");
    if (!dlg) return 1;
    // Only the first argument is looked at; any other value, or none, gives the normal probe.
    const bool stall = !args.empty() && args[0] == "stall";
    // A stalling probe settles before it names its window, so that no request
    // of the test can be served by that last pump.
    if (stall) twtest::pump_messages(dlg);
    // The flush pushes the handle out at once, so the test's read_line gets it while the dialog is
    // still running rather than when the child exits.
    std::printf("%s\n", hex(dlg).c_str());
    std::fflush(stdout);
    // The stalling probe keeps its window alive but sleeps instead of reading messages, so every
    // request to it must time out. It exits with 0 after 30 seconds unless killed.
    if (stall) {
        ::sleep(30);
        return 0;
    }
    twtest::run_probe_loop(dlg);
    return 0;
});

class AutomationTest : public ::testing::Test {
protected:
    // Pumping and then clearing the probe events means each test starts with a shown dialog and an
    // empty event list, so creation messages never match a test's checks.
    void SetUp() override {
        ::setenv("TWPRINTER_HEADLESS", "1", 1);
        dlg_ = twtest::create_probe_dialog("Probe Here");
        ASSERT_NE(dlg_, 0u);
        twtest::pump_messages(dlg_);
        twtest::clear_probe_events();
    }
    // The thread test destroys dlg_ itself, hence the is_window check.
    void TearDown() override {
        if (is_window(dlg_)) destroy_window(dlg_);
        ::unsetenv("TWPRINTER_HEADLESS");
    }
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void. On a miss the test carries on with handle 0.
    HWND control(int id) {
        auto h = ui::find_control(dlg_, static_cast<std::uint32_t>(id));
        EXPECT_TRUE(h.ok());
        return h.ok() ? *h : 0;
    }

    twtest::TempMachineRoot root_;
    HWND dlg_ = 0;
};

TEST_F(AutomationTest, ListShowsTheDialogAndItsControlsWithIdsAndFlags) {
    // The check box is disabled first so the listing can be checked for a cleared enabled flag.
    enable_window(control(twtest::kProbeCheck), false);
    auto windows = ui::list_windows();
    // list_windows returns a flat list: a top-level window has depth 0 and its children follow it
    // with a depth above 0.
    auto at = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.hwnd == dlg_; });
    ASSERT_NE(at, windows.end());
    EXPECT_EQ(at->depth, 0);
    EXPECT_EQ(at->text, "Probe Here");
    EXPECT_EQ(at->pid, static_cast<std::uint32_t>(::getpid()));
    std::vector<std::pair<std::uint32_t, std::string>> children;
    // The dialog's children are the rows after it, up to where the depth falls back to 0 or the
    // list ends.
    for (auto it = at + 1; it != windows.end() && it->depth > 0; ++it) {
        EXPECT_EQ(it->parent, dlg_);
        children.emplace_back(it->id, it->class_name);
        if (it->id == twtest::kProbePress) {
            EXPECT_EQ(it->text, "Press");
            EXPECT_TRUE(it->enabled() && it->visible());
        }
        if (it->id == twtest::kProbeCheck) {
            EXPECT_FALSE(it->enabled());
        }
    }
    // Template order is creation order.
    ASSERT_GE(children.size(), 6u);
    // Checked by position: the first child has id 101, the fourth is a list view and the sixth has
    // id 106.
    EXPECT_EQ(children[0].first, 101u);
    EXPECT_EQ(children[3].second, "SysListView32");
    EXPECT_EQ(children[5].first, 106u);
}

TEST_F(AutomationTest, WindowsAreFoundByHandleTitleClassOrPartOfTheTitle) {
    struct Case {
        std::string name;
        bool found;
    } cases[] = {
        {hex(dlg_), true}, {std::to_string(dlg_), true}, {"Probe Here", true}, {"probe here", true},
        {"#32770", true},  {"obe He", true},             {"Nothing Like It", false}, {"0x00000000", false},
    };
    // The cases are the handle in hex and in decimal, the exact title, the title in other case,
    // the class name, a piece of the title, and two misses, the second being handle zero. Every
    // miss must report ERROR_INVALID_WINDOW_HANDLE.
    for (const auto& c : cases) {
        auto h = ui::find_window_by_name(c.name);
        EXPECT_EQ(h.ok(), c.found) << c.name;
        if (!h.ok()) {
            EXPECT_EQ(h.error().code, ERROR_INVALID_WINDOW_HANDLE) << c.name;
        } else if (c.found) {
            EXPECT_EQ(*h, dlg_) << c.name;
        }
    }
    // A control id the dialog lacks gives ERROR_NOT_FOUND, not the invalid-handle error an unknown
    // window gives.
    auto missing = ui::find_control(dlg_, 999);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ERROR_NOT_FOUND);
}

TEST_F(AutomationTest, ClickOnTheOwnThreadTakesEffectInTheCallersLoop) {
    // On the owning thread, click only queues the input and returns, so nothing has happened until
    // the test pumps.
    ASSERT_TRUE(ui::click(control(twtest::kProbePress)).ok());
    EXPECT_TRUE(twtest::probe_events().empty()) << "input must wait for the caller's loop";
    twtest::pump_messages(dlg_);
    EXPECT_TRUE(contains(twtest::probe_events(), {WM_COMMAND, twtest::kProbePress, BN_CLICKED}));
    // The probe puts a press count in its title, so one click gives "pressed 1".
    EXPECT_EQ(*ui::get_text(dlg_), "Probe Here pressed 1");

    // A disabled control takes no clicks.
    twtest::clear_probe_events();
    enable_window(control(twtest::kProbePress), false);
    // click still succeeds for a disabled button; the only requirement is that no BN_CLICKED
    // arrives.
    ASSERT_TRUE(ui::click(control(twtest::kProbePress)).ok());
    twtest::pump_messages(dlg_);
    EXPECT_FALSE(contains(twtest::probe_events(), {WM_COMMAND, twtest::kProbePress, BN_CLICKED}));
}

TEST_F(AutomationTest, StateReadsCheckProgressSelectionAndFocus) {
    HWND check = control(twtest::kProbeCheck);
    auto before = ui::get_state(check);
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->check, 0);
    EXPECT_EQ(before->class_name, "Button");
    EXPECT_TRUE(before->enabled);
    // Clicking the check box takes it from 0 to 1 and gives it the focus.
    ASSERT_TRUE(ui::click(check).ok());
    twtest::pump_messages(dlg_);
    auto after = ui::get_state(check);
    EXPECT_EQ(after->check, 1);
    EXPECT_TRUE(after->focused);
    EXPECT_EQ(after->text, "Check");

    EXPECT_EQ(ui::get_state(control(twtest::kProbeProgress))->position, twtest::kProbeProgressPosition);
    // A check value of -1 marks a control without a check state, here a push button.
    EXPECT_EQ(ui::get_state(control(twtest::kProbePress))->check, -1);

    // choose_item selects by text. Beta is index 1, and the list view must notify the dialog with
    // LVN_ITEMCHANGED as it would for a user's choice.
    ASSERT_TRUE(ui::choose_item(control(twtest::kProbeList), "Beta").ok());
    twtest::pump_messages(dlg_);
    auto list = ui::get_state(control(twtest::kProbeList));
    EXPECT_EQ(list->selected, 1);
    EXPECT_EQ(list->selected_text, "Beta");
    EXPECT_TRUE(contains(twtest::probe_events(), {WM_NOTIFY, twtest::kProbeList, static_cast<int>(LVN_ITEMCHANGED)}));

    // "Black" lies under two collapsed items.
    ASSERT_TRUE(ui::choose_item(control(twtest::kProbeTree), "Black").ok());
    twtest::pump_messages(dlg_);
    auto tree = ui::get_state(control(twtest::kProbeTree));
    EXPECT_EQ(tree->selected_text, "Black");
    EXPECT_TRUE(contains(twtest::probe_events(), {WM_NOTIFY, twtest::kProbeTree, static_cast<int>(TVN_SELCHANGED)}));
}

TEST_F(AutomationTest, ChoosingWhatIsNotThereFails) {
    struct Case {
        int control;
        const char* item;
        WinError code;
    } cases[] = {
        {twtest::kProbeList, "Delta", ERROR_NOT_FOUND},
        {twtest::kProbeTree, "Cyan", ERROR_NOT_FOUND},
        {twtest::kProbePress, "Alpha", ERROR_NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        auto done = ui::choose_item(control(c.control), c.item);
        ASSERT_FALSE(done.ok()) << c.item;
        EXPECT_EQ(done.error().code, c.code) << c.item;
    }
}

TEST_F(AutomationTest, TypedTextAndNamedKeysReachTheFocus) {
    // type_text and press_key go to the window with the focus, not to the handle passed, so the
    // edit is focused first.
    set_focus(control(twtest::kProbeEdit));
    ASSERT_TRUE(ui::type_text(dlg_, "Ink: 50% (Black)").ok());
    twtest::pump_messages(dlg_);
    EXPECT_EQ(*ui::get_text(control(twtest::kProbeEdit)), "Ink: 50% (Black)");
    // Trace: Backspace removes the closing bracket, Home moves the caret to the start, and Delete
    // removes the "I". So "Ink: 50% (Black)" becomes "nk: 50% (Black".
    ASSERT_TRUE(ui::press_key(dlg_, "Backspace").ok());
    ASSERT_TRUE(ui::press_key(dlg_, "Home").ok());
    ASSERT_TRUE(ui::press_key(dlg_, "Delete").ok());
    twtest::pump_messages(dlg_);
    EXPECT_EQ(*ui::get_text(control(twtest::kProbeEdit)), "nk: 50% (Black");

    // Shift+Tab moves the focus back (the dialog manager sees Shift held).
    ASSERT_TRUE(ui::press_key(dlg_, "Shift+Tab").ok());
    twtest::pump_messages(dlg_);
    // The check box comes just before the edit in tab order, so going back from the edit lands on
    // it.
    EXPECT_EQ(get_focus(), control(twtest::kProbeCheck));

    // An unknown name, an unknown modifier, an unsupported function key and the empty string are
    // all refused with ERROR_NOT_SUPPORTED.
    for (const char* bad : {"Hyper", "Meta+Tab", "F13", ""}) {
        auto done = ui::press_key(dlg_, bad);
        ASSERT_FALSE(done.ok()) << bad;
        EXPECT_EQ(done.error().code, ERROR_NOT_SUPPORTED) << bad;
    }
}

TEST_F(AutomationTest, ScreenshotIsAPngOfTheWindowAsItShows) {
    // Pumping first lets the dialog paint before it is captured.
    twtest::pump_messages(dlg_);
    auto png = root_.path() / "probe.png";
    ASSERT_TRUE(ui::screenshot(dlg_, png).ok());
    auto image = read_image_file(png);
    ASSERT_TRUE(image.ok()) << image.error().describe();
    RECT r;
    get_window_rect(dlg_, &r);
    // The picture covers the whole window rectangle, frame included, not just the client area.
    EXPECT_EQ(image->width, r.right - r.left);
    EXPECT_EQ(image->height, r.bottom - r.top);
    // probe_client_point turns a client point into a point in that picture. The mask drops the top
    // byte so only the colour is compared.
    POINT in_client = twtest::probe_client_point(dlg_, 2, 2);
    EXPECT_EQ(image->at(in_client.x, in_client.y) & 0xFFFFFF, twtest::kProbeBackground);

    // A path into a folder that does not exist must make screenshot fail.
    auto unwritable = ui::screenshot(dlg_, root_.path() / "no-such-folder" / "x.png");
    EXPECT_FALSE(unwritable.ok());
}

TEST_F(AutomationTest, ClickFromAnotherThreadIsAnsweredAfterTheDialogHandledIt) {
    // This test runs its own dialog on a second thread, so the fixture's dialog is destroyed here
    // and TearDown skips it.
    destroy_window(dlg_);
    std::atomic<HWND> other{0};
    std::thread owner([&] {
        HWND d = twtest::create_probe_dialog("Probe Thread");
        // other is atomic because the owner thread writes it while the main thread polls it. It is
        // set only once the dialog exists.
        other = d;
        twtest::run_probe_loop(d);
    });
    while (other == 0) std::this_thread::yield();
    auto button = ui::find_control(other, twtest::kProbePress);
    ASSERT_TRUE(button.ok());
    // For a window owned by another thread, click returns only after the dialog procedure has
    // handled the input, so the events and the title are checked without pumping.
    ASSERT_TRUE(ui::click(*button).ok());
    // No waiting here: the answer itself comes after the WM_COMMAND.
    EXPECT_TRUE(contains(twtest::probe_events(), {WM_COMMAND, twtest::kProbePress, BN_CLICKED}));
    EXPECT_EQ(*ui::get_text(other), "Probe Thread pressed 1");
    // WM_CLOSE is posted and the thread is joined, so the std::thread is not destroyed while
    // joinable, which would call std::terminate.
    post_message(other, WM_CLOSE, 0, 0);
    owner.join();
}

class AutomationProcessTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TWPRINTER_HEADLESS", "1", 1); }
    void TearDown() override {
        ::unsetenv("TWPRINTER_HEADLESS");
        // The timeout outlives each test; restoring 5000 here keeps the stall test's 300 ms from
        // carrying into later tests.
        ui::set_timeout_ms(5000);
    }
    twtest::TempMachineRoot root_;
};

TEST_F(AutomationProcessTest, AnotherProcessIsListedReadClickedTypedAndPictured) {
    auto child = twtest::spawn_child("probe");
    // The child's first line is its dialog handle in hex form. Finding the window by that string
    // is what ties the two processes together.
    std::string handle = child.read_line();
    auto dlg = ui::find_window_by_name(handle);
    ASSERT_TRUE(dlg.ok()) << handle;

    auto windows = ui::list_windows();
    auto at = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.hwnd == *dlg; });
    ASSERT_NE(at, windows.end());
    // The listed pid must be the child's, not this process's.
    EXPECT_EQ(at->pid, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(*ui::find_window_by_name("Probe Window"), *dlg);

    auto button = ui::find_control(*dlg, twtest::kProbePress);
    ASSERT_TRUE(button.ok());
    EXPECT_EQ(*ui::get_text(*button), "Press");
    ASSERT_TRUE(ui::click(*button).ok());
    EXPECT_EQ(*ui::get_text(*dlg), "Probe Window pressed 1");  // answered after WM_COMMAND

    auto edit = ui::find_control(*dlg, twtest::kProbeEdit);
    // Clicking the edit gives it the focus, which type_text needs because typing goes to the
    // focus.
    ASSERT_TRUE(ui::click(*edit).ok());
    ASSERT_TRUE(ui::type_text(*dlg, "Cyan 7").ok());
    // Across processes each call returns after its effect, so the edit and the list are read
    // straight after typing and choosing, without pumping.
    EXPECT_EQ(*ui::get_text(*edit), "Cyan 7");
    auto edit_state = ui::get_state(*edit);
    EXPECT_TRUE(edit_state->focused);

    auto list = ui::find_control(*dlg, twtest::kProbeList);
    ASSERT_TRUE(ui::choose_item(*list, "Gamma").ok());
    EXPECT_EQ(ui::get_state(*list)->selected_text, "Gamma");

    auto png = root_.path() / "other.png";
    ASSERT_TRUE(ui::screenshot(*dlg, png).ok());
    auto image = read_image_file(png);
    ASSERT_TRUE(image.ok());
    // Taken after the painting the click and the typing caused: the title's
    // new text changed the frame, the background is the dialog's own.
    EXPECT_GT(image->width, 100);
    // The background colour may sit anywhere in the picture, so the whole picture is searched and
    // both loops stop at the first match.
    bool background_seen = false;
    for (int y = 0; y < image->height && !background_seen; ++y)
        for (int x = 0; x < image->width && !background_seen; ++x)
            background_seen = (image->at(x, y) & 0xFFFFFF) == twtest::kProbeBackground;
    EXPECT_TRUE(background_seen);

    post_message(*dlg, WM_CLOSE, 0, 0);
    // The probe role returns 0 after its loop ends.
    EXPECT_EQ(child.wait(), 0);
    // Once the child has exited, its handle must be reported invalid rather than timing out.
    auto gone = ui::get_text(*dlg);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(AutomationProcessTest, AWindowWhoseThreadDoesNotReadItsQueueTimesOutAndLeavesNothingBehind) {
    auto child = twtest::spawn_child("probe", {"stall"});
    auto dlg = ui::find_window_by_name(child.read_line());
    ASSERT_TRUE(dlg.ok());
    // 300 ms keeps the test short. The child sleeps for 30 s, so the request can only end by
    // timing out.
    ui::set_timeout_ms(300);
    auto text = ui::get_text(*dlg);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().code, ERROR_TIMEOUT);
    // The error text must name the owning process by its pid.
    EXPECT_NE(text.error().text.find(std::to_string(child.pid())), std::string::npos) << text.error().text;
    auto folder = root_.path() / "ui" / "automation";
    // A timed-out request must leave the ui/automation folder under the test root either missing
    // or empty.
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
    // Killed here, since the stalled child would otherwise sleep out its 30 s.
    child.kill();
}

TEST(AutomationWireTest, DecodersRefuseWhatTheEncodersDidNotWrite) {
    using namespace platform::automation::detail;
    // The argument holds a newline and a colon, the format's own separators, to show that fields
    // are taken by their length and not split on those characters.
    std::string good = encode(Request{Op::Type, 0x1234, "a\nb:c"});
    auto back = decode_request(good);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->op, Op::Type);
    EXPECT_EQ(back->hwnd, 0x1234u);
    EXPECT_EQ(back->argument, "a\nb:c");

    // After this header line, each field is its length, a colon, its bytes and a newline. 4660 is
    // 0x1234 written in decimal.
    const std::string magic = "twp-automation-request 1\n";
    for (const std::string& bad : {
             std::string{},
             good.substr(0, good.size() - 1),                 // cut short
             good + "x",                                      // trailing bytes
             magic + "1:9\n4:4660\n0:\n",                     // unknown operation
             magic + "1:3\n4:4660\n99:abc\n",                 // length past the end
             magic + "1:3\n4:4660\n3:abcX",                   // no line end after the field
             magic + "1:3\n4:46x0\n0:\n",                     // not a number
             magic + "1:3\n99999999999:4660\n0:\n",           // absurd length
             std::string("twp-automation-reply 1\n0:\n0:\n"),  // a reply is not a request
         })
        EXPECT_FALSE(decode_request(bad).has_value()) << bad;

    // A reply round-trips its code and its text. A reply holding only its code field must be
    // refused.
    auto reply = decode_reply(encode(Reply{ERROR_TIMEOUT, "slow"}));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->code, ERROR_TIMEOUT);
    EXPECT_EQ(reply->text, "slow");
    EXPECT_FALSE(decode_reply("twp-automation-reply 1\n4:1460\n").has_value());
}

}  // namespace
