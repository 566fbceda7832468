// Frames, placement, coordinates, metrics and the system menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/machine_root.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"
#include "platform/window/system_metrics.h"
#include "platform/window/window.h"
#include "platform/window/window_place.h"
#include "tests/support/test_root.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_recorder.h"

using namespace platform;
using twtest::Recorder;
using Seq = std::vector<std::string>;

namespace {

// Short alias for the fixture's message pump.
constexpr auto pump = twtest::pump_messages;

// Keeps windows hidden and at least 150 wide, as a monitor window that
// refuses to show before it is ready would.
LRESULT stubborn_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Edits the WINDOWPOS in place before recording it, so the position code sees the changed
    // flags and size. For example, a requested cx of 100 becomes 150. The width is raised only
    // when the move also resizes (SWP_NOSIZE clear).
    if (message == WM_WINDOWPOSCHANGING) {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        wp->flags &= ~SWP_SHOWWINDOW;
        if (!(wp->flags & SWP_NOSIZE)) wp->cx = std::max(wp->cx, 150);
    }
    // The message is still recorded, so the test sees WM_WINDOWPOSCHANGING in the sequence.
    return twtest::recording_proc(hwnd, message, wParam, lParam);
}

class FrameTest : public twtest::WindowFixture {
protected:
    // One WNDCLASS is reused for both classes. Only the procedure and the class name change for
    // the second registration.
    void SetUp() override {
        WindowFixture::SetUp();
        WNDCLASS wc;
        wc.lpfnWndProc = twtest::recording_proc;
        wc.lpszClassName = "TwpFramed";
        register_test_class(wc);
        wc.lpfnWndProc = stubborn_proc;
        wc.lpszClassName = "TwpStubborn";
        register_test_class(wc);
    }
    // Defaults to the TwpFramed class, no parent and no extended style.
    HWND make(const char* name, std::uint32_t style, int x, int y, int cx, int cy, HWND parent = 0,
              std::uint32_t ex = 0, const char* cls = "TwpFramed") {
        return make_window(name, cls, style, x, y, cx, cy, parent, ex);
    }
};

// One style combination, with the client rectangle and hit-test codes it must give a 300x200
// window.
struct FrameCase {
    const char* what;
    std::uint32_t style;
    std::uint32_t ex_style;
    // For WS_OVERLAPPEDWINDOW, {4,23,296,196} means 4-pixel borders on the left, right and bottom,
    // and 23 pixels at the top (4 of border plus 19 of caption).
    RECT client;  // in window coordinates
    // Each point is relative to the window's top-left corner; the loop adds the window's 10,20
    // origin before sending WM_NCHITTEST.
    std::vector<std::pair<POINT, LRESULT>> hits;  // window coordinates
};

