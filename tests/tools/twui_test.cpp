// twui as a person runs it: the built program, started as a child, driving
// a dialog shown by another child process of the same computer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/controls/standard_controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/image/image_files.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/child_process.h"
#include "tests/support/probe_dialog.h"
#include "tests/support/test_root.h"

namespace {

// Shows the probe dialog and prints its handle as 0x plus eight hex digits, which is why the tests
// check for exactly ten characters; the flush makes the line reach the parent before the loop
// blocks.
twtest::ChildRole probe_process("probe", [](const std::vector<std::string>&) {
    platform::HWND dlg = twtest::create_probe_dialog("Tool Probe");
    if (!dlg) return 1;
    std::printf("0x%08X\n", dlg);
    std::fflush(stdout);
    twtest::run_probe_loop(dlg);
    return 0;
});

// A dialog whose Escape ends its program, as the last dialog of a tool does.
twtest::ChildRole ending_process("ends-on-escape", [](const std::vector<std::string>&) {
    using namespace platform;
    // Built from its own template so that its dialog procedure can react to IDCANCEL, which the
    // probe dialog is not set up to end on.
    DialogTemplate tmpl;
    tmpl.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    tmpl.caption = "Ending Probe";
    tmpl.cx = 120;
    tmpl.cy = 40;
    DialogItemTemplate ok;
    ok.class_name = "BUTTON";
    ok.id = IDOK;
    ok.text = "OK";
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    ok.x = 60;
    ok.y = 20;
    ok.cx = 50;
    ok.cy = 14;
    tmpl.items = {ok};
    HWND dlg = create_dialog_indirect_param(
        0, tmpl, 0,
        [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::intptr_t {
            // Escape reaches the procedure as WM_COMMAND with IDCANCEL in the low word of wParam;
            // destroying the window and posting quit makes get_message return 0, so the process
            // exits 0, which the test waits for.
            if (message == WM_COMMAND && (wParam & 0xFFFF) == IDCANCEL) {
                destroy_window(hwnd);
                post_quit_message(0);
                return 1;
            }
            return 0;
        },
        0);
    if (!dlg) return 1;
    std::printf("0x%08X\n", dlg);
    std::fflush(stdout);
    MSG msg;
    while (get_message(&msg, 0, 0, 0) > 0) {
        // is_window is checked first because messages can still arrive after the dialog is
        // destroyed; those go straight to dispatch.
        if (!is_window(dlg) || !is_dialog_message(dlg, &msg)) {
            translate_message(&msg);
            dispatch_message(&msg);
        }
    }
    return 0;
});

// A dialog whose thread stops taking messages once it is shown: it is
// there, but never answers.
twtest::ChildRole hung_process("hung", [](const std::vector<std::string>&) {
    platform::HWND dlg = twtest::create_probe_dialog("Hung Probe");
    if (!dlg) return 1;
    std::printf("0x%08X\n", dlg);
    std::fflush(stdout);
    // pause is never followed by reading messages, so the dialog exists but never answers; the
    // process ends only when the test kills it.
    for (;;) ::pause();
});

using ToolRun = twtest::ProgramRun;

// Each test gets a fresh machine root and a running probe dialog whose handle text is kept in
// handle_.
class TwuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TWPRINTER_HEADLESS", "1", 1);
        probe_.emplace(twtest::spawn_child("probe"));
        handle_ = probe_->read_line();
        // Any length other than ten means the probe failed or printed something other than its
        // handle.
        ASSERT_EQ(handle_.size(), 10u) << handle_;
    }
    void TearDown() override {
        // The check covers a SetUp that stopped before the probe was made; otherwise the probe
        // runs until killed here.
        if (probe_) probe_->kill();
        ::unsetenv("TWPRINTER_HEADLESS");
    }
    // The test reads one stream.
    ToolRun twui(const std::vector<std::string>& args) { return twtest::run_program(TWUI_PATH, args); }

    // Declared before probe_, so the root exists when SetUp spawns the probe and is destroyed
    // after the probe object.
    twtest::TempMachineRoot root_;
    std::optional<twtest::ChildProcess> probe_;
    std::string handle_;
};

