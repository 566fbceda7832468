// Lines, rectangles, polygons, ellipses, pixels and pattern fills, to the
// pixel as GDI draws them.
//
// Everything works in canvas coordinates and pixel order (0x00RRGGBB): the
// entry points turn logical coordinates and COLORREFs into those once.
// Lines are Bresenham lines without their end point; a styled cosmetic pen
// draws its gaps in the background colour when the background mode is
// OPAQUE, as GDI does, and leaves them alone when TRANSPARENT.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/gdi/internal/gdi_internal.h"

namespace platform {
namespace gdi {

// Combines a pen pixel with the destination by an R2 code, over all colour bits at once. The four
// bits of rop2 - 1 choose which (pen, destination) pairs give 1. R2_COPYPEN (13) gives t = 12,
// bits 4 and 8, so r = (p & ~d) | (p & d) = p. R2_XORPEN (7) gives t = 6, so r = p ^ d. Only the
// low four bits count.
std::uint32_t rop2_apply(int rop2, std::uint32_t p, std::uint32_t d) {
    // R2 codes minus one are truth tables over (pen, destination).
    unsigned t = static_cast<unsigned>(rop2 - 1) & 0x0F;
    std::uint32_t r = 0;
    if (t & 1) r |= ~p & ~d;
    if (t & 2) r |= ~p & d;
    if (t & 4) r |= p & ~d;
    if (t & 8) r |= p & d;
    // The complements above set the top byte; the mask keeps the result in 0x00RRGGBB.
    return r & 0xFFFFFF;
}

// Applies a ternary raster operation given by its 8-bit index: bit i of t means the result is 1
// where pattern, source and destination equal bits 2, 1 and 0 of i. For example, 0x55 sets bits 0,
// 2, 4 and 6, every i with bit 0 clear, so the result is ~d.
std::uint32_t rop3_apply(std::uint8_t t, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
    switch (t) {  // the common ones without the general sum
    case 0xCC: return s & 0xFFFFFF;
    case 0xF0: return p & 0xFFFFFF;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    default: break;
    }
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(t & (1u << i))) continue;
        // One minterm: each operand is taken as is or complemented, as i's bits say; OR-ing the
        // chosen minterms builds the function for every colour bit in parallel.
        std::uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        r |= term;
    }
    return r & 0xFFFFFF;
}

namespace {

// Hatch patterns, one byte per row, bit 7 = left pixel.
constexpr std::uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Wraps into 0..7 for negative values too, which plain % does not: -3 % 8 is -3, and (-3 + 8) % 8
// gives 5.
int mod8(int v) { return ((v % 8) + 8) % 8; }

}  // namespace

// Gives the canvas pixel a brush paints at canvas point (x, y), or nothing where the destination
// is to be left as it is. Patterns are aligned to device coordinates less the brush origin, so the
// pattern lines up across separate fills. A brush of any other style, BS_NULL among them, paints
// nothing.
std::optional<std::uint32_t> brush_pixel(const Dc& dc, const Canvas& canvas, const Brush& brush, int x, int y) {
    switch (brush.log.lbStyle) {
    case BS_SOLID: return canvas.map(to_pixel(brush.log.lbColor));
    case BS_HATCHED: {
        // Position inside the 8 x 8 pattern cell.
        int px = mod8(dc.device_x(x) - dc.state.brush_org.x), py = mod8(dc.device_y(y) - dc.state.brush_org.y);
        // Bit 7 of a row is column 0, so column px is bit 7 - px; the hatch index is reduced
        // modulo the six patterns.
        bool line = (kHatches[brush.log.lbHatch % 6][py] >> (7 - px)) & 1;
        if (line) return canvas.map(to_pixel(brush.log.lbColor));
        if (dc.state.bk_mode == OPAQUE) return canvas.map(to_pixel(dc.state.bk_color));
        // Transparent background: the gaps between hatch lines keep the destination.
        return std::nullopt;
    }
    case BS_PATTERN: {
        int px = mod8(dc.device_x(x) - dc.state.brush_org.x), py = mod8(dc.device_y(y) - dc.state.brush_org.y);
        std::uint32_t v = brush.pattern[static_cast<std::size_t>(py * 8 + px)];
        // A one-bit pattern drawn onto a colour canvas takes the DC's colours: set bits become the
        // background colour, clear bits the text colour.
        if (brush.mono_pattern && canvas.bpp != 1)
            return canvas.map(to_pixel(v ? dc.state.bk_color : dc.state.text_color));
        // Otherwise the pattern values are the bitmap's stored pixels, mapped straight onto the
        // canvas.
        return canvas.map(v);
    }
    default: return std::nullopt;
    }
}

