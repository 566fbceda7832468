// How the controls reach the drawing layer and the window layer's painting:
// fonts and their measures, system colours, and the scroll bar they share.
#include <memory>

#include "platform/controls/internal/controls_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/window/paint.h"

namespace platform::controls {
namespace {

// A memory DC for measuring text, one per thread (controls live on one).
HDC measuring_dc() {
    // The thread_local Owner creates the DC on first use in each thread and deletes it when that
    // thread ends.
    struct Owner {
        HDC dc = create_compatible_dc(0);
        ~Owner() {
            if (dc) delete_dc(dc);
        }
    };
    thread_local Owner owner;
    return owner.dc;
}

}  // namespace

// A null font falls back to the DEFAULT_GUI_FONT stock object, so controls with no font set still
// measure and draw with one.
HFONT control_font(HFONT font) { return font ? font : static_cast<HFONT>(get_stock_object(DEFAULT_GUI_FONT)); }

COLORREF color_or(COLORREF color, int system_color) {
    // CLR_DEFAULT and CLR_NONE both mean the given system colour.
    return color == CLR_DEFAULT || color == CLR_NONE ? get_sys_color(system_color) : color;
}

void fill_solid(HDC dc, const RECT& rect, COLORREF color) {
    // A brush is created for each call and deleted after the fill.
    HBRUSH brush = create_solid_brush(color);
    fill_rect(dc, rect, brush);
    delete_object(brush);
}

int font_height(HFONT font) {
    HDC dc = measuring_dc();
    // The previous object is selected back, so the shared measuring DC is the same before and
    // after each measure.
    HGDIOBJ old = select_object(dc, control_font(font));
    TEXTMETRIC tm;
    get_text_metrics(dc, &tm);
    select_object(dc, old);
    // A height of 0 or less from the metrics falls back to 13.
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

int text_width(HFONT font, std::string_view text) {
    // Empty text measures 0 without touching the DC.
    if (text.empty()) return 0;
    HDC dc = measuring_dc();
    HGDIOBJ old = select_object(dc, control_font(font));
    SIZE size;
    get_text_extent_point32(dc, text, &size);
    select_object(dc, old);
    return size.cx;
}

void draw_scroll_bar(HDC dc, const RECT& client, const VerticalScroll& scroll) {
    if (!scroll.needed()) return;
    ScrollBarLayout l = scroll_bar_layout(client, scroll);
    fill_solid(dc, l.bar, get_sys_color(COLOR_SCROLLBAR));
    HBRUSH text = get_sys_color_brush(COLOR_BTNTEXT);
    HGDIOBJ old_brush = select_object(dc, text);
    // The null pen fills the arrow triangles with the button-text brush and draws no outline.
    HGDIOBJ old_pen = select_object(dc, get_stock_object(NULL_PEN));
    // Draws the up arrow first, then the down arrow. Each triangle is 8 wide and 4 high about the
    // box's centre: for a centre at (8,8), the up arrow's tip is (8,6) and its base runs from
    // (4,10) to (12,10).
    for (int up = 1; up >= 0; --up) {
        RECT r = up ? l.up : l.down;
        draw_edge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        POINT tip{cx, up ? cy - 2 : cy + 2};
        POINT a{cx - 4, up ? cy + 2 : cy - 2}, b{cx + 4, up ? cy + 2 : cy - 2};
        POINT triangle[3] = {tip, a, b};
        polygon(dc, triangle, 3);
    }
    select_object(dc, old_pen);
    select_object(dc, old_brush);
    RECT thumb = l.thumb;
    // A short client area can leave a zero-height track; then the thumb is not drawn.
    if (thumb.bottom > thumb.top) draw_edge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
}

// Marks the whole client area for repainting without erasing the background.
void invalidate_control(HWND hwnd) { invalidate_rect(hwnd, nullptr, false); }

// The PAINTSTRUCT lives on the heap and goes to the caller as an opaque token. It must be handed
// to end_control_paint, which takes it back and frees it.
HDC begin_control_paint(HWND hwnd, void** token) {
    auto ps = std::make_unique<PAINTSTRUCT>();
    HDC dc = begin_paint(hwnd, ps.get());
    *token = ps.release();
    return dc;
}

void end_control_paint(HWND hwnd, void* token) {
    std::unique_ptr<PAINTSTRUCT> ps(static_cast<PAINTSTRUCT*>(token));
    // A null token ends no painting and frees nothing.
    if (ps) end_paint(hwnd, ps.get());
}

}  // namespace platform::controls