// Windows are named by handle text or by caption: the exact caption, another case such as tool
// probe, or a part such as Probe all reach the same dialog.
TEST_F(TwuiTest, ListTextStateAndClickDriveTheDialog) {
    auto list = twui({"list"});
    ASSERT_EQ(list.code, 0) << list.output;
    EXPECT_NE(list.output.find(handle_ + " 0x00000000"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("\"Tool Probe\""), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("    101 ve"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("SysTreeView32"), std::string::npos) << list.output;

    EXPECT_EQ(twui({"text", "Tool Probe", "101"}).output, "Press\n");
    auto state = twui({"state", handle_, "102"});
    EXPECT_NE(state.output.find("check=0\n"), std::string::npos) << state.output;
    EXPECT_EQ(twui({"click", "tool probe", "102"}).code, 0);
    // Clicking 102 turns its check from 0 to 1, read back through state.
    state = twui({"state", handle_, "102"});
    EXPECT_NE(state.output.find("check=1\n"), std::string::npos) << state.output;
    EXPECT_NE(state.output.find("enabled=1\n"), std::string::npos) << state.output;

    // Without a control id, text returns the dialog's own text, which after clicking button 101
    // reads pressed 1.
    EXPECT_EQ(twui({"click", "Probe", "101"}).code, 0);
    EXPECT_EQ(twui({"text", handle_}).output, "Tool Probe pressed 1\n");
}

TEST_F(TwuiTest, TypeKeyChooseAndShot) {
    // Control 103 is clicked first so the typed keys go to it; Backspace then removes the last
    // letter, leaving magent.
    ASSERT_EQ(twui({"click", handle_, "103"}).code, 0);
    ASSERT_EQ(twui({"type", handle_, "magenta"}).code, 0);
    ASSERT_EQ(twui({"key", handle_, "Backspace"}).code, 0);
    EXPECT_EQ(twui({"text", handle_, "103"}).output, "magent\n");

    // choose picks the item whose text is Papers in control 105, and state reads it back as
    // selected_text.
    ASSERT_EQ(twui({"choose", handle_, "105", "Papers"}).code, 0);
    EXPECT_NE(twui({"state", handle_, "105"}).output.find("selected_text=Papers\n"), std::string::npos);

    auto png = root_.path() / "tool.png";
    auto shot = twui({"shot", handle_, png.string()});
    ASSERT_EQ(shot.code, 0) << shot.output;
    auto image = platform::read_image_file(png);
    ASSERT_TRUE(image.ok());
    // Only a size above 100 by 100 is checked, not the pixels.
    EXPECT_GT(image->width, 100);
    EXPECT_GT(image->height, 100);
}

// A key that ends the program it was given to did what it was meant to: the
// window going away before it could answer is success, not a time-out.
TEST_F(TwuiTest, AKeyThatEndsItsTargetSucceeds) {
    auto ending = twtest::spawn_child("ends-on-escape");
    const std::string handle = ending.read_line();
    ASSERT_EQ(handle.size(), 10u) << handle;
    // --timeout comes before the command; with 30000 ms, a twui that took the window's going for
    // no answer would give 6 only after that wait, so exit 0 shows it did not.
    ToolRun r = twui({"--timeout", "30000", "key", handle, "Escape"});
    EXPECT_EQ(r.code, 0) << r.output;
    // The child's exit 0 shows Escape reached its procedure and ended its message loop.
    EXPECT_EQ(ending.wait(), 0);
}

// A request to a window whose program does not answer ends at --timeout,
// which says so and gives the timeout's exit code; the window is left as it was.
TEST_F(TwuiTest, AWindowThatDoesNotAnswerTimesOut) {
    auto hung = twtest::spawn_child("hung");
    const std::string handle = hung.read_line();
    ASSERT_EQ(handle.size(), 10u) << handle;
    // A command that changes the control and one that only reads it must both end at 200 ms with
    // exit code 6 and the same message.
    for (const std::string command : {"click", "state"}) {
        ToolRun r = twui({"--timeout=200", command, handle, "101"});
        EXPECT_EQ(r.code, 6) << command << ": " << r.output;
        EXPECT_NE(r.output.find("twui: window "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("did not answer within 200 ms"), std::string::npos) << r.output;
    }
    // The hung child never ends by itself, so it is killed here.
    hung.kill();
}

// Exit codes: 2 for a bad command line, 3 for a window, control or item that cannot be found, 1
// for a value the command cannot use; the cases name the fixture's Tool Probe dialog.
TEST_F(TwuiTest, MistakesGiveTheirOwnExitCodesAndSayWhat) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{}, 2, "usage"},
        {{"paint"}, 2, "unknown command"},
        {{"click"}, 2, "wrong arguments"},
        {{"--timeout"}, 2, "--timeout needs a value"},
        {{"text", "No Such Window"}, 3, "No Such Window"},
        {{"click", "0x00000FFF"}, 3, "no window 0x00000FFF"},
        {{"click", "Tool Probe", "999"}, 3, "no control with id 999"},
        {{"click", "Tool Probe", "twelve"}, 1, "not a control id"},
        {{"choose", "Tool Probe", "104", "Omega"}, 3, "Omega"},
        {{"choose", "Tool Probe", "101", "Alpha"}, 1, "not a list view"},
        {{"key", "Tool Probe", "Hyper"}, 1, "unknown key"},
    };
    for (const auto& c : cases) {
        auto r = twui(c.args);
        EXPECT_EQ(r.code, c.code) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

}  // namespace
