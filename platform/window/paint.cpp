// The update areas of windows and the choice of the next WM_PAINT. The DCs
// and the default painting are in paint_dc.cpp.
#include "platform/window/paint.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/kernel/thread.h"
#include "platform/window/display.h"
#include "platform/window/internal/paint_internal.h"
#include "platform/window/internal/window_objects.h"
#include "platform/window/message_queue.h"

namespace platform {

using namespace window_objects;

namespace {

// A rectangle with zero or negative width or height counts as empty, so {5,5,5,9} is empty.
bool empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// When the overlap is empty, the result is the all-zero RECT, so callers never carry inverted
// coordinates along.
RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return empty(r) ? RECT{} : r;
}

// Bounding box, with an empty side ignored. {0,0,10,10} and {20,0,30,5} give {0,0,30,10}, which
// covers more than the two areas did.
RECT unite(const RECT& a, const RECT& b) {
    if (empty(a)) return b;
    if (empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The client area in its own coordinates, starting at 0,0. An inverted client rectangle gives
// width or height 0, never a negative one.
RECT client_box(const Window& w) {
    return RECT{0, 0, std::max(0, w.client.right - w.client.left), std::max(0, w.client.bottom - w.client.top)};
}

// The window has a frame when its client rectangle is not the whole window {0,0,cx,cy}. Only then
// can a frame request set nc_dirty.
bool has_frame(const Window& w) {
    return w.client.left != 0 || w.client.top != 0 || w.client.right != w.cx || w.client.bottom != w.cy;
}

// What is left of `area` after `taken` is cut out, when that is a rectangle.
RECT subtract(const RECT& area, const RECT& taken) {
    // The cut is removed only when it spans the area's full width or height and touches an edge.
    // {0,0,100,50} less {0,0,100,20} leaves {0,20,100,50}. A hole such as {10,10,20,20} leaves the
    // area unchanged.
    const RECT cut = intersect(area, taken);
    if (empty(cut)) return area;
    if (cut.left == area.left && cut.right == area.right) {
        if (cut.top == area.top && cut.bottom == area.bottom) return RECT{};
        if (cut.top == area.top) return RECT{area.left, cut.bottom, area.right, area.bottom};
        if (cut.bottom == area.bottom) return RECT{area.left, area.top, area.right, cut.top};
    }
    if (cut.top == area.top && cut.bottom == area.bottom) {
        if (cut.left == area.left) return RECT{cut.right, area.top, area.right, area.bottom};
        if (cut.right == area.right) return RECT{area.left, area.top, cut.left, area.bottom};
    }
    return area;
}

bool within_locked(HWND hwnd, HWND ancestor);

// Covers a dirty client and a frame-only repaint alike. Redraw turned off or an invisible window
// holds both back.
bool wants_paint_locked(const Window& w) {
    return (w.needs_paint || w.nc_dirty) && !w.redraw_off && visible_locked(w);
}

}  // namespace

// rect is in client coordinates and is clipped to the client box; null means all of it. It is
// united into the single update rectangle. erase accumulates until the window is validated.
void detail::invalidate_locked(Window& w, const RECT* rect, bool erase, bool frame, bool children) {
    const RECT box = client_box(w);
    const RECT r = rect ? intersect(*rect, box) : box;
    if (!empty(r)) {
        w.update = unite(w.update, r);
        w.needs_paint = true;
        w.erase = w.erase || erase;
    }
    if (frame && has_frame(w)) w.nc_dirty = true;
    for (HWND c : w.children) {
        Window* child = find_locked(c);
        // A hidden child is skipped together with its whole subtree.
        if (!child || !(child->style & WS_VISIBLE)) continue;
        if (children) {
            // With `children`, every visible descendant is invalidated whole, frame included.
            invalidate_locked(*child, nullptr, erase, true, true);
            continue;
        }
        if (w.style & WS_CLIPCHILDREN) continue;
        // The parent paints over the part of the child inside `r`: the child
        // paints again afterwards.
        const RECT over = intersect(r, RECT{child->x, child->y, child->x + child->cx, child->y + child->cy});
        if (empty(over)) continue;
        // The child's x,y are its window corner in the parent's client coordinates. A child at
        // 10,20 whose client starts at 2,2 turns an overlap {15,25,30,40} into {3,3,18,18}.
        const RECT in_client{over.left - child->x - child->client.left, over.top - child->y - child->client.top,
                             over.right - child->x - child->client.left, over.bottom - child->y - child->client.top};
        // `children` is false here, so grandchildren are reached only through this same overlap
        // rule.
        invalidate_locked(*child, &in_client, erase, true, false);
    }
}

// in_parent is in the parent's client coordinates. A top-level window has no parent, so nothing
// happens.
void detail::invalidate_parent_area_locked(Window& w, const RECT& in_parent) {
    Window* p = w.parent ? find_locked(w.parent) : nullptr;
    if (!p) return;
    invalidate_locked(*p, &in_parent, true, false, false);
    // Siblings under the window show again where it was.
    for (HWND c : p->children) {
        Window* s = find_locked(c);
        // The window itself is skipped: only what lay beneath it is repainted.
        if (!s || s == &w || !(s->style & WS_VISIBLE)) continue;
        const RECT over = intersect(in_parent, RECT{s->x, s->y, s->x + s->cx, s->y + s->cy});
        if (empty(over)) continue;
        const RECT in_client{over.left - s->x - s->client.left, over.top - s->y - s->client.top,
                             over.right - s->x - s->client.left, over.bottom - s->y - s->client.top};
        invalidate_locked(*s, &in_client, true, true, false);
    }
}

// Returns the first window of thread tid, within filter's subtree when filter is nonzero, that is
// owed WM_PAINT, or 0. A window with only a dirty frame has WM_NCPAINT sent to it here, and the
// search runs again.
HWND detail::next_window_to_paint(std::uint32_t tid, HWND filter) {
    while (true) {
        HWND found = 0;
        bool frame_only = false;
        {
            std::lock_guard guard(state().lock);
            // Depth first from each top-level window of the thread: a parent
            // is met before its children, siblings in stacking order.
            std::function<bool(const Window&)> walk = [&](const Window& w) {
                // A hidden or minimized window hides its whole subtree: dirty descendants are not
                // visited.
                if (!(w.style & WS_VISIBLE) || w.minimized) return false;
                if (w.tid == tid && wants_paint_locked(w) &&
                    (filter == 0 || within_locked(w.hwnd, filter))) {
                    found = w.hwnd;
                    return true;
                }
                for (HWND c : w.children)
                    if (const Window* child = find_locked(c); child && walk(*child)) return true;
                return false;
            };
            std::vector<const Window*> tops;
            for (const auto& [h, w] : state().windows)
                if (!w->parent && w->tid == tid) tops.push_back(w.get());
            // The windows map gives no order, so top-level windows are visited by ascending handle
            // value.
            std::sort(tops.begin(), tops.end(), [](const Window* a, const Window* b) { return a->hwnd < b->hwnd; });
            for (const Window* t : tops)
                if (walk(*t)) break;
            if (!found) return 0;
            Window* w = find_locked(found);
            frame_only = !w->needs_paint;
            // nc_dirty is cleared under the lock before WM_NCPAINT is sent. The next pass
            // therefore passes over this window unless it is dirtied again.
            if (frame_only) w->nc_dirty = false;
        }
        if (!frame_only) return found;
        // Only the frame: Windows repaints it without a WM_PAINT.
        send_message(found, WM_NCPAINT, 1, 0);
    }
}

// Checks every window of the thread directly, with no tree walk and no filter, so minimized
// windows and their descendants count.
bool detail::thread_needs_paint(std::uint32_t tid) {
    std::lock_guard guard(state().lock);
    for (const auto& [h, w] : state().windows)
        if (w->tid == tid && wants_paint_locked(*w)) return true;
    return false;
}

// A top-level window is reported only when its surface version differs from the last one shown.
// The display is called after the lock is released.
void detail::flush_surfaces(std::uint32_t tid) {
    std::vector<std::pair<HWND, const Surface*>> changed;
    {
        std::lock_guard guard(state().lock);
        for (const auto& [h, w] : state().windows) {
            if (w->parent || w->tid != tid || !w->surface || !visible_locked(*w)) continue;
            if (w->surface->version == w->shown_version) continue;
            w->shown_version = w->surface->version;
            changed.emplace_back(h, w->surface.get());
        }
    }
    for (const auto& [h, s] : changed) display::surface_changed(h, *s);
}

namespace {

// The walk includes hwnd itself, so within_locked(h, h) is true.
bool within_locked(HWND hwnd, HWND ancestor) {
    for (const Window* w = find_locked(hwnd); w; w = w->parent ? find_locked(w->parent) : nullptr)
        if (w->hwnd == ancestor) return true;
    return false;
}

// Another thread's window may need painting now: its thread may be asleep.
void wake_owner(const Window& w) {
    // The caller's own thread is never woken this way.
    if (w.tid != current_thread_id()) detail::wake_thread(w.tid);
}

}  // namespace

bool invalidate_rect(HWND hwnd, const RECT* rect, bool erase) {
    auto w = local_window(hwnd);
    if (!w) return false;
    std::lock_guard guard(state().lock);
    // Neither the frame nor descendants are invalidated here, apart from the overlap rule for
    // children.
    detail::invalidate_locked(*w, rect, erase, false, false);
    wake_owner(*w);
    return true;
}

bool validate_rect(HWND hwnd, const RECT* rect) {
    auto w = local_window(hwnd);
    if (!w) return false;
    std::lock_guard guard(state().lock);
    // rect is in client coordinates, and null clears everything. nc_dirty is left untouched, so an
    // owed frame repaint survives.
    w->update = rect ? subtract(w->update, *rect) : RECT{};
    if (empty(w->update)) {
        w->update = RECT{};
        w->needs_paint = false;
        w->erase = false;
    }
    return true;
}

bool update_window(HWND hwnd) {
    auto w = local_window(hwnd);
    if (!w) return false;
    bool paint = false, frame = false;
    {
        std::lock_guard guard(state().lock);
        // Client painting wins. nc_dirty stays set, so begin_paint sends WM_NCPAINT itself.
        // Messages go out after the lock is released, because begin_paint takes the same lock.
        paint = wants_paint_locked(*w) && w->needs_paint;
        frame = !paint && wants_paint_locked(*w) && w->nc_dirty;
        if (frame) w->nc_dirty = false;
    }
    if (frame) send_message(hwnd, WM_NCPAINT, 1, 0);
    if (paint) send_message(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool redraw_window(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    auto w = local_window(hwnd);
    if (!w) return false;
    std::vector<HWND> subtree;
    {
        std::lock_guard guard(state().lock);
        // RDW_ALLCHILDREN applies to invalidation, validation and immediate updating alike.
        const bool children = (flags & RDW_ALLCHILDREN) != 0;
        if (flags & RDW_INVALIDATE) {
            detail::invalidate_locked(*w, rect, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, children);
            wake_owner(*w);
        }
        // This runs after invalidation, so with both flags the validation wins.
        if (flags & RDW_VALIDATE) {
            std::function<void(Window&)> validate = [&](Window& v) {
                v.update = RECT{};
                v.needs_paint = v.erase = false;
                if (flags & RDW_NOFRAME) v.nc_dirty = false;
                if (children)
                    for (HWND c : v.children)
                        if (Window* cw = find_locked(c)) validate(*cw);
            };
            // With a rect, only this window is validated, through the rectangle-only subtract.
            // Without one, the window is cleared, and with RDW_ALLCHILDREN every descendant is
            // cleared too, hidden ones included.
            if (!rect) {
                validate(*w);
            } else {
                w->update = subtract(w->update, *rect);
                if (empty(w->update)) w->needs_paint = w->erase = false;
            }
        }
        // RDW_ERASENOW acts exactly like RDW_UPDATENOW. Handles are gathered in preorder while the
        // lock is held.
        if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
            std::function<void(const Window&)> collect = [&](const Window& v) {
                subtree.push_back(v.hwnd);
                if (children)
                    for (HWND c : v.children)
                        if (const Window* cw = find_locked(c)) collect(*cw);
            };
            collect(*w);
        }
    }
    // Parents before children, as the queue would.
    for (HWND h : subtree) update_window(h);
    return true;
}

}  // namespace platform