namespace {

// Calls f(x0, x1, y) for each clipped row piece of r.
template <class F>
void for_each_span(const std::vector<RECT>& clip, const RECT& r, F f) {
    // Each clip rectangle is intersected with r on its own; f paints from x0 up to but not
    // including x1.
    for (const RECT& c : clip) {
        RECT i = intersect(r, c);
        if (rect_empty(i)) continue;
        for (int y = i.top; y < i.bottom; ++y) f(i.left, i.right, y);
    }
}

}  // namespace

// Fills r (canvas coordinates, half-open) inside the clip rectangles by the ternary raster
// operation rop3, passing 0 as the source. If rop3 reads the pattern, the call does nothing
// without a brush or with a null brush. If it does not, as with inversion, brush may be nullptr.
void fill_canvas_rect(Dc& dc, Canvas& canvas, const std::vector<RECT>& clip, RECT r, const Brush* brush,
                      std::uint8_t rop3) {
    // For a rop3 that does not read the pattern, p stays 0 and no brush is consulted.
    bool uses_pattern = rop3_uses_pattern(rop3);
    if (uses_pattern && (!brush || brush->log.lbStyle == BS_NULL)) return;
    // Fast path: a solid PATCOPY fill on a canvas that is not 8 bits deep writes one mapped value
    // across each row piece. The brush is dereferenced only when rop3 is 0xF0, which reads the
    // pattern, so the return above has ruled out a null brush.
    bool solid_copy = rop3 == 0xF0 && brush->log.lbStyle == BS_SOLID && canvas.bpp != 8;
    std::uint32_t solid = solid_copy ? canvas.map(to_pixel(brush->log.lbColor)) : 0;
    bool changed = false;
    for_each_span(clip, r, [&](int x0, int x1, int y) {
        // Any non-empty piece counts as a change, even if hatch gaps leave every pixel untouched.
        changed = true;
        if (solid_copy) {
            // Row y starts y * width pixels into the buffer, so this range is [x0, x1) of that
            // row.
            std::fill(canvas.pixels + static_cast<std::size_t>(y) * canvas.width + x0,
                      canvas.pixels + static_cast<std::size_t>(y) * canvas.width + x1, solid);
            return;
        }
        for (int x = x0; x < x1; ++x) {
            std::uint32_t p = 0;
            if (uses_pattern) {
                auto bp = brush_pixel(dc, canvas, *brush, x, y);
                // A transparent hatch gap: the pixel is skipped.
                if (!bp) continue;
                p = *bp;
            }
            canvas.store(x, y, rop3_apply(rop3, p, 0, canvas.read(x, y)));
        }
    });
    if (changed) dc.touched();
}

// Works like fill_canvas_rect, but combines brush and destination by a binary raster operation, as
// the filled shapes below do with the DC's ROP2.
void fill_canvas_rect_rop2(Dc& dc, Canvas& canvas, const std::vector<RECT>& clip, RECT r, const Brush& brush,
                           int rop2) {
    if (brush.log.lbStyle == BS_NULL) return;
    // Copy-pen is plain pattern copy, so it goes through fill_canvas_rect and its
    // one-value-per-row path.
    if (rop2 == R2_COPYPEN) {
        fill_canvas_rect(dc, canvas, clip, r, &brush, 0xF0);
        return;
    }
    bool changed = false;
    for_each_span(clip, r, [&](int x0, int x1, int y) {
        for (int x = x0; x < x1; ++x) {
            auto bp = brush_pixel(dc, canvas, brush, x, y);
            if (!bp) continue;
            canvas.store(x, y, rop2_apply(rop2, *bp, canvas.read(x, y)));
            // Here only pixels actually stored count as a change.
            changed = true;
        }
    });
    if (changed) dc.touched();
}

