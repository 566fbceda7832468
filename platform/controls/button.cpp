// The BUTTON class: push buttons, check boxes, radio buttons, group boxes and
// owner-drawn buttons; its state machine here, its painting in
// button_paint.cpp.

#include "platform/controls/internal/control_state.h"
#include "platform/controls/internal/standard_controls_internal.h"
#include "platform/window/hooks.h"
#include "platform/window/input.h"
#include "platform/window/keys.h"
#include "platform/window/message_queue.h"
#include "platform/window/tab_order.h"

namespace platform {

namespace {

using detail::ButtonState;

// The type is the style's BS_TYPEMASK bits, read afresh on each call, so a BM_SETSTYLE change
// takes effect on the next message.
std::uint32_t type_of(HWND hwnd) { return static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

// Only these six types keep a check state; set_check ignores every other type, so BM_SETCHECK on a
// push button, group box or owner-drawn button changes nothing.
bool is_checkable(std::uint32_t type) {
    switch (type) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
        return true;
    default:
        return false;
    }
}

bool is_radio(std::uint32_t type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }

// lParam packs client coordinates, x in the low word and y in the high word; the int16 casts keep
// the sign, so with capture a pointer 10 pixels left of the button (low word 0xFFF6) gives x = -10
// and counts as outside. Right and bottom edges are exclusive.
bool inside(HWND hwnd, LPARAM lParam) {
    RECT r;
    get_client_rect(hwnd, &r);
    const int x = static_cast<std::int16_t>(loword(static_cast<std::uintptr_t>(lParam)));
    const int y = static_cast<std::int16_t>(hiword(static_cast<std::uintptr_t>(lParam)));
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Returns early when nothing changes, so repeated moves on the same side do not repaint; a change
// adds ODA_SELECT to pending_action for draw_owner.
void set_pushed(HWND hwnd, ButtonState* s, bool pushed) {
    if (s->pushed == pushed) return;
    s->pushed = pushed;
    s->pending_action |= ODA_SELECT;
    detail::repaint_control(hwnd);
}

// Clamps in two steps: two-state types turn anything above BST_CHECKED into BST_CHECKED, then
// anything above BST_INDETERMINATE becomes BST_INDETERMINATE, so an indeterminate request on a
// plain check box checks it. The WS_TABSTOP sync runs even when the check itself is unchanged.
void set_check(HWND hwnd, ButtonState* s, UINT check) {
    const std::uint32_t type = type_of(hwnd);
    if (!is_checkable(type)) return;
    if (type != BS_3STATE && type != BS_AUTO3STATE && check > BST_CHECKED) check = BST_CHECKED;
    if (check > BST_INDETERMINATE) check = BST_INDETERMINATE;
    // A checked radio button is the one Tab stops at in its group.
    if (is_radio(type)) {
        auto style = static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE));
        const std::uint32_t wanted = check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
        if (wanted != style) set_window_long(hwnd, GWL_STYLE, static_cast<std::int32_t>(wanted));
    }
    if (s->check == check) return;
    s->check = check;
    detail::repaint_control(hwnd);
}

// An auto radio button that gets checked unchecks the other radio buttons
// of its group.
void check_in_group(HWND hwnd) {
    // The walk ends when get_next_dlg_group_item returns 0 or comes back to this button, so a
    // group that wraps around cannot loop forever. Only windows answering DLGC_RADIOBUTTON are
    // unchecked; the button then checks itself through BM_SETCHECK, which also gives it
    // WS_TABSTOP.
    HWND parent = get_parent(hwnd);
    if (!parent) return;
    HWND h = hwnd;
    while (true) {
        h = get_next_dlg_group_item(parent, h, false);
        if (!h || h == hwnd) break;
        if (send_message(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) send_message(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    send_message(hwnd, BM_SETCHECK, BST_CHECKED, 0);
}

// What a completed press does: auto types change their check, then the parent hears BN_CLICKED.
void click(HWND hwnd, ButtonState* s) {
    // Check changes go through BM_SETCHECK, the path a program uses, so clamping and repainting
    // apply; (check + 1) % 3 steps 0, 1, 2 and back to 0. BN_CLICKED comes after the change, so
    // the parent reads the new state.
    switch (type_of(hwnd)) {
    case BS_AUTOCHECKBOX:
        send_message(hwnd, BM_SETCHECK, s->check ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTO3STATE:
        send_message(hwnd, BM_SETCHECK, (s->check + 1) % 3, 0);
        break;
    case BS_AUTORADIOBUTTON:
        check_in_group(hwnd);
        break;
    default:
        break;
    }
    detail::notify_parent(hwnd, BN_CLICKED);
}

// Tracking is cleared before capture is released, so a WM_CAPTURECHANGED arriving during the
// release finds nothing to cancel.
void end_tracking(HWND hwnd, ButtonState* s) {
    s->tracking = ButtonState::Tracking::None;
    if (get_capture() == hwnd) release_capture();
    set_pushed(hwnd, s, false);
}

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // State exists from WM_NCCREATE to WM_NCDESTROY; any message arriving when none is attached
    // goes straight to def_window_proc.
    auto* s = detail::control_state<ButtonState>(hwnd);
    if (!s && message != WM_NCCREATE) return def_window_proc(hwnd, message, wParam, lParam);
    const std::uint32_t type = type_of(hwnd);
    switch (message) {
    case WM_NCCREATE:
        detail::attach_control_state<ButtonState>(hwnd);
        return def_window_proc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        detail::detach_control_state<ButtonState>(hwnd);
        return def_window_proc(hwnd, message, wParam, lParam);

    // check_in_group relies on DLGC_RADIOBUTTON to find a group's radio buttons; a group box
    // reports itself as static.
    case WM_GETDLGCODE:
        switch (type) {
        case BS_PUSHBUTTON:
        case BS_USERBUTTON:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
        }

    case BM_GETCHECK:
        return s->check;
    case BM_SETCHECK:
        set_check(hwnd, s, static_cast<UINT>(wParam));
        return 0;
    case BM_GETSTATE:
        return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
        set_pushed(hwnd, s, wParam != 0);
        return 0;
    // Only the type bits are replaced: a WS_TABSTOP | BS_PUSHBUTTON button given BS_DEFPUSHBUTTON
    // keeps WS_TABSTOP. A nonzero lParam asks for a repaint.
    case BM_SETSTYLE: {
        const auto style = static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE));
        const std::uint32_t wanted = (style & ~BS_TYPEMASK) | (static_cast<std::uint32_t>(wParam) & BS_TYPEMASK);
        if (wanted != style) set_window_long(hwnd, GWL_STYLE, static_cast<std::int32_t>(wanted));
        if (lParam) detail::repaint_control(hwnd);
        return 0;
    }
    case BM_CLICK:
        // A disabled button cannot be clicked, by a person or by a program.
        if (!is_window_enabled(hwnd) || type == BS_GROUPBOX) return 0;
        // Both messages carry lParam 0, the point (0,0), which inside() accepts for any non-empty
        // client rectangle, so the release ends in click(); a zero-sized button is pressed but
        // never clicked.
        send_message(hwnd, WM_LBUTTONDOWN, 0, 0);
        send_message(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_SETIMAGE: {
        // Returns the previous handle; BM_GETIMAGE gives the image back only when asked with the
        // stored image type.
        HGDIOBJ old = s->image;
        s->image = static_cast<HGDIOBJ>(lParam);
        s->image_type = static_cast<UINT>(wParam);
        detail::repaint_control(hwnd);
        return static_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return static_cast<UINT>(wParam) == s->image_type ? static_cast<LRESULT>(s->image) : 0;

    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        // Focus comes before capture; capture keeps mouse messages coming after the pointer leaves
        // the button.
        if (type == BS_GROUPBOX) return 0;
        set_focus(hwnd);
        set_capture(hwnd);
        s->tracking = ButtonState::Tracking::Mouse;
        set_pushed(hwnd, s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->tracking == ButtonState::Tracking::Mouse) set_pushed(hwnd, s, inside(hwnd, lParam));
        return 0;
    case WM_LBUTTONUP: {
        if (s->tracking != ButtonState::Tracking::Mouse) return 0;
        // Inside-ness is taken before end_tracking; a release outside cancels the press without a
        // click.
        const bool over = inside(hwnd, lParam);
        end_tracking(hwnd, s);
        if (over) click(hwnd, s);
        return 0;
    }
    case WM_KEYDOWN:
        // Only a space with no press in progress starts one, so auto-repeated WM_KEYDOWN while
        // space is held, like other keys, falls through to def_window_proc.
        if (wParam == VK_SPACE && s->tracking == ButtonState::Tracking::None && type != BS_GROUPBOX) {
            s->tracking = ButtonState::Tracking::Key;
            set_capture(hwnd);
            set_pushed(hwnd, s, true);
            return 0;
        }
        return def_window_proc(hwnd, message, wParam, lParam);
    case WM_KEYUP:
        if (wParam == VK_SPACE && s->tracking == ButtonState::Tracking::Key) {
            end_tracking(hwnd, s);
            click(hwnd, s);
            return 0;
        }
        return def_window_proc(hwnd, message, wParam, lParam);
    case WM_CAPTURECHANGED:
        // Another window took the capture: the press is dropped without a click, and capture is
        // not released since it already left.
        if (s->tracking != ButtonState::Tracking::None && static_cast<HWND>(lParam) != hwnd) {
            s->tracking = ButtonState::Tracking::None;
            set_pushed(hwnd, s, false);
        }
        return 0;
    case WM_CANCELMODE:
        if (s->tracking != ButtonState::Tracking::None) end_tracking(hwnd, s);
        return 0;

    case WM_SETFOCUS:
        s->focused = true;
        s->pending_action |= ODA_FOCUS;
        detail::repaint_control(hwnd);
        detail::control_focused(hwnd);
        if (get_window_long(hwnd, GWL_STYLE) & BS_NOTIFY) detail::notify_parent(hwnd, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        s->pending_action |= ODA_FOCUS;
        // Losing focus mid-press, such as tabbing away while space is held, cancels it without a
        // click.
        if (s->tracking != ButtonState::Tracking::None) end_tracking(hwnd, s);
        detail::repaint_control(hwnd);
        if (get_window_long(hwnd, GWL_STYLE) & BS_NOTIFY) detail::notify_parent(hwnd, BN_KILLFOCUS);
        return 0;
    case WM_ENABLE:
        detail::repaint_control(hwnd);
        return 0;
    case WM_SETTEXT: {
        // The default handler stores the text first, so the repaint draws the new caption.
        const LRESULT r = def_window_proc(hwnd, message, wParam, lParam);
        detail::repaint_control(hwnd);
        return r;
    }
    default:
        return detail::finish_control_message(hwnd, message, wParam, lParam, *s, detail::draw_button);
    }
}

}  // namespace

WNDPROC detail::button_window_proc() { return button_proc; }

}  // namespace platform
