// A window's state, place and data; activation, focus and the front of the
// computer's windows.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/thread.h"
#include "platform/window/display.h"
#include "platform/window/internal/paint_internal.h"
#include "platform/window/internal/window_internal.h"
#include "platform/window/internal/window_objects.h"
#include "platform/window/message_queue.h"
#include "platform/window/system_metrics.h"
#include "platform/window/window.h"
#include "platform/window/window_place.h"
#include "platform/window/window_table.h"

namespace platform {

using namespace window_objects;

// --- State and position -----------------------------------------------------------

namespace {

// Packs the client width into the low word and the height into the high word, each cut to 16 bits.
// A client rect of {10, 20, 110, 70} gives 100 and 50.
LPARAM size_lparam(const RECT& client) {
    return make_lparam(static_cast<std::uint16_t>(client.right - client.left),
                       static_cast<std::uint16_t>(client.bottom - client.top));
}

// Minimizing keeps the window's place and hides it from the display;
// restoring gives it back and repaints it.
void set_minimized(const std::shared_ptr<Window>& w, bool minimized) {
    // These copies are filled under the lock. The display calls and WM_SIZE below then run after
    // it is released, so a handler can call back into the window layer.
    RECT client, screen;
    bool top_level;
    std::string title;
    Surface* surface = nullptr;
    bool maximized = false;
    {
        std::lock_guard guard(state().lock);
        // Asking for the state the window already has does nothing, so no second WM_SIZE is sent.
        if (w->minimized == minimized) return;
        w->minimized = minimized;
        client = w->client;
        const POINT o = window_origin_locked(*w);
        // This is the window rectangle in screen coordinates. The display gets it back when a
        // top-level window is restored.
        screen = RECT{o.x, o.y, o.x + w->cx, o.y + w->cy};
        top_level = is_top_level(*w);
        title = w->text;
        surface = w->surface.get();
        maximized = w->maximized;
        // A visible window that comes back from minimized is marked for a full repaint, because it
        // was not drawn while minimized.
        if (!minimized && visible_locked(*w)) detail::invalidate_locked(*w, nullptr, true, true, true);
        // A minimized child is no longer drawn, so the part of the parent it covered is marked for
        // repaint.
        if (minimized && w->parent) detail::invalidate_parent_area_locked(*w, RECT{w->x, w->y, w->x + w->cx, w->y + w->cy});
    }
    // Only visible top-level windows go to the display. Children are drawn inside their parent.
    if (top_level && is_window_visible(w->hwnd)) {
        if (minimized) {
            display::window_hidden(w->hwnd);
        } else if (surface) {
            display::window_shown(w->hwnd, *surface, screen, title);
        }
    }
    // A minimized window reports 0 x 0. A restored one reports SIZE_MAXIMIZED or SIZE_RESTORED,
    // depending on the flag that show_window set before this call.
    send_message(w->hwnd, WM_SIZE, minimized ? SIZE_MINIMIZED : (maximized ? SIZE_MAXIMIZED : SIZE_RESTORED),
                 minimized ? 0 : size_lparam(client));
}

}  // namespace

// Returns whether the window was visible before the call, not whether the call succeeded.
bool show_window(HWND hwnd, int command) {
    auto w = local_window(hwnd);
    if (!w) return false;
    // Every command other than SW_HIDE shows the window.
    const bool show = command != SW_HIDE;
    bool was = false;
    bool top_level = false;
    {
        std::lock_guard guard(state().lock);
        was = (w->style & WS_VISIBLE) != 0;
        top_level = is_top_level(*w);
    }
    const bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
    const bool maximize = command == SW_SHOWMAXIMIZED;
    // A restore command changes the window's rectangle only when the window was maximized.
    // Otherwise it just shows the window and leaves minimized state.
    const bool restore = command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWDEFAULT;
    // Activation is skipped for the commands that ask for no activation, and for SW_MINIMIZE.
    const bool activate = show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                          command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
    bool was_maximized = false;
    {
        std::lock_guard guard(state().lock);
        was_maximized = w->maximized;
    }
    // WM_SHOWWINDOW goes out only on a real change of visibility, and before set_window_pos, as
    // the header describes.
    if (show != was) send_message(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    if (!show) {
        if (was)
            set_window_pos(hwnd, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        if (maximize || (restore && was_maximized)) {
            RECT target;
            {
                std::lock_guard guard(state().lock);
                // The normal rectangle is saved only when the window goes from normal to
                // maximized. Maximizing twice, or maximizing from minimized, keeps the earlier
                // saved rectangle that a restore goes back to.
                if (maximize && !w->maximized && !w->minimized)
                    w->restore = RECT{w->x, w->y, w->x + w->cx, w->y + w->cy};
                // For a restore this clears the flag, and the target stays the saved rectangle.
                w->maximized = maximize;
                target = w->restore;
            }
            // The window leaves minimized state before it is resized, so its later WM_SIZE reports
            // the new size.
            if (is_iconic(hwnd)) set_minimized(w, false);
            if (maximize) {
                RECT work;
                system_parameters_info(SPI_GETWORKAREA, 0, &work, 0);
                target = work;
                // A top-level window grows by its frame on each side. A child fills its parent's
                // client area. A window with neither keeps the work area.
                if (top_level) {
                    // The frame goes past the work area's edges, as on Windows.
                    const RECT f = frame_insets(get_window_long(hwnd, GWL_STYLE), get_window_long(hwnd, GWL_EXSTYLE));
                    target = RECT{work.left - f.left, work.top - f.left, work.right + f.right, work.bottom + f.bottom};
                } else if (HWND p = get_parent(hwnd)) {
                    get_client_rect(p, &target);
                }
            }
            // A hidden window is shown in the same call. SWP_FRAMECHANGED makes set_window_pos
            // send WM_NCCALCSIZE even when the size is unchanged.
            set_window_pos(hwnd, 0, target.left, target.top, target.right - target.left, target.bottom - target.top,
                           (was ? 0 : SWP_SHOWWINDOW) | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        } else if (!was) {
            // Showing a window that is not maximized keeps its place and size.
            set_window_pos(hwnd, 0, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Minimizing comes after the window is shown, so set_minimized finds it visible and takes
        // it off the display.
        if (minimize)
            set_minimized(w, true);
        else if (restore || maximize)
            set_minimized(w, false);
    }
    // Activation is one window per thread, so only the owning thread changes it, and only for
    // top-level windows. A window that ends up hidden or minimized gives up activation if it held
    // it.
    if (w->tid == current_thread_id() && top_level) {
        const bool visible = is_window_visible(hwnd);
        if (activate && visible && !minimize)
            set_active_window(hwnd);
        else if ((!visible || minimize) && get_active_window() == hwnd)
            set_active_window(0);
    }
    return was;
}

// Windows of this process are read from their own state. Others are read from the table, where an
// entry whose process has died counts as not visible.
bool is_window_visible(HWND hwnd) {
    if (auto w = find(hwnd)) {
        std::lock_guard guard(state().lock);
        return (w->style & WS_VISIBLE) != 0;
    }
    auto r = detail::table_get(hwnd, true);
    return r && (r->style & WS_VISIBLE);
}

// Returns whether the window was disabled before the call.
bool enable_window(HWND hwnd, bool enable) {
    auto w = local_window(hwnd);
    if (!w) return false;
    bool was_disabled;
    {
        std::lock_guard guard(state().lock);
        was_disabled = (w->style & WS_DISABLED) != 0;
    }
    // WM_CANCELMODE is sent before the style changes, and only when the window goes from enabled
    // to disabled.
    if (!enable && !was_disabled) send_message(hwnd, WM_CANCELMODE, 0, 0);
    {
        std::lock_guard guard(state().lock);
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // The rest runs only when the state really changed. The new style is published, the focus is
    // dropped, and WM_ENABLE is sent last.
    if (was_disabled == enable) {
        publish(hwnd);
        // A window that can no longer take input gives up the focus.
        if (!enable && w->tid == current_thread_id() && get_focus() == hwnd) set_focus(0);
        send_message(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return was_disabled;
}

bool is_window_enabled(HWND hwnd) {
    if (auto w = find(hwnd)) {
        std::lock_guard guard(state().lock);
        return !(w->style & WS_DISABLED);
    }
    auto r = detail::table_get(hwnd, true);
    return r && !(r->style & WS_DISABLED);
}

bool move_window(HWND hwnd, int x, int y, int width, int height, bool repaint) {
    return set_window_pos(hwnd, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool get_window_rect(HWND hwnd, RECT* rect) {
    // The desktop handle is answered before any window lookup. A null rect fails.
    if (rect && detail::desktop_rect(hwnd, rect)) return true;
    auto w = local_window(hwnd);
    if (!w || !rect) return false;
    std::lock_guard guard(state().lock);
    const POINT o = window_origin_locked(*w);
    *rect = RECT{o.x, o.y, o.x + w->cx, o.y + w->cy};
    return true;
}

bool get_client_rect(HWND hwnd, RECT* rect) {
    if (rect && detail::desktop_rect(hwnd, rect)) return true;
    auto w = local_window(hwnd);
    if (!w || !rect) return false;
    std::lock_guard guard(state().lock);
    *rect = RECT{0, 0, std::max(0, w->client.right - w->client.left), std::max(0, w->client.bottom - w->client.top)};
    return true;
}

// --- Window data ----------------------------------------------------------------------

namespace {

// Reads or writes `size` bytes of window data at `index`; false (with
// ERROR_INVALID_INDEX) when they are not all inside the window's extra bytes.
// Negative indices are the GWL_ values.
bool window_data(HWND hwnd, int index, std::size_t size, const std::intptr_t* value, std::intptr_t* previous) {
    // A window of another process can only have its GWL_STYLE read, from the table. Anything else
    // fails with ERROR_ACCESS_DENIED, or with ERROR_INVALID_WINDOW_HANDLE when there is no entry.
    auto w = find(hwnd);
    if (!w) {
        auto r = detail::table_get(hwnd, true);
        if (r && index == GWL_STYLE && !value) {
            *previous = static_cast<std::int32_t>(r->style);
            return true;
        }
        set_last_error(r ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool republish = false;
    {
        std::lock_guard guard(state().lock);
        if (index >= 0) {
            // With 8 extra bytes, index 4 and size 4 pass (4 + 4 = 8). Index 6 fails, since 6 + 4
            // = 10.
            if (static_cast<std::size_t>(index) + size > w->extra.size()) {
                set_last_error(ERROR_INVALID_INDEX);
                return false;
            }
            unsigned char* at = w->extra.data() + index;
            // memcpy is used because the offset need not be aligned. A 4-byte read is
            // sign-extended into the intptr_t, and a 4-byte write keeps only the low 32 bits.
            if (size == 4) {
                std::int32_t old;
                std::memcpy(&old, at, 4);
                *previous = old;
                if (value) {
                    std::int32_t v = static_cast<std::int32_t>(*value);
                    std::memcpy(at, &v, 4);
                }
            } else {
                std::intptr_t old;
                std::memcpy(&old, at, sizeof old);
                *previous = old;
                if (value) std::memcpy(at, value, sizeof *value);
            }
            return true;
        }
        // Reads the field and, when writing, stores the value cast to the field's own type.
        auto field = [&](auto& f) {
            *previous = static_cast<std::intptr_t>(f);
            if (value) f = static_cast<std::remove_reference_t<decltype(f)>>(*value);
        };
        switch (index) {
        case GWL_WNDPROC: {
            *previous = reinterpret_cast<std::intptr_t>(w->proc);
            if (value) w->proc = reinterpret_cast<WNDPROC>(*value);
            break;
        }
        case GWL_HINSTANCE: field(w->instance); break;
        case GWL_HWNDPARENT:
            // For a child this index reads the parent and refuses a write. For a top-level window
            // it reads and writes the owner.
            if (w->style & WS_CHILD) {
                *previous = w->parent;
                if (value) {
                    set_last_error(ERROR_INVALID_INDEX);  // a child changes parents with a call of its own
                    return false;
                }
            } else {
                field(w->owner);
                republish = value != nullptr;
            }
            break;
        case GWL_ID:
            field(w->id);
            // Owner, id and style are published after a write because the table holds copies of
            // them. Extended style and user data are not in the table.
            republish = value != nullptr;
            break;
        case GWL_STYLE:
            field(w->style);
            republish = value != nullptr;
            break;
        case GWL_EXSTYLE: field(w->ex_style); break;
        case GWL_USERDATA: field(w->user_data); break;
        default: set_last_error(ERROR_INVALID_INDEX); return false;
        }
    }
    // Publishing happens after the lock is released.
    if (republish) publish(hwnd);
    return true;
}

}  // namespace

std::int32_t get_window_long(HWND hwnd, int index) {
    std::intptr_t v = 0;
    // A failure returns 0, the same as a stored 0.
    return window_data(hwnd, index, 4, nullptr, &v) ? static_cast<std::int32_t>(v) : 0;
}

std::int32_t set_window_long(HWND hwnd, int index, std::int32_t value) {
    std::intptr_t v = value, old = 0;
    return window_data(hwnd, index, 4, &v, &old) ? static_cast<std::int32_t>(old) : 0;
}

std::intptr_t get_window_long_ptr(HWND hwnd, int index) {
    std::intptr_t v = 0;
    return window_data(hwnd, index, sizeof(std::intptr_t), nullptr, &v) ? v : 0;
}

std::intptr_t set_window_long_ptr(HWND hwnd, int index, std::intptr_t value) {
    std::intptr_t old = 0;
    return window_data(hwnd, index, sizeof(std::intptr_t), &value, &old) ? old : 0;
}

// --- The computer's windows -------------------------------------------------------------

HWND find_window(const char* class_name, const char* window_name) {
    // table_list runs front to back, so this finds the front-most matching top-level window. A
    // null name matches any, and names compare case-insensitively.
    for (const auto& r : detail::table_list()) {
        if (r.parent != 0 || (r.style & WS_CHILD)) continue;
        if (class_name && !iequals(r.class_name, class_name)) continue;
        if (window_name && !iequals(r.title, window_name)) continue;
        return r.hwnd;
    }
    set_last_error(ERROR_FILE_NOT_FOUND);
    return 0;
}

bool bring_window_to_top(HWND hwnd) {
    // The window must pass is_window and also have a table entry.
    if (!is_window(hwnd) || !detail::table_bring_to_top(hwnd)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool set_foreground_window(HWND hwnd) {
    if (!bring_window_to_top(hwnd)) return false;
    detail::table_set_foreground(hwnd);
    // The window is activated only when it belongs to this process and to the calling thread.
    // Otherwise it only becomes the computer's foreground window.
    if (auto w = find(hwnd); w && w->tid == current_thread_id()) set_active_window(hwnd);
    return true;
}

HWND get_foreground_window() { return detail::table_foreground(); }

// --- Activation and focus, per thread ----------------------------------------------------

namespace {

// Activation and focus are one window per thread: check that `hwnd` (or 0)
// belongs to the calling thread and put it in the thread's slot. Gives the
// window the slot held before, or nothing when `hwnd` was refused.
std::optional<HWND> swap_thread_window(std::unordered_map<std::uint32_t, HWND> State::*slot, HWND hwnd) {
    // A window of another thread is refused. Passing 0 always succeeds and empties the thread's
    // slot.
    const std::uint32_t tid = current_thread_id();
    if (hwnd != 0) {
        auto w = find(hwnd);
        if (!w || w->tid != tid) {
            set_last_error(ERROR_INVALID_WINDOW_HANDLE);
            return std::nullopt;
        }
    }
    std::lock_guard guard(state().lock);
    // operator[] creates an empty (0) slot for a thread seen for the first time, so the first swap
    // returns 0.
    return std::exchange((state().*slot)[tid], hwnd);
}

HWND thread_window(std::unordered_map<std::uint32_t, HWND> State::*slot) {
    std::lock_guard guard(state().lock);
    auto it = (state().*slot).find(current_thread_id());
    // A thread that never set a window here gets 0.
    return it == (state().*slot).end() ? 0 : it->second;
}

}  // namespace

HWND detail::activate_window(HWND hwnd, UINT how) {
    auto old = swap_thread_window(&State::active, hwnd);
    if (!old) return 0;
    // Re-activating the active window sends no messages.
    if (*old == hwnd) return *old;
    // The caption shows which window is active.
    for (HWND h : {*old, hwnd}) {
        std::lock_guard guard(state().lock);
        // find_locked gives null for 0 and for destroyed windows, so only live windows are marked
        // for a frame repaint.
        if (Window* w = find_locked(h)) w->nc_dirty = true;
    }
    // The old window is told it lost activation, with the new window in lParam, before the new one
    // is told with the old one. A destroyed old window is skipped.
    if (*old && find(*old)) send_message(*old, WM_ACTIVATE, make_wparam(WA_INACTIVE, 0), static_cast<LPARAM>(hwnd));
    if (hwnd) send_message(hwnd, WM_ACTIVATE, make_wparam(static_cast<std::uint16_t>(how), 0), static_cast<LPARAM>(*old));
    return *old;
}

HWND set_active_window(HWND hwnd) { return detail::activate_window(hwnd, WA_ACTIVE); }

HWND get_active_window() { return thread_window(&State::active); }

HWND set_focus(HWND hwnd) {
    auto old = swap_thread_window(&State::focus, hwnd);
    if (!old) return 0;
    if (*old == hwnd) return *old;
    // WM_KILLFOCUS to the old window comes before WM_SETFOCUS to the new one, and each names the
    // other.
    if (*old && find(*old)) send_message(*old, WM_KILLFOCUS, static_cast<WPARAM>(hwnd), 0);
    if (hwnd) send_message(hwnd, WM_SETFOCUS, static_cast<WPARAM>(*old), 0);
    return *old;
}

HWND get_focus() { return thread_window(&State::focus); }

}  // namespace platform
