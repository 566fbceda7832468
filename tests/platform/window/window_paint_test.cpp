// Invalidation, WM_PAINT and the pixels windows leave in their top-level
// window's surface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/message_queue.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/window_place.h"
#include "tests/support/test_root.h"
#include "tests/support/window_fixture.h"
#include "tests/support/window_recorder.h"

using namespace platform;
using twtest::Recorder;
using Seq = std::vector<std::string>;

namespace {

// Dispatches every message waiting on this thread's queue without blocking, and returns once
// peek_message finds none. The first test relies on this to deliver a WM_PAINT after the posted
// WM_USER within the same call.
void pump() {
    MSG msg;
    while (peek_message(&msg, 0, 0, 0, PM_REMOVE)) dispatch_message(&msg);
}

// Reads one pixel of the top-level window's surface, stored row by row with width pixels per row.
// The top byte is masked off so only 0xRRGGBB is compared. For example, x=21, y=11 on a 100-wide
// surface reads index 11*100+21=1121. x and y must lie inside the surface.
std::uint32_t pixel(HWND top, int x, int y) {
    const Surface* s = window_surface(top);
    return s->pixels[static_cast<std::size_t>(y) * s->width + x] & 0xFFFFFF;
}

// Repacks a COLORREF into the same 0xRRGGBB layout that pixel() returns, with red in bits 16..23,
// so system colours can be compared with surface pixels. For example, rgb(255,0,0) becomes
// 0xFF0000.
std::uint32_t rgb_of(COLORREF c) {
    return (static_cast<std::uint32_t>(get_r_value(c)) << 16) | (static_cast<std::uint32_t>(get_g_value(c)) << 8) |
           get_b_value(c);
}

// Copy of the PAINTSTRUCT from the most recent painting_proc paint. It lets a test check rcPaint
// and fErase after update_window has returned.
PAINTSTRUCT last_paint;

// Paints its whole client area red, and tries a blue band far outside it.
LRESULT painting_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_PAINT is recorded and handled here; every other message goes to the recording
    // procedure, so each paint shows up once in a recorded sequence.
    if (message == WM_PAINT) {
        Recorder::instance().add({hwnd, message, wParam, lParam});
        PAINTSTRUCT ps;
        // begin_paint fills ps with the area to paint and the erase flag. The first test shows it
        // also validates the window, so no second WM_PAINT follows.
        HDC hdc = begin_paint(hwnd, &ps);
        last_paint = ps;
        RECT client;
        get_client_rect(hwnd, &client);
        HBRUSH red = create_solid_brush(rgb(255, 0, 0));
        HBRUSH blue = create_solid_brush(rgb(0, 0, 255));
        // The blue band lies at negative client x, left of any window that paints it.
        // ChildPaintsAtItsPlaceAndNeverOutsideIt checks that the pixel just left of the child
        // stays the parent's colour, which proves drawing is clipped to the window.
        fill_rect(hdc, RECT{-100, -100, 0, 500}, blue);
        fill_rect(hdc, client, red);
        // Both brushes are made per paint and deleted before end_paint, so repeated paints leave
        // no brushes behind.
        delete_object(red);
        delete_object(blue);
        end_paint(hwnd, &ps);
        return 0;
    }
    return twtest::recording_proc(hwnd, message, wParam, lParam);
}

// Registers two classes from one reused WNDCLASS value. TwpPlain records everything and erases
// with the window colour. TwpRed paints through painting_proc over a 3D-face background. Fields
// set for the first registration carry over to the second unless overwritten.
class PaintTest : public twtest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        WNDCLASS wc;
        wc.lpfnWndProc = twtest::recording_proc;
        wc.hbrBackground = COLOR_WINDOW + 1;
        wc.lpszClassName = "TwpPlain";
        register_test_class(wc);
        wc.lpfnWndProc = painting_proc;
        wc.hbrBackground = COLOR_3DFACE + 1;
        wc.lpszClassName = "TwpRed";
        register_test_class(wc);
    }
    // Forwards to the fixture's make_window; parent 0 makes a top-level window.
    HWND make(const char* name, const char* cls, std::uint32_t style, int x, int y, int cx, int cy, HWND parent = 0) {
        return make_window(name, cls, style, x, y, cx, cy, parent);
    }
};