// Accepts a system colour index plus one in place of a brush handle, as FillRect does:
// COLOR_WINDOW + 1 gives the system-colour brush for COLOR_WINDOW. The + 1 keeps 0 out of that
// range, so a null handle goes to lookup_as unchanged.
std::shared_ptr<Brush> brush_from_handle(HBRUSH brush) {
    if (brush > 0 && brush <= COLOR_GRADIENTINACTIVECAPTION + 1) brush = get_sys_color_brush(static_cast<int>(brush) - 1);
    return lookup_as<Brush>(brush);
}

}  // namespace gdi

using namespace gdi;

namespace {

// Draws pen pixels with the DC's binary raster operation, following the
// pen's style along the line.
class PenPlotter {
public:
    // Binds the pen selected at construction, so a plotter must be made after the pen it is meant
    // to use is selected. Pen and background colours are mapped to canvas pixels once here.
    PenPlotter(Dc& dc, Canvas& canvas, const std::vector<RECT>& clip)
        : dc_(dc), canvas_(canvas), clip_(clip), pen_(*dc.state.pen) {
        color_ = canvas.map(to_pixel(pen_.log.lopnColor));
        bk_ = canvas.map(to_pixel(dc.state.bk_color));
        switch (pen_.style()) {
        // Dash lengths in pixels, alternately drawn and gap, starting with drawn.
        case PS_DOT: dashes_ = {1, 1}; break;
        case PS_DASH: dashes_ = {18, 6}; break;
        case PS_DASHDOT: dashes_ = {9, 6, 3, 6}; break;
        case PS_DASHDOTDOT: dashes_ = {9, 3, 3, 3, 3, 3}; break;
        default: break;
        }
        // Only solid and inside-frame pens keep their width; every other style draws one pixel
        // wide.
        width_ = (pen_.style() == PS_SOLID || pen_.style() == PS_INSIDEFRAME) ? pen_.width() : 1;
    }

    bool null() const { return pen_.style() == PS_NULL; }
    bool changed() const { return changed_; }

    // One step along a line: draws the pixel as the style says.
    void step(int x, int y) {
        bool on = true;
        if (!dashes_.empty()) {
            int total = 0;
            for (int d : dashes_) total += d;
            // position_ runs on across every line drawn through this plotter, so the dashes of a
            // polyline or rectangle continue around corners. PS_DASH totals 24: step 20 passes the
            // 18-pixel dash (pos 2, i = 1) and lands in the gap, so that pixel is off.
            int pos = position_ % total, i = 0;
            while (pos >= dashes_[static_cast<std::size_t>(i)]) pos -= dashes_[static_cast<std::size_t>(i++)];
            // Even indices are dashes, odd ones gaps.
            on = (i % 2) == 0;
            ++position_;
        }
        if (on) {
            stamp(x, y, color_);
        } else if (dc_.state.bk_mode == OPAQUE) {
            // Gap pixels go through plot, not stamp, in the background colour combined by the DC's
            // ROP2.
            plot(x, y, bk_);
        }
    }

    void plot(int x, int y, std::uint32_t color) {
        // Pixels outside the canvas or the clip are dropped and do not count as a change.
        if (x < 0 || y < 0 || x >= canvas_.width || y >= canvas_.height || !in_clip(clip_, x, y)) return;
        // The DC's ROP2 combines the colour with the destination, so with R2_XORPEN a second
        // identical pass restores the canvas.
        canvas_.store(x, y, rop2_apply(dc_.state.rop2, color, canvas_.read(x, y)));
        changed_ = true;
    }

private:
    void stamp(int x, int y, std::uint32_t color) {
        if (width_ <= 1) {
            plot(x, y, color);
            return;
        }
        // A width x width square around the point; even widths lean up and left: width 4 has half
        // 2 and covers x - 2 to x + 1.
        int half = width_ / 2;
        for (int j = 0; j < width_; ++j)
            for (int i = 0; i < width_; ++i) plot(x - half + i, y - half + j, color);
    }

