/*
 * Finds the next dialog item for tab and group navigation by walking a copy of the parent's child
 * list, taken under the window lock, first created first. The style, visibility and enabled checks
 * on each candidate run on that copy after the lock is released.
 */
#include "platform/window/tab_order.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

#include "platform/window/internal/window_objects.h"
#include "platform/window/window.h"

namespace platform {

std::vector<HWND> child_windows(HWND parent) {
    using namespace window_objects;
    std::lock_guard guard(state().lock);
    Window* w = find_locked(parent);
    return w ? w->children : std::vector<HWND>{};
}

namespace {

bool can_take_focus(HWND h) { return is_window_visible(h) && is_window_enabled(h); }

}  // namespace

HWND get_next_dlg_tab_item(HWND hdlg, HWND hctl, bool previous) {
    std::vector<HWND> items = child_windows(hdlg);
    if (items.empty()) return 0;
    if (previous) std::reverse(items.begin(), items.end());
    const auto n = static_cast<std::ptrdiff_t>(items.size());
    // Stays -1 when hctl is 0 or not a child, so k = 1 picks item 0: the first child, or the last
    // one when previous reversed the list.
    std::ptrdiff_t start = -1;
    if (hctl) {
        auto it = std::find(items.begin(), items.end(), hctl);
        if (it != items.end()) start = it - items.begin();
    }
    for (std::ptrdiff_t k = 1; k <= n; ++k) {
        // Adding n before the second modulo keeps the index in range; k runs up to n, so hctl
        // itself is tried last.
        HWND h = items[static_cast<std::size_t>(((start + k) % n + n) % n)];
        if ((get_window_long(h, GWL_STYLE) & WS_TABSTOP) && can_take_focus(h)) return h;
    }
    return hctl;
}

HWND get_next_dlg_group_item(HWND hdlg, HWND hctl, bool previous) {
    const std::vector<HWND> items = child_windows(hdlg);
    auto at = std::find(items.begin(), items.end(), hctl);
    if (at == items.end()) return items.empty() ? 0 : get_next_dlg_group_item(hdlg, items.front(), previous);
    // The group: back to the item that starts it, forward to the next start.
    std::size_t first = static_cast<std::size_t>(at - items.begin());
    while (first > 0 && !(get_window_long(items[first], GWL_STYLE) & WS_GROUP)) --first;
    std::size_t last = static_cast<std::size_t>(at - items.begin());
    while (last + 1 < items.size() && !(get_window_long(items[last + 1], GWL_STYLE) & WS_GROUP)) ++last;
    // E.g. five items with WS_GROUP on 0 and 3, hctl at 1: first 0, last 2, size 3, pos 1, so the
    // forward walk tries item 2, then item 0.
    const std::size_t size = last - first + 1;
    const std::size_t pos = static_cast<std::size_t>(at - items.begin()) - first;
    for (std::size_t k = 1; k < size; ++k) {
        const std::size_t step = previous ? size - k : k;
        HWND h = items[first + (pos + step) % size];
        if (can_take_focus(h)) return h;
    }
    return hctl;
}

}  // namespace platform