TEST_F(FrameTest, StylesGiveTheirFramesAndHitTests) {
    const FrameCase cases[] = {
        {"sizing frame with caption", WS_OVERLAPPEDWINDOW, 0, RECT{4, 23, 296, 196},
         {{{150, 100}, HTCLIENT},
          {{40, 10}, HTCAPTION},
          {{285, 10}, HTCLOSE},
          {{10, 10}, HTSYSMENU},
          {{1, 100}, HTLEFT},
          {{150, 1}, HTTOP},
          {{299, 199}, HTBOTTOMRIGHT},
          {{150, 198}, HTBOTTOM}}},
        {"dialog frame", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME, RECT{3, 22, 297, 197},
         {{{1, 100}, HTBORDER}, {{286, 10}, HTCLOSE}, {{100, 10}, HTCAPTION}}},
        {"caption without system menu", WS_POPUP | WS_CAPTION, 0, RECT{3, 22, 297, 197},
         {{{286, 10}, HTCAPTION}}},
        {"thin border", WS_POPUP | WS_BORDER, 0, RECT{1, 1, 299, 199}, {{{0, 50}, HTBORDER}, {{1, 50}, HTCLIENT}}},
        {"client edge", WS_POPUP, WS_EX_CLIENTEDGE, RECT{2, 2, 298, 198}, {{{1, 50}, HTBORDER}}},
        {"bare", WS_POPUP, 0, RECT{0, 0, 300, 200}, {{{0, 0}, HTCLIENT}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case is created at 10,20 with size 300x200, so the window rectangle must be
        // 10,20,310,220 whatever the frame.
        HWND w = make("W", c.style, 10, 20, 300, 200, 0, c.ex_style);
        ASSERT_NE(w, 0u);
        RECT r;
        ASSERT_TRUE(get_window_rect(w, &r));
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
        EXPECT_EQ(r.right, 310);
        EXPECT_EQ(r.bottom, 220);
        ASSERT_TRUE(get_client_rect(w, &r));
        EXPECT_EQ(r.left, 0);
        // Only the client size and its left edge of 0 are checked here; the frame offset is
        // checked through client_to_screen.
        EXPECT_EQ(r.right, c.client.right - c.client.left);
        EXPECT_EQ(r.bottom, c.client.bottom - c.client.top);
        POINT origin{0, 0};
        ASSERT_TRUE(client_to_screen(w, &origin));
        // The client origin on screen is the window origin plus the client offset. For the
        // overlapped case that is 10+4=14 and 20+23=43.
        EXPECT_EQ(origin.x, 10 + c.client.left);
        EXPECT_EQ(origin.y, 20 + c.client.top);
        for (const auto& [pt, code] : c.hits)
            EXPECT_EQ(send_message(w, WM_NCHITTEST, 0, make_lparam(static_cast<std::uint16_t>(10 + pt.x),
                                                                   static_cast<std::uint16_t>(20 + pt.y))),
                      code)
                << pt.x << "," << pt.y;
        // adjust_window_rect_ex is the way back from the client to the window.
        RECT grown{0, 0, c.client.right - c.client.left, c.client.bottom - c.client.top};
        // With no menu (false), growing the client size by the frame must give back the 300x200
        // window. For the overlapped case 292x173 grows to 300x200.
        ASSERT_TRUE(adjust_window_rect_ex(&grown, c.style, false, c.ex_style));
        EXPECT_EQ(grown.right - grown.left, 300);
        EXPECT_EQ(grown.bottom - grown.top, 200);
        // Each case's window is destroyed so the next case starts without it.
        destroy_window(w);
    }
}

TEST_F(FrameTest, CloseBoxClickClosesThroughSysCommandUnlessCloseIsGrayed) {
    HWND w = make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    pump();
    // Only these messages are compared, which leaves out painting, activation and the rest of the
    // traffic.
    const std::vector<UINT> only = {WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY};
    // Presses and releases at the given points, then pumps so the queued messages are dispatched.
    // The window sits at 0,0, so its window and screen coordinates coincide.
    auto click_at = [&](POINT down, POINT up) {
        InputEvent e;
        e.kind = InputEvent::Kind::ButtonDown;
        e.pt = down;
        deliver_input(w, e);
        e.kind = InputEvent::Kind::ButtonUp;
        e.pt = up;
        deliver_input(w, e);
        pump();
    };

    // Grayed: the box does nothing.
    HMENU menu = get_system_menu(w, false);
    // enable_menu_item returns the item's previous state, so MF_ENABLED shows that close started
    // out enabled.
    EXPECT_EQ(enable_menu_item(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    Recorder::instance().clear();
    Recorder::instance().name(w, "W");
    click_at({285, 10}, {285, 10});
    EXPECT_TRUE(is_window(w));
    // With close grayed the button messages still arrive, but no WM_SYSCOMMAND follows.
    EXPECT_EQ(Recorder::instance().sequence(only), (Seq{"W:WM_NCLBUTTONDOWN", "W:WM_NCLBUTTONUP"}));

    // Pressed on the box, released on the caption: nothing either.
    EXPECT_EQ(enable_menu_item(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    // Each clear is followed by naming the window again, so its messages are recorded under W.
    Recorder::instance().clear();
    Recorder::instance().name(w, "W");
    // The press is on the close box (285,10) but the release is on the caption (100,10), so
    // nothing closes.
    click_at({285, 10}, {100, 10});
    EXPECT_TRUE(is_window(w));

    Recorder::instance().clear();
    Recorder::instance().name(w, "W");
    // The release at 286,11 is a different pixel but still inside the close box, so the click
    // counts and the window closes.
    click_at({285, 10}, {286, 11});
    EXPECT_FALSE(is_window(w));
    EXPECT_EQ(Recorder::instance().sequence(only), (Seq{"W:WM_NCLBUTTONDOWN", "W:WM_NCLBUTTONUP", "W:WM_SYSCOMMAND",
                                                        "W:WM_CLOSE", "W:WM_DESTROY"}));
}

TEST_F(FrameTest, WindowPosChangingDecidesWhatHappens) {
    // A TwpStubborn window, whose procedure rewrites every WM_WINDOWPOSCHANGING.
    HWND w = make("S", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, 0, 0, "TwpStubborn");
    Recorder::instance().clear();
    Recorder::instance().name(w, "S");
    // Asks for 100x80 at 5,6 and for the window to be shown.
    EXPECT_TRUE(set_window_pos(w, HWND_TOP, 5, 6, 100, 80, SWP_SHOWWINDOW | SWP_NOACTIVATE));
    EXPECT_FALSE(is_window_visible(w)) << "the handler cleared SWP_SHOWWINDOW";
    RECT r;
    get_window_rect(w, &r);
    // The handler raised the width from 100 to 150 and left the height at 80.
    EXPECT_EQ(r.right - r.left, 150) << "the handler's width";
    EXPECT_EQ(r.bottom - r.top, 80);
    // No show-related message follows, because the handler removed SWP_SHOWWINDOW.
    EXPECT_EQ(Recorder::instance().sequence(), (Seq{"S:WM_WINDOWPOSCHANGING", "S:WM_NCCALCSIZE",
                                                    "S:WM_WINDOWPOSCHANGED", "S:WM_MOVE", "S:WM_SIZE"}));
    for (const auto& m : Recorder::instance().received()) {
        if (m.message == WM_SIZE) {
            // The client size is the window size less the 4-pixel borders and the 19-pixel
            // caption: 150-8=142 wide and 80-8-19=53 high.
            EXPECT_EQ(m.lParam, make_lparam(150 - 8, 80 - 8 - 19)) << "the client size";
        }
        if (m.message == WM_MOVE) {
            // WM_MOVE carries the client's origin: 5+4=9 and 6+4+19=29.
            EXPECT_EQ(m.lParam, make_lparam(5 + 4, 6 + 4 + 19)) << "the client's place";
        }
    }
}

TEST_F(FrameTest, MinimizeAndRestoreSendTheirSizes) {
    HWND w = make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    Recorder::instance().clear();
    Recorder::instance().name(w, "W");
    // Minimize, restore and maximize each send one WM_SIZE whose wParam names the new state; the
    // three are checked in order below.
    show_window(w, SW_MINIMIZE);
    EXPECT_TRUE(is_iconic(w));
    show_window(w, SW_RESTORE);
    EXPECT_FALSE(is_iconic(w));
    show_window(w, SW_MAXIMIZE);
    EXPECT_TRUE(is_zoomed(w));
    RECT r;
    get_client_rect(w, &r);
    RECT work;
    ASSERT_TRUE(system_parameters_info(SPI_GETWORKAREA, 0, &work, 0));
    // When maximized, the client's right edge reaches the work area's right edge.
    EXPECT_EQ(r.right, work.right);
    std::vector<WPARAM> kinds;
    for (const auto& m : Recorder::instance().received())
        if (m.message == WM_SIZE) kinds.push_back(m.wParam);
    EXPECT_EQ(kinds, (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED, SIZE_MAXIMIZED}));
}

TEST_F(FrameTest, CoordinatesWalkUpTheParents) {
    HWND top = make("P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    HWND a = make("A", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 100, top);
    HWND b = make("B", WS_CHILD | WS_VISIBLE, 5, 6, 20, 20, a);
    // C is a second child of the top window, beside A.
    HWND c = make("C", WS_CHILD | WS_VISIBLE, 150, 10, 50, 50, top);
    // Client of P at 104,123; A's client at 115,134; B at 120,140.
    POINT pt{1, 2};
    // B's client origin is 120,140, so the client point 1,2 is 121,142 on screen.
    ASSERT_TRUE(client_to_screen(b, &pt));
    EXPECT_EQ(pt.x, 121);
    EXPECT_EQ(pt.y, 142);
    // A's client starts at 115,134, so the screen point 121,142 is 6,8 in A's client.
    ASSERT_TRUE(screen_to_client(a, &pt));
    EXPECT_EQ(pt.x, 6);
    EXPECT_EQ(pt.y, 8);
    POINT pts[2] = {{0, 0}, {1, 1}};
    // The return value packs the offset from B's client to C's client, x in the low word and y in
    // the high word. C's client starts at 104+150=254 and 123+10=133, so dx=120-254=-134 and
    // dy=140-133=7.
    EXPECT_EQ(map_window_points(b, c, pts, 2), make_lparam(static_cast<std::uint16_t>(-134), 7));
    // The second point moves by the same offset: 1-134=-133.
    EXPECT_EQ(pts[1].x, -133);
    EXPECT_EQ(window_from_point(POINT{121, 142}), b);
    // The point 116,135 is inside A's client but before B's origin of 120,140, so A is hit.
    EXPECT_EQ(window_from_point(POINT{116, 135}), a);
    // The point 110,110 lies above P's client top of 123, so it falls on the frame and names P
    // itself.
    EXPECT_EQ(window_from_point(POINT{110, 110}), top) << "the frame";
    // The point is in P's client coordinates. 20,20 falls inside A (10..110), and the search stops
    // at A instead of going on to B.
    EXPECT_EQ(child_window_from_point(top, POINT{20, 20}), a) << "one level down only";
    // No child covers 120,120, so the parent itself is returned.
    EXPECT_EQ(child_window_from_point(top, POINT{120, 120}), top);
    // A point outside the parent's client gives 0.
    EXPECT_EQ(child_window_from_point(top, POINT{-1, 0}), 0u);
    show_window(c, SW_HIDE);
    // 160,20 lies inside the hidden C. CWP_SKIPINVISIBLE passes over C and returns the parent,
    // while CWP_ALL still finds C.
    EXPECT_EQ(child_window_from_point_ex(top, POINT{160, 20}, CWP_SKIPINVISIBLE), top);
    EXPECT_EQ(child_window_from_point_ex(top, POINT{160, 20}, CWP_ALL), c);

    // Creation order is stacking and tab order.
    EXPECT_EQ(get_window(top, GW_CHILD), a);
    // B is A's child, not its sibling, so the sibling after A is C.
    EXPECT_EQ(get_window(a, GW_HWNDNEXT), c);
    EXPECT_EQ(get_window(c, GW_HWNDPREV), a);
    EXPECT_EQ(get_window(c, GW_HWNDNEXT), 0u);
    // Moving A to the bottom of the stacking order makes C the first child and A the last.
    set_window_pos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(get_window(top, GW_CHILD), c);
    EXPECT_EQ(get_window(c, GW_HWNDNEXT), a);

    RECT desk;
    ASSERT_TRUE(get_window_rect(get_desktop_window(), &desk));
    // The desktop window spans the screen width that the metrics report.
    EXPECT_EQ(desk.right, get_system_metrics(SM_CXSCREEN));
}

TEST_F(FrameTest, MetricsFollowTheComputersScreen) {
    // 1024x768 is the screen before any machine fact changes it.
    EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(get_system_metrics(SM_CYSCREEN), 768);
    // Setting the ScreenWidth and ScreenHeight machine facts changes the metrics read afterwards.
    ASSERT_TRUE(set_machine_fact("ScreenWidth", "800").ok());
    ASSERT_TRUE(set_machine_fact("ScreenHeight", "600").ok());
    EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 800);
    RECT work;
    ASSERT_TRUE(system_parameters_info(SPI_GETWORKAREA, 0, &work, 0));
    // The work area ends where the task bar begins: 600-kTaskBarHeight.
    EXPECT_EQ(work.bottom, 600 - kTaskBarHeight);
    EXPECT_EQ(get_system_metrics(SM_CYFULLSCREEN), work.bottom - get_system_metrics(SM_CYCAPTION));
    // An unknown action fails.
    EXPECT_FALSE(system_parameters_info(0x1234, 0, &work, 0));
}

TEST_F(FrameTest, SystemMenuIsAPerWindowCopyThatRevertGivesBack) {
    HWND w = make("W", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
    // Asking without revert creates the window's own copy of the menu; asking again gives the same
    // handle.
    HMENU menu = get_system_menu(w, false);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(get_system_menu(w, false), menu);
    ASSERT_EQ(get_menu_item_count(menu), 7);
    // The 0 at position 5 is the separator checked below.
    const UINT ids[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(get_menu_item_id(menu, i), ids[i]);
    EXPECT_EQ(get_menu_state(menu, 5, MF_BYPOSITION) & MF_SEPARATOR, MF_SEPARATOR);
    EXPECT_EQ(enable_menu_item(menu, SC_MOVE, MF_BYCOMMAND | MF_DISABLED), MF_ENABLED);
    // Position 1 is SC_MOVE, so the previous state returned is the MF_DISABLED that was just set
    // on it.
    EXPECT_EQ(enable_menu_item(menu, 1, MF_BYPOSITION | MF_GRAYED), MF_DISABLED);
    // An unknown command gives kMenuItemNotFound instead of a previous state.
    EXPECT_EQ(enable_menu_item(menu, 0x1234, MF_BYCOMMAND), kMenuItemNotFound);
    char text[32];
    // The returned 13 is the text's length: "&Close", a tab and "Alt+F4".
    EXPECT_EQ(get_menu_string(menu, SC_CLOSE, text, sizeof text, MF_BYCOMMAND), 13);
    EXPECT_STREQ(text, "&Close\tAlt+F4");
    EXPECT_TRUE(delete_menu(menu, SC_SIZE, MF_BYCOMMAND));
    EXPECT_TRUE(append_menu(menu, MF_STRING, 0x100, "About"));
    // One item is deleted and one is appended, so the count stays at 7 and the new item goes last
    // at position 6.
    EXPECT_EQ(get_menu_item_count(menu), 7);
    EXPECT_EQ(get_menu_item_id(menu, 6), 0x100u);
    // Position 99 is past the end, so nothing is removed.
    EXPECT_FALSE(remove_menu(menu, 99, MF_BYPOSITION));

    // Reverting returns 0 and drops the copy. The next non-revert call builds a fresh default menu
    // with SC_MOVE enabled (state 0), and the old handle is no longer valid (count -1).
    EXPECT_EQ(get_system_menu(w, true), 0u);
    HMENU fresh = get_system_menu(w, false);
    EXPECT_EQ(get_menu_item_count(fresh), 7);
    EXPECT_EQ(get_menu_state(fresh, SC_MOVE, MF_BYCOMMAND), 0u);
    EXPECT_EQ(get_menu_item_count(menu), -1) << "the old copy is gone";
}

}  // namespace