// The posted WM_USER is dispatched before any WM_PAINT, so painting waits until nothing else is
// queued. The top window paints and erases before its child. The hidden window H gets neither
// message.
TEST_F(PaintTest, PaintComesWhenNothingElseWaitsParentsBeforeChildren) {
    HWND top = make("P", "TwpPlain", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND child = make("C", "TwpPlain", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top);
    make("H", "TwpPlain", WS_CHILD, 50, 50, 20, 20, top);  // hidden: never painted
    (void)child;
    post_message(top, WM_USER, 0, 0);
    pump();
    EXPECT_EQ(Recorder::instance().sequence({WM_USER, WM_PAINT, WM_ERASEBKGND}),
              (Seq{"P:WM_USER+0", "P:WM_PAINT", "P:WM_ERASEBKGND", "C:WM_PAINT", "C:WM_ERASEBKGND"}));
    Recorder::instance().clear();
    Recorder::instance().name(top, "P");
    pump();
    EXPECT_TRUE(Recorder::instance().sequence({WM_PAINT}).empty()) << "begin_paint validated them";
}

// Two invalidated rectangles merge into their bounding box: {10,10,20,20} and {30,5,40,15} give
// left 10, top 5, right 40, bottom 20. update_window then delivers that paint at once with fErase
// false, because both invalidations passed false. For the same reason no WM_ERASEBKGND is
// recorded.
TEST_F(PaintTest, InvalidateValidateAndUpdateWindow) {
    HWND w = make("W", "TwpRed", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60);
    // Drains the paint that follows creation, so recording starts from a validated window.
    pump();
    Recorder::instance().clear();
    Recorder::instance().name(w, "W");

    RECT a{10, 10, 20, 20}, b{30, 5, 40, 15};
    invalidate_rect(w, &a, false);
    invalidate_rect(w, &b, false);
    RECT u;
    ASSERT_TRUE(get_update_rect(w, &u, false));
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.top, 5);
    EXPECT_EQ(u.right, 40);
    EXPECT_EQ(u.bottom, 20);
    ASSERT_TRUE(update_window(w));  // sends it now, without the queue
    EXPECT_EQ(Recorder::instance().sequence({WM_PAINT, WM_ERASEBKGND}), (Seq{"W:WM_PAINT"}));
    EXPECT_EQ(last_paint.rcPaint.left, 10);
    EXPECT_EQ(last_paint.rcPaint.bottom, 20);
    EXPECT_FALSE(last_paint.fErase);
    EXPECT_FALSE(get_update_rect(w, &u, false));

    // Invalidates the whole 100x60 client with erase. Validating the top 30 rows leaves rows
    // 30..60, so the update rect's top becomes 30. validate_rect with nullptr then clears the
    // rest, and the pump produces no paint.
    invalidate_rect(w, nullptr, true);
    RECT top_half{0, 0, 100, 30};
    validate_rect(w, &top_half);
    ASSERT_TRUE(get_update_rect(w, &u, false));
    EXPECT_EQ(u.top, 30) << "what remains of the area";
    validate_rect(w, nullptr);
    Recorder::instance().clear();
    pump();
    EXPECT_TRUE(Recorder::instance().sequence({WM_PAINT}).empty());

    // WM_SETREDRAW FALSE holds painting back.
    send_message(w, WM_SETREDRAW, 0, 0);
    // With redraw turned off, this invalidation yields no WM_PAINT. Turning redraw back on with
    // wParam 1 lets exactly one paint through on the next pump.
    invalidate_rect(w, nullptr, true);
    pump();
    EXPECT_TRUE(Recorder::instance().sequence({WM_PAINT}).empty());
    send_message(w, WM_SETREDRAW, 1, 0);
    pump();
    EXPECT_EQ(Recorder::instance().sequence({WM_PAINT}).size(), 1u);
}