    Dc& dc_;
    Canvas& canvas_;
    const std::vector<RECT>& clip_;
    const Pen& pen_;
    std::uint32_t color_ = 0;
    std::uint32_t bk_ = 0;
    // Empty for solid, null and inside-frame pens, which then draw every step.
    std::vector<int> dashes_;
    int width_ = 1;
    long position_ = 0;
    bool changed_ = false;
};

// Bresenham from (x0, y0) towards (x1, y1), the end point left out.
template <class F>
void bresenham(int x0, int y0, int x1, int y1, F step) {
    // Steps along the longer axis, dx or dy times, so the end point is never drawn and a
    // zero-length line draws nothing.
    int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    if (dx >= dy) {
        int err = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            step(x0, y0);
            // On an exact tie (err 0), the minor axis advances only when the major axis runs
            // negative. Trace (0,0) to (4,1): err starts at -2. The pixels are (0,0), then (1,0)
            // (err 0 and sx > 0, so no step), (2,0) and (3,1). (4,1) is left out.
            if (err > 0 || (err == 0 && sx < 0)) {
                y0 += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x0 += sx;
        }
    } else {
        int err = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            step(x0, y0);
            if (err > 0 || (err == 0 && sy < 0)) {
                x0 += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y0 += sy;
        }
    }
}

// Lines far longer than any canvas are first cut to the canvas's
// neighbourhood (Liang-Barsky), so a stray coordinate cannot make a drawing
// call walk millions of pixels; lines of ordinary length are drawn whole, so
// their pixels and dash phase are exact.
void canvas_line(PenPlotter& plotter, const Canvas& canvas, int x0, int y0, int x1, int y1) {
    // 65536 pixels along either axis; shorter lines skip the clipping entirely.
    constexpr long long kLong = 1 << 16;
    long long dx = static_cast<long long>(x1) - x0, dy = static_cast<long long>(y1) - y0;
    if (std::max(std::llabs(dx), std::llabs(dy)) > kLong) {
        double t0 = 0, t1 = 1;
        const double margin = 64;
        // Liang-Barsky: the line is (x0 + t*dx, y0 + t*dy) for t in [0, 1], and each pair demands
        // p*t <= q. In turn, these keep it within 64 pixels of the canvas's left, right, top and
        // bottom.
        const double p[4] = {-static_cast<double>(dx), static_cast<double>(dx), -static_cast<double>(dy),
                             static_cast<double>(dy)};
        const double q[4] = {x0 + margin, canvas.width + margin - x0, y0 + margin, canvas.height + margin - y0};
        for (int i = 0; i < 4; ++i) {
            // Parallel to that boundary: wholly outside if it starts beyond it, otherwise not
            // limited by it.
            if (p[i] == 0) {
                if (q[i] < 0) return;
                continue;
            }
            double t = q[i] / p[i];
            // Entering constraints raise t0, leaving ones lower t1.
            if (p[i] < 0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
        }
        // The line misses the widened canvas: nothing is drawn.
        if (t0 > t1) return;
        int nx0 = static_cast<int>(std::lround(x0 + t0 * dx)), ny0 = static_cast<int>(std::lround(y0 + t0 * dy));
        if (t1 < 1) {
            // The end lies far outside: draw through the cut point.
            x1 = static_cast<int>(std::lround(x0 + t1 * dx)) + (dx > 0 ? 1 : dx < 0 ? -1 : 0);
            y1 = static_cast<int>(std::lround(y0 + t1 * dy)) + (dy > 0 ? 1 : dy < 0 ? -1 : 0);
        }
        x0 = nx0, y0 = ny0;
    }
    bresenham(x0, y0, x1, y1, [&](int x, int y) { plotter.step(x, y); });
}

}  // namespace

// Draws from the current position to (x, y) in logical coordinates, without the end point, and
// moves the position there. With a null pen nothing is drawn, but the position still moves and the
// call succeeds.
BOOL line_to(HDC hdc, int x, int y) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    Canvas canvas = dc->canvas();
    auto clip = dc->clip_rects();
    PenPlotter plotter(*dc, canvas, clip);
    if (!plotter.null())
        canvas_line(plotter, canvas, dc->to_canvas_x(dc->state.position.x), dc->to_canvas_y(dc->state.position.y),
                    dc->to_canvas_x(x), dc->to_canvas_y(y));
    // The position is kept in logical coordinates.
    dc->state.position = POINT{x, y};
    if (plotter.changed()) dc->touched();
    return 1;
}

