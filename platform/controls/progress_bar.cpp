// The progress bar: a range, a position and a step, drawn as a bar of blocks
// (or one smooth bar) inside a sunken edge.
#include "platform/controls/internal/progress_bar.h"

#include <algorithm>

#include "platform/controls/internal/controls_internal.h"

namespace platform {
namespace controls {
namespace {

// Per-window state made on WM_NCCREATE; a new bar runs from 0 to 100 with a step of 10, and
// CLR_DEFAULT colours are handed to drawing as they are.
struct ProgressBar {
    int low = 0;
    int high = 100;
    int pos = 0;
    int step = 10;
    COLORREF bar_color = CLR_DEFAULT;
    COLORREF back_color = CLR_DEFAULT;
    HFONT font = 0;
};

// Packs low into the low word and high into the high word, each cut to 16 bits, so a high of
// 200000 reads back as 3392.
LRESULT packed_range(const ProgressBar& p) {
    return static_cast<LRESULT>(static_cast<std::uint32_t>(make_lparam(static_cast<std::uint16_t>(p.low),
                                                                       static_cast<std::uint16_t>(p.high))));
}

// Sets the position, kept inside the range; repaints when it changed.
int set_position(HWND hwnd, ProgressBar& p, long long pos) {
    int old = p.pos;
    // Clamping as long long keeps a large delta from overflowing before it is cut back into the
    // range.
    p.pos = static_cast<int>(std::clamp<long long>(pos, p.low, p.high));
    if (p.pos != old) invalidate_control(hwnd);
    return old;
}

// Stores the range as given, even with high below low, and repaints even when nothing changed.
void set_range(HWND hwnd, ProgressBar& p, int low, int high) {
    p.low = low;
    p.high = high;
    // Windows keeps the position inside a new range only when it can.
    if (high >= low) p.pos = std::clamp(p.pos, low, high);
    invalidate_control(hwnd);
}

}  // namespace

LRESULT progress_bar_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* p = detail::control_state<ProgressBar>(hwnd);
    // Messages before WM_NCCREATE attaches the state, or after WM_NCDESTROY removes it, go
    // straight to the default procedure.
    if (p == nullptr && message != WM_NCCREATE) return def_window_proc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        detail::attach_control_state(hwnd, std::make_unique<ProgressBar>());
        return def_window_proc(hwnd, message, wParam, lParam);
    case WM_NCDESTROY:
        detail::detach_control_state<ProgressBar>(hwnd);
        return def_window_proc(hwnd, message, wParam, lParam);
    case PBM_SETRANGE: {
        LRESULT old = packed_range(*p);
        // The 16-bit form reads low and high from lParam's two words as unsigned values, so it can
        // only set 0 to 65535.
        set_range(hwnd, *p, static_cast<std::uint16_t>(loword(static_cast<std::uintptr_t>(lParam))),
                  static_cast<std::uint16_t>(hiword(static_cast<std::uintptr_t>(lParam))));
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = packed_range(*p);
        set_range(hwnd, *p, static_cast<int>(wParam), static_cast<int>(lParam));
        return old;
    }
    case PBM_GETRANGE: {
        if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
            range->iLow = p->low;
            range->iHigh = p->high;
        }
        // The PBRANGE pointer is optional; the result is low when wParam is nonzero, otherwise
        // high.
        return wParam ? p->low : p->high;
    }
    case PBM_SETPOS: return set_position(hwnd, *p, static_cast<int>(wParam));
    case PBM_GETPOS: return p->pos;
    // Position 90 moved by 30 in a range of 0 to 100 ends at 100, and the old 90 is returned.
    case PBM_DELTAPOS: return set_position(hwnd, *p, static_cast<long long>(p->pos) + static_cast<int>(wParam));
    case PBM_SETSTEP: {
        int old = p->step;
        p->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Past the end the bar starts over from the beginning, as on Windows.
        int old = p->pos;
        long long next = static_cast<long long>(p->pos) + p->step;
        long long span = static_cast<long long>(p->high) - p->low;
        if (span > 0) {
            // With range 0 to 100 and step 30, position 90 gives 120, wrapped to 20; step -30 from
            // 10 gives -20, wrapped to 80. An empty or reversed range skips wrapping and only
            // clamps.
            if (next > p->high) next = p->low + (next - p->low) % span;
            if (next < p->low) next = p->high - (p->low - next) % span;
        }
        set_position(hwnd, *p, next);
        return old;
    }
    case PBM_SETBARCOLOR: {
        // Returns the previous colour, which may still be CLR_DEFAULT.
        COLORREF old = p->bar_color;
        p->bar_color = static_cast<COLORREF>(lParam);
        invalidate_control(hwnd);
        return old;
    }
    case PBM_SETBKCOLOR: {
        COLORREF old = p->back_color;
        p->back_color = static_cast<COLORREF>(lParam);
        invalidate_control(hwnd);
        return old;
    }
    case WM_SETFONT: p->font = static_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return p->font;
    // Returning 1 skips erasing; painting fills the whole client itself.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
        // The style is read at each paint, so PBS_VERTICAL and PBS_SMOOTH changes show at the next
        // repaint.
        ProgressBarLook look{p->low, p->high, p->pos, p->bar_color, p->back_color,
                             static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE))};
        paint_control(hwnd, message, wParam, [&](HDC dc, const RECT& client) { draw_progress_bar(dc, client, look); });
        return 0;
    }
    default: return def_window_proc(hwnd, message, wParam, lParam);
    }
}

RECT progress_bar_inside(const RECT& client) {
    return RECT{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
}

// Returns the filled rectangles, 2 pixels inside the client. The filled length is (pos - low) *
// length / span, at most length: a bar 100 long in range 0 to 200 at position 50 fills 25.
std::vector<RECT> progress_bar_blocks(const RECT& client, const ProgressBarLook& look) {
    RECT inside = progress_bar_inside(client);
    RECT bar{inside.left + 1, inside.top + 1, inside.right - 1, inside.bottom - 1};
    std::vector<RECT> blocks;
    bool vertical = (look.style & PBS_VERTICAL) != 0;
    int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    long long span = static_cast<long long>(look.high) - look.low;
    // Nothing is filled when there is no room, the range is empty or reversed, or the position is
    // at or below low.
    if (length <= 0 || thickness <= 0 || span <= 0 || look.pos <= look.low) return blocks;
    int filled = static_cast<int>(std::min<long long>(length, (static_cast<long long>(look.pos) - look.low) * length / span));
    if (filled <= 0) return blocks;
    auto piece = [&](int from, int to) {
        // `from`/`to` count from the start edge: the left, or the bottom.
        if (vertical) return RECT{bar.left, bar.bottom - to, bar.right, bar.bottom - from};
        return RECT{bar.left + from, bar.top, bar.left + to, bar.bottom};
    };
    if (look.style & PBS_SMOOTH) {
        blocks.push_back(piece(0, filled));
        return blocks;
    }
    // Blocks are two thirds of the thickness with 2-pixel gaps, and the last is drawn whole:
    // thickness 18 and filled 25 give blocks 0 to 12 and 14 to 26, never past length.
    int block = std::max(1, thickness * 2 / 3);
    for (int at = 0; at < filled; at += block + 2) blocks.push_back(piece(at, std::min(at + block, length)));
    return blocks;
}

}  // namespace controls
}  // namespace platform