TEST_F(PaintTest, ChildPaintsAtItsPlaceAndNeverOutsideIt) {
    // The parent's background is the window colour; the child paints red and
    // tries blue outside itself.
    HWND top = make("P", "TwpPlain", WS_POPUP | WS_VISIBLE | WS_BORDER, 0, 0, 100, 80);
    // The child sits at 20,10 in the parent's client, 30 wide and 25 high, and paints itself red
    // through painting_proc.
    HWND child = make("C", "TwpRed", WS_CHILD | WS_VISIBLE, 20, 10, 30, 25, top);
    pump();
    // The parent's erase colour, converted to the surface's 0xRRGGBB form.
    const std::uint32_t white = rgb_of(get_sys_color(COLOR_WINDOW));
    const std::uint32_t red = 0xFF0000;
    // Border 1: the child's client starts at 21,11 in the surface.
    EXPECT_EQ(pixel(top, 21, 11), red);
    // The child's client covers surface x 21..50 and y 11..35. So 50,35 is its last red pixel and
    // 51,35 already belongs to the parent.
    EXPECT_EQ(pixel(top, 50, 35), red);
    EXPECT_EQ(pixel(top, 51, 35), white);
    EXPECT_EQ(pixel(top, 20, 11), white) << "blue stayed inside the child's clip";
    EXPECT_EQ(pixel(top, 5, 50), white);
    // Surface 0,0 is the one-pixel WS_BORDER, drawn in the window-frame colour.
    EXPECT_EQ(pixel(top, 0, 0), rgb_of(get_sys_color(COLOR_WINDOWFRAME))) << "the border";

    // The snapshot holds only the child's own 30x25 pixels. at() keeps the top byte set (0xFF),
    // unlike pixel(), which masks it off.
    Image snap;
    ASSERT_TRUE(snapshot_window(child, &snap));
    EXPECT_EQ(snap.width, 30);
    EXPECT_EQ(snap.height, 25);
    EXPECT_EQ(snap.at(0, 0), 0xFFFF0000u);

    // Hiding the child leaves its place to the parent's background.
    show_window(child, SW_HIDE);
    // The pump delivers the parent's repaint of the uncovered area; 30,20 lay inside the child.
    pump();
    EXPECT_EQ(pixel(top, 30, 20), white);
}

// A class background is a system colour index plus one, and erasing fills the client with that
// colour. Each round unregisters the class after destroying its window, so the same name can be
// registered again with the next colour.
TEST_F(PaintTest, ClassBackgroundErasesWithItsColour) {
    struct Case {
        int color;
    } cases[] = {{COLOR_WINDOW}, {COLOR_3DFACE}, {COLOR_HIGHLIGHT}};
    for (const auto& c : cases) {
        WNDCLASS wc;
        wc.lpfnWndProc = def_window_proc;
        wc.hbrBackground = static_cast<std::uintptr_t>(c.color + 1);
        wc.lpszClassName = "TwpBackground";
        ASSERT_NE(register_class(wc), 0);
        HWND w = create_window_ex(0, "TwpBackground", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, 0, 0, 0, nullptr);
        pump();
        EXPECT_EQ(pixel(w, 10, 10), rgb_of(get_sys_color(c.color))) << c.color;
        destroy_window(w);
        EXPECT_TRUE(unregister_class("TwpBackground", 0));
    }
}

// The window is 200x100 with a caption and a close box. The pixel positions below come from that
// frame layout and the active state it gets when shown.
TEST_F(PaintTest, CaptionShowsActivationAndTheCloseBoxItsState) {
    HWND w = make("W", "TwpPlain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100);
    pump();
    // Caption bar from 4,4; its first column is the active caption colour.
    EXPECT_EQ(pixel(w, 4, 10), rgb_of(get_sys_color(COLOR_ACTIVECAPTION)));
    EXPECT_EQ(pixel(w, 4, 22), rgb_of(get_sys_color(COLOR_3DFACE))) << "the line under the caption";
    // The close box: 16 x 14 at 178,6; its cross starts at 182,9.
    EXPECT_EQ(pixel(w, 182, 9), rgb_of(get_sys_color(COLOR_BTNTEXT)));
    EXPECT_EQ(pixel(w, 179, 7), rgb_of(get_sys_color(COLOR_BTNHIGHLIGHT))) << "raised bevel";

    // Graying SC_CLOSE in the system menu changes how the close box is drawn. RDW_FRAME with
    // RDW_UPDATENOW repaints the non-client area before redraw_window returns, so no pump is
    // needed before reading pixels.
    enable_menu_item(get_system_menu(w, false), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    redraw_window(w, nullptr, 0, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(pixel(w, 182, 9), rgb_of(get_sys_color(COLOR_BTNSHADOW))) << "grayed cross";
    EXPECT_EQ(pixel(w, 183, 10), rgb_of(get_sys_color(COLOR_BTNSHADOW)));
    EXPECT_EQ(pixel(w, 190, 10), rgb_of(get_sys_color(COLOR_BTNHIGHLIGHT))) << "the cross's engraved shadow";

    // Clearing the active window and pumping repaints the caption in the inactive colour.
    set_active_window(0);
    pump();
    EXPECT_EQ(pixel(w, 4, 10), rgb_of(get_sys_color(COLOR_INACTIVECAPTION)));
}

}  // namespace
