// The STATIC class: labels, pictures, rectangles and frames; its messages
// here, its painting in static_paint.cpp.

#include "platform/controls/internal/control_state.h"
#include "platform/controls/internal/standard_controls_internal.h"
#include "platform/window/message_queue.h"

namespace platform {

namespace {

using detail::StaticState;

// The low bits of the style hold one type value, not separate flags, so every caller compares the
// result with == or switches on it.
std::uint32_t type_of(HWND hwnd) { return static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE)) & SS_TYPEMASK; }

// Frees the picture only when the control loaded it itself. A picture handed in through
// STM_SETIMAGE or STM_SETICON is left alone. The handle and flag are cleared either way, so a
// second call does nothing.
void drop_image(StaticState* s) {
    if (s->owns_image && s->image) detail::delete_control_image(s->image, s->image_type);
    s->image = 0;
    s->owns_image = false;
}

// An icon or bitmap static names its picture by its text: "#id" or a name,
// in the module the control was made for.
void load_named_image(HWND hwnd, StaticState* s, const char* name, std::uint32_t type) {
    // A null or empty name keeps whatever picture is already shown.
    if (!name || !*name) return;
    const UINT image_type = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
    // Names resolve against the module stored in the window's GWL_HINSTANCE.
    const auto instance = static_cast<Handle>(get_window_long_ptr(hwnd, GWL_HINSTANCE));
    // The old picture is dropped only after a successful load, so a name that fails to load leaves
    // the current picture in place.
    if (HGDIOBJ image = detail::load_control_image(instance, name, image_type)) {
        drop_image(s);
        s->image = image;
        s->image_type = image_type;
        s->owns_image = true;
    }
}

// Installs a caller's picture for STM_SETIMAGE and STM_SETICON, returning the previous handle or 0
// when refused.
LRESULT set_image(HWND hwnd, StaticState* s, UINT image_type, HGDIOBJ image) {
    const std::uint32_t type = type_of(hwnd);
    // A picture of the wrong kind for an SS_ICON or SS_BITMAP control is refused with 0 and
    // changes nothing. Other static types accept either kind.
    if ((type == SS_ICON && image_type != IMAGE_ICON) || (type == SS_BITMAP && image_type != IMAGE_BITMAP)) return 0;
    // The previous picture goes back to the caller, who now owns it, as on Windows.
    const HGDIOBJ old = s->image;
    // A picture set this way is never freed by the control: drop_image skips it at WM_NCDESTROY
    // and on a later load.
    s->owns_image = false;
    s->image = image;
    s->image_type = image_type;
    detail::repaint_control(hwnd);
    return static_cast<LRESULT>(old);
}

// State is attached on WM_NCCREATE and detached on WM_NCDESTROY. Any other message arriving
// without state goes straight to the default procedure.
LRESULT static_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = detail::control_state<StaticState>(hwnd);
    if (!s && message != WM_NCCREATE) return def_window_proc(hwnd, message, wParam, lParam);
    // The type is read again for each message, so it follows the current style.
    const std::uint32_t type = type_of(hwnd);
    switch (message) {
    case WM_NCCREATE: {
        // The state must exist before load_named_image, which stores the picture in it.
        s = detail::attach_control_state<StaticState>(hwnd);
        auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // A null CREATESTRUCT skips the picture load and passes lParam through unchanged.
        if (cs && (type == SS_ICON || type == SS_BITMAP)) {
            load_named_image(hwnd, s, cs->lpszName, type);
            // The name is not a caption: the window keeps no text.
            CREATESTRUCT copy = *cs;
            copy.lpszName = nullptr;
            return def_window_proc(hwnd, message, wParam, reinterpret_cast<LPARAM>(&copy));
        }
        return def_window_proc(hwnd, message, wParam, lParam);
    }
    // The picture is released while the state still exists, because drop_image reads its ownership
    // flag.
    case WM_NCDESTROY:
        drop_image(s);
        detail::detach_control_state<StaticState>(hwnd);
        return def_window_proc(hwnd, message, wParam, lParam);

    case WM_GETDLGCODE:
        return DLGC_STATIC;
    // For picture types the text is a picture name. It returns 1 even when the name is empty or
    // fails to load, and no text is stored.
    case WM_SETTEXT:
        if (type == SS_ICON || type == SS_BITMAP) {
            load_named_image(hwnd, s, reinterpret_cast<const char*>(lParam), type);
            detail::repaint_control(hwnd);
            return 1;
        } else {
            const LRESULT r = def_window_proc(hwnd, message, wParam, lParam);
            detail::repaint_control(hwnd);
            return r;
        }
    case STM_SETIMAGE:
        return set_image(hwnd, s, static_cast<UINT>(wParam), static_cast<HGDIOBJ>(lParam));
    case STM_GETIMAGE:
        // The handle comes back only if the requested kind matches the stored one. For example,
        // asking for IMAGE_BITMAP while an icon is shown gives 0.
        return static_cast<UINT>(wParam) == s->image_type ? static_cast<LRESULT>(s->image) : 0;
    case STM_SETICON:
        return set_image(hwnd, s, IMAGE_ICON, static_cast<HGDIOBJ>(wParam));
    case STM_GETICON:
        return s->image_type == IMAGE_ICON ? static_cast<LRESULT>(s->image) : 0;

    case WM_LBUTTONDOWN:
        // Click notifications go to the parent only when the control has SS_NOTIFY.
        if (get_window_long(hwnd, GWL_STYLE) & SS_NOTIFY) detail::notify_parent(hwnd, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        if (get_window_long(hwnd, GWL_STYLE) & SS_NOTIFY) detail::notify_parent(hwnd, STN_DBLCLK);
        return 0;
    case WM_ENABLE:
        // A non-zero wParam means enabled. The repaint happens with or without SS_NOTIFY, so text
        // changes to or from the gray disabled colour.
        if (get_window_long(hwnd, GWL_STYLE) & SS_NOTIFY) detail::notify_parent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
        detail::repaint_control(hwnd);
        return 0;
    default:
        // All remaining messages, painting included, go through finish_control_message with
        // draw_static as the painter.
        return detail::finish_control_message(hwnd, message, wParam, lParam, *s, detail::draw_static);
    }
}

}  // namespace

// Gives code outside this file's anonymous namespace access to static_proc.
WNDPROC detail::static_window_proc() { return static_proc; }

}  // namespace platform