// Draws count - 1 connected segments. Each omits its end, so every inner vertex is drawn once, by
// the segment leaving it, and the last point not at all. Unlike line_to, it leaves the current
// position alone.
BOOL polyline(HDC hdc, const POINT* points, int count) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    if (!points || count < 2) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Canvas canvas = dc->canvas();
    auto clip = dc->clip_rects();
    PenPlotter plotter(*dc, canvas, clip);
    if (!plotter.null())
        for (int i = 1; i < count; ++i)
            canvas_line(plotter, canvas, dc->to_canvas_x(points[i - 1].x), dc->to_canvas_y(points[i - 1].y),
                        dc->to_canvas_x(points[i].x), dc->to_canvas_y(points[i].y));
    if (plotter.changed()) dc->touched();
    return 1;
}

// Fills the polygon with the DC's brush and ROP2, then outlines it, closing it from the last point
// back to the first. Points are mapped to canvas coordinates once; top and bottom bound the rows a
// scan can meet. Two points give no area, only a line out and back.
BOOL polygon(HDC hdc, const POINT* points, int count) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    if (!points || count < 2) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Canvas canvas = dc->canvas();
    auto clip = dc->clip_rects();
    std::vector<POINT> pts(static_cast<std::size_t>(count));
    int top = INT32_MAX, bottom = INT32_MIN;
    for (int i = 0; i < count; ++i) {
        pts[static_cast<std::size_t>(i)] = POINT{dc->to_canvas_x(points[i].x), dc->to_canvas_y(points[i].y)};
        top = std::min(top, pts[static_cast<std::size_t>(i)].y);
        bottom = std::max(bottom, pts[static_cast<std::size_t>(i)].y);
    }
    // The inside: pixel centres (x + 0.5, y + 0.5) inside the outline, by the
    // DC's fill mode.
    const Brush& brush = *dc->state.brush;
    if (brush.log.lbStyle != BS_NULL) {
        // Rows outside the canvas are skipped; columns are left to the clip rectangles in the
        // fill.
        top = std::max(top, 0);
        bottom = std::min(bottom, canvas.height);
        struct Crossing {
            double x;
            int dir;
        };
        std::vector<Crossing> xs;
        for (int y = top; y < bottom; ++y) {
            double cy = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                POINT a = pts[static_cast<std::size_t>(i)], b = pts[static_cast<std::size_t>((i + 1) % count)];
                // Horizontal edges cross no row centre.
                if (a.y == b.y) continue;
                // Direction is taken before the ends are ordered: +1 for edges running down, -1
                // for edges running up.
                int dir = a.y < b.y ? 1 : -1;
                if (a.y > b.y) std::swap(a, b);
                // Vertices have whole coordinates and row centres are at halves, so a centre never
                // lands exactly on a vertex.
                if (cy < a.y || cy >= b.y) continue;
                // x where the edge crosses the row centre, by linear interpolation.
                xs.push_back({a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y), dir});
            }
            std::sort(xs.begin(), xs.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
            int winding = 0;
            // Neighbouring crossings bound a span. The span from crossing i to i + 1 is inside if,
            // in WINDING mode, the directions summed up to i are non-zero, or, in alternate mode,
            // if i is even.
            for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
                winding += xs[i].dir;
                bool inside = dc->state.poly_fill_mode == WINDING ? winding != 0 : (i % 2) == 0;
                if (!inside) continue;
                // Pixels whose centre lies in [x_i, x_i+1).
                int x0 = static_cast<int>(std::ceil(xs[i].x - 0.5));
                int x1 = static_cast<int>(std::ceil(xs[i + 1].x - 0.5));
                if (x1 > x0) fill_canvas_rect_rop2(*dc, canvas, clip, RECT{x0, y, x1, y + 1}, brush, dc->state.rop2);
            }
        }
    }
    // Made after the fill, so changed() reflects only the outline; the fills call touched()
    // themselves.
    PenPlotter plotter(*dc, canvas, clip);
    if (!plotter.null()) {
        // The last edge wraps to point 0, closing the outline.
        for (int i = 0; i < count; ++i) {
            POINT a = pts[static_cast<std::size_t>(i)], b = pts[static_cast<std::size_t>((i + 1) % count)];
            canvas_line(plotter, canvas, a.x, a.y, b.x, b.y);
        }
    }
    if (plotter.changed()) dc->touched();
    return 1;
}

