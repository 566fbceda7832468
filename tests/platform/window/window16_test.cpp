/*
 * Checks that a window's 16-bit handle names the same window in another process, and that stale,
 * zero or out-of-table 16-bit handles name nothing. The to-full-handle child role turns each
 * argument back into a full handle with wow_handle32 and prints one per line. The test passes the
 * child five live handles, a destroyed window's handle, 0 and 0xFFF4, then reads the lines back in
 * argument order. It then checks in this process that the live handles are distinct and that the
 * stale one fails with ERROR_INVALID_WINDOW_HANDLE.
 */
#include "platform/window/window16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/window/window.h"
#include "tests/support/child_process.h"
#include "tests/support/window_fixture.h"

using namespace platform;

namespace {

// Converts each 16-bit handle given back to a full handle and prints it.
twtest::ChildRole to_full_handle("to-full-handle", [](const std::vector<std::string>& args) {
    // Each argument is parsed as an unsigned decimal and narrowed to HWND16, and each result is
    // printed on its own line so the parent can pair lines with arguments by order.
    for (const std::string& a : args) std::printf("%u\n", wow_handle32(static_cast<HWND16>(std::stoul(a))));
    // Flushing before returning makes every line reach the parent's pipe before the child exits.
    std::fflush(stdout);
    return 0;
});

class Window16Test : public twtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        WNDCLASS wc;
        wc.lpfnWndProc = def_window_proc;
        wc.lpszClassName = "TwpWindow16";
        register_test_class(wc);
    }
};

TEST_F(Window16Test, SixteenBitHandlesNameLiveWindowsInEveryProcess) {
    std::vector<HWND> windows;
    // The windows are 1x1 and unstyled, because only their handles are used.
    for (int i = 0; i < 5; ++i) windows.push_back(make_window("", "TwpWindow16", 0, 0, 0, 1, 1));
    HWND gone = make_window("", "TwpWindow16", 0, 0, 0, 1, 1);
    // A window destroyed right away gives a 16-bit handle whose slot no longer holds a live
    // window.
    ASSERT_TRUE(destroy_window(gone));

    std::vector<std::string> args;
    for (HWND w : windows) {
        ASSERT_NE(wow_handle16(w), 0);
        args.push_back(std::to_string(wow_handle16(w)));
    }
    args.push_back(std::to_string(wow_handle16(gone)));
    args.push_back("0");
    args.push_back(std::to_string(0xFFF4));  // -12 as a 16-bit handle: no such slot
    auto child = twtest::spawn_child("to-full-handle", args);
    // The child prints in argument order, so the first five lines belong to the five live windows
    // in creation order.
    for (HWND w : windows) EXPECT_EQ(child.read_line(), std::to_string(w));
    EXPECT_EQ(child.read_line(), "0") << "a destroyed window";
    EXPECT_EQ(child.read_line(), "0") << "16-bit handle 0";
    EXPECT_EQ(child.read_line(), "0") << "a slot beyond the table";
    EXPECT_EQ(child.wait(), 0);

    for (std::size_t i = 0; i < windows.size(); ++i)
        for (std::size_t j = i + 1; j < windows.size(); ++j)
            EXPECT_NE(wow_handle16(windows[i]), wow_handle16(windows[j]));
    // A stale 16-bit handle maps to 0 and sets the last error.
    EXPECT_EQ(wow_handle32(wow_handle16(gone)), 0u);
    EXPECT_EQ(last_error(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