// Draws a rectangle from corners in either order. The right and bottom coordinates are exclusive,
// so the outline runs along the last column and row inside them.
BOOL rectangle(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    Canvas canvas = dc->canvas();
    auto clip = dc->clip_rects();
    RECT r{dc->to_canvas_x(std::min(left, right)), dc->to_canvas_y(std::min(top, bottom)),
           dc->to_canvas_x(std::max(left, right)), dc->to_canvas_y(std::max(top, bottom))};
    const Pen& pen = *dc->state.pen;
    const Brush& brush = *dc->state.brush;
    // Example: corners (0,0) and (10,10) give the fill {0,0,9,9}, pixels 0 to 8 each way; a
    // rectangle of zero width gives an empty fill and draws nothing.
    if (pen.style() == PS_NULL) {
        // Without a pen the inside is one pixel smaller to the right and bottom.
        fill_canvas_rect_rop2(*dc, canvas, clip, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, brush,
                              dc->state.rop2);
        return 1;
    }
    // With a pen, zero width or height draws nothing.
    if (rect_empty(r)) return 1;
    int w = pen.width();
    // Dashed and dotted pens are drawn one pixel wide whatever width they hold.
    bool styled = pen.style() >= PS_DASH && pen.style() <= PS_DASHDOTDOT;
    // By default the pen is the one-pixel border of r and the brush fills the rest.
    RECT outer = r, inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (w > 1 && !styled) {
        if (pen.style() == PS_INSIDEFRAME) {
            // An inside-frame pen grows inwards only, keeping the whole shape within r.
            inner = RECT{r.left + w, r.top + w, r.right - w, r.bottom - w};
        } else {
            int half = w / 2;
            // Other wide pens are centred on the one-pixel outline. Width 3 on r = {0,0,10,10}:
            // half is 1, outer is {-1,-1,11,11} and inner is {2,2,8,8}. The band covers columns -1
            // to 1 around column 0, and 8 to 10 around column 9.
            outer = RECT{r.left - half, r.top - half, r.right - 1 - half + w, r.bottom - 1 - half + w};
            inner = RECT{r.left - half + w, r.top - half + w, r.right - 1 - half, r.bottom - 1 - half};
        }
    }
    // The fill comes first, so the pen draws over it.
    if (!rect_empty(inner)) fill_canvas_rect_rop2(*dc, canvas, clip, inner, brush, dc->state.rop2);
    PenPlotter plotter(*dc, canvas, clip);
    if (styled || w <= 1) {
        // The outline as GDI walks it: clockwise from the top-left corner.
        int l = r.left, t = r.top, rr = r.right - 1, bb = r.bottom - 1;
        // A rectangle one pixel wide or tall is drawn as one line across the top and single steps
        // down the left, so no pixel is visited twice; that matters for XOR-like ROP2s and for
        // dash phase.
        if (rr == l || bb == t) {
            canvas_line(plotter, canvas, l, t, rr + 1, t);
            for (int y = t + 1; y <= bb; ++y) plotter.step(l, y);
        } else {
            // Each side leaves its end point to the next, so each corner is drawn once.
            canvas_line(plotter, canvas, l, t, rr, t);
            canvas_line(plotter, canvas, rr, t, rr, bb);
            canvas_line(plotter, canvas, rr, bb, l, bb);
            canvas_line(plotter, canvas, l, bb, l, t);
        }
    } else {
        std::uint32_t color = canvas.map(to_pixel(pen.log.lopnColor));
        // The wide-pen band is outer minus inner, or all of outer when inner is empty. Each piece
        // is cut to the canvas; plot then applies clip and ROP2.
        std::vector<RECT> band = rect_empty(inner) ? std::vector<RECT>{outer} : rects_diff({outer}, {inner});
        for (RECT b : band) {
            b = intersect(b, RECT{0, 0, canvas.width, canvas.height});
            for (int y = b.top; y < b.bottom; ++y)
                for (int x = b.left; x < b.right; ++x) plotter.plot(x, y, color);
        }
    }
    if (plotter.changed()) dc->touched();
    return 1;
}

// Draws the ellipse inscribed in the rectangle given by corners in either order. A pixel belongs
// to it when it lies in the rectangle and its centre lies within the ellipse. Those with a
// 4-neighbour outside form the outline, drawn one pixel wide in the pen colour whatever the pen's
// width or style; the rest take the brush. With a null pen, outline pixels take the brush too.
BOOL ellipse(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    Canvas canvas = dc->canvas();
    auto clip = dc->clip_rects();
    RECT r{dc->to_canvas_x(std::min(left, right)), dc->to_canvas_y(std::min(top, bottom)),
           dc->to_canvas_x(std::max(left, right)), dc->to_canvas_y(std::max(top, bottom))};
    if (rect_empty(r)) return 1;
    double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    double rx = (r.right - r.left) / 2.0, ry = (r.bottom - r.top) / 2.0;
    auto inside = [&](int x, int y) {
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
        double nx = (x + 0.5 - cx) / rx, ny = (y + 0.5 - cy) / ry;
        return nx * nx + ny * ny <= 1.0;
    };
    PenPlotter plotter(*dc, canvas, clip);
    std::uint32_t pen_color = canvas.map(to_pixel(dc->state.pen->log.lopnColor));
    const Brush& brush = *dc->state.brush;
    // Only the part of r inside the clip rectangles' bounding box is scanned; each pixel still
    // passes the clip test in plot or in the fill.
    RECT seen = intersect(r, rects_box(clip));
    for (int y = seen.top; y < seen.bottom; ++y) {
        for (int x = seen.left; x < seen.right; ++x) {
            if (!inside(x, y)) continue;
            bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            if (edge && !plotter.null()) {
                plotter.plot(x, y, pen_color);
            } else if (brush.log.lbStyle != BS_NULL) {
                // A 1 x 1 ROP2 fill per pixel, so hatch alignment and transparent gaps match the
                // other fills.
                fill_canvas_rect_rop2(*dc, canvas, clip, RECT{x, y, x + 1, y + 1}, brush, dc->state.rop2);
            }
        }
    }
    if (plotter.changed()) dc->touched();
    return 1;
}

// Fills with the given brush by pattern copy, ignoring the DC's selected brush and ROP2; the
// handle may be a system colour index plus one. Corners are not normalised, so a reversed
// rectangle fills nothing. Only an unknown DC or brush returns 0.
int fill_rect(HDC hdc, const RECT& rect, HBRUSH brush) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    auto b = brush_from_handle(brush);
    if (!b) return 0;
    Canvas canvas = dc->canvas();
    RECT r{dc->to_canvas_x(rect.left), dc->to_canvas_y(rect.top), dc->to_canvas_x(rect.right),
           dc->to_canvas_y(rect.bottom)};
    fill_canvas_rect(*dc, canvas, dc->clip_rects(), r, b.get(), 0xF0);
    return 1;
}

// Paints a one-pixel frame with the brush by pattern copy: r less its inset by one, filled piece
// by piece. An empty rectangle draws nothing and still succeeds.
int frame_rect(HDC hdc, const RECT& rect, HBRUSH brush) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    auto b = brush_from_handle(brush);
    if (!b) return 0;
    Canvas canvas = dc->canvas();
    auto clip = dc->clip_rects();
    RECT r{dc->to_canvas_x(rect.left), dc->to_canvas_y(rect.top), dc->to_canvas_x(rect.right),
           dc->to_canvas_y(rect.bottom)};
    if (rect_empty(r)) return 1;
    std::vector<RECT> band = rects_diff({r}, {RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}});
    for (const RECT& piece : band) fill_canvas_rect(*dc, canvas, clip, piece, b.get(), 0xF0);
    return 1;
}

// Inverts every colour bit of the clipped rectangle through rop3 0x55, which needs no brush.
BOOL invert_rect(HDC hdc, const RECT& rect) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    Canvas canvas = dc->canvas();
    RECT r{dc->to_canvas_x(rect.left), dc->to_canvas_y(rect.top), dc->to_canvas_x(rect.right),
           dc->to_canvas_y(rect.bottom)};
    fill_canvas_rect(*dc, canvas, dc->clip_rects(), r, nullptr, 0x55);
    return 1;
}

BOOL pat_blt(HDC hdc, int x, int y, int width, int height, std::uint32_t rop) {
    auto dc = lookup_dc(hdc);
    if (!dc) return 0;
    // The ternary index is bits 16 to 23 of the raster-operation code: PATCOPY, 0x00F00021, gives
    // 0xF0. Codes that read a source are rejected, as there is none here.
    std::uint8_t table = static_cast<std::uint8_t>(rop >> 16);
    if (rop3_uses_source(table)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Negative sizes extend to the left or up, as on Windows.
    if (width < 0) x += width, width = -width;
    if (height < 0) y += height, height = -height;
    Canvas canvas = dc->canvas();
    RECT r{dc->to_canvas_x(x), dc->to_canvas_y(y), dc->to_canvas_x(x + width), dc->to_canvas_y(y + height)};
    // Fills with the DC's selected brush; a pattern-free code such as DSTINVERT works even with a
    // null brush.
    fill_canvas_rect(*dc, canvas, dc->clip_rects(), r, dc->state.brush.get(), table);
    return 1;
}

COLORREF set_pixel(HDC hdc, int x, int y, COLORREF color) {
    auto dc = lookup_dc(hdc);
    if (!dc) return CLR_INVALID;
    Canvas canvas = dc->canvas();
    int cx = dc->to_canvas_x(x), cy = dc->to_canvas_y(y);
    // Outside the clip nothing is stored, and CLR_INVALID comes back.
    if (!in_clip(dc->clip_rects(), cx, cy)) return CLR_INVALID;
    // The colour is stored as a pixel without canvas.map; the value read back is returned, so the
    // caller sees what the canvas holds.
    canvas.store(cx, cy, to_pixel(color));
    dc->touched();
    return to_colorref(canvas.read(cx, cy));
}

// Succeeds exactly when set_pixel stored the pixel.
BOOL set_pixel_v(HDC hdc, int x, int y, COLORREF color) { return set_pixel(hdc, x, y, color) != CLR_INVALID; }

COLORREF get_pixel(HDC hdc, int x, int y) {
    auto dc = lookup_dc(hdc);
    if (!dc) return CLR_INVALID;
    Canvas canvas = dc->canvas();
    int cx = dc->to_canvas_x(x), cy = dc->to_canvas_y(y);
    // Points outside the clip read as CLR_INVALID even when they lie on the canvas.
    if (!in_clip(dc->clip_rects(), cx, cy)) return CLR_INVALID;
    return to_colorref(canvas.read(cx, cy));
}

}  // namespace platform
