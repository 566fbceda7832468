// Drawing throughput: what a drawn control's paint costs. Fills of a
// control-sized rectangle, SRCCOPY blits of an off-screen buffer onto a
// window surface (the double-buffered paint), the mask pair of a drawn mark,
// and text. Prints operations per second, each beside its floor measured in
// the same run: the same pixels written by a plain loop over a buffer, and
// for text the same string laid out by pango directly.
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_stats.h"
#include "platform/gdi/gdi.h"

using namespace platform;

namespace {

// Runs step in batches of 50, reading the clock once per batch so its cost is spread over 50
// calls, until half a second has passed, and returns calls per second: 120,000 calls over 0.52 s
// gives about 230,769.
template <class F>
double rate(F step) {
    using clock = std::chrono::steady_clock;
    long count = 0;
    auto start = clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - start).count(); };
    while (elapsed() < 0.5) {
        for (int i = 0; i < 50; ++i) step();
        count += 50;
    }
    return static_cast<double>(count) / elapsed();
}

// Plain pixel buffers of the sizes drawn here, for the floors.
struct Pixels {
    int width;
    int height;
    std::vector<std::uint32_t> p;
    // The element count is computed in size_t so w * h cannot overflow int; every pixel starts at
    // 0xC0C0C0.
    Pixels(int w, int h) : width(w), height(h), p(static_cast<std::size_t>(w) * h, 0xC0C0C0) {}
    // Rows are packed with no padding, so in the 400-wide buffer row 2 starts at element 800.
    std::uint32_t* row(int y) { return p.data() + static_cast<std::size_t>(y) * width; }
};

void fill_floor(Pixels& dst, std::uint32_t colour) {
    for (int y = 0; y < 80; ++y) std::fill_n(dst.row(y), 120, colour);
}

void hatch_floor(Pixels& dst) {
    for (int y = 0; y < 80; ++y) {
        std::uint32_t* r = dst.row(y);
        // A pixel is on the hatch when x + y or x - y is a multiple of 8; x - y may be negative,
        // and C++ % then gives zero or a negative value, so (3, 11) yields -8 % 8 == 0 and is
        // coloured.
        for (int x = 0; x < 120; ++x) r[x] = ((x + y) % 8 == 0 || (x - y) % 8 == 0) ? 0x0000FF : 0xFFFFFF;
    }
}

void copy_floor(Pixels& dst, Pixels& src) {
    // Places the source at (5, 5), the destination of the bit_blt it is compared with, so dst
    // needs at least 125 columns and 85 rows.
    for (int y = 0; y < 80; ++y) std::memcpy(dst.row(y + 5) + 5, src.row(y), 120 * sizeof(std::uint32_t));
}

void mark_floor(Pixels& dst) {
    for (int y = 0; y < 32; ++y) {
        std::uint32_t* d = dst.row(10 + y) + 40;
        const std::uint32_t* s = dst.row(y);
        // Mirrors the two blits within one buffer, source at (0, 0) and destination at (40, 10);
        // the regions share no columns, so the second loop still reads an unchanged source.
        for (int x = 0; x < 32; ++x) d[x] = (~s[x] | d[x]) & 0xFFFFFF;
        for (int x = 0; x < 32; ++x) d[x] &= s[x];
    }
}

void stretch_floor(Pixels& dst, Pixels& src) {
    for (int y = 0; y < 40; ++y) {
        const std::uint32_t* s = src.row(y * 2);
        std::uint32_t* d = dst.row(y);
        // Nearest sampling at a factor of two: destination (x, y) takes source (2x, 2y), so (59,
        // 39) reads (118, 78).
        for (int x = 0; x < 60; ++x) d[x] = s[x * 2];
    }
}

}  // namespace

int main() {
    Surface surface;
    surface.resize(400, 300);
    HDC window = create_surface_dc(&surface, POINT{10, 30}, RECT{10, 30, 390, 290});
    // The off-screen buffer: the previous object is kept in old so it can be put back before the
    // bitmap is deleted.
    HDC memory = create_compatible_dc(window);
    HBITMAP buffer = create_compatible_bitmap(window, 120, 80);
    HGDIOBJ old = select_object(memory, buffer);
    HBRUSH face = get_sys_color_brush(COLOR_BTNFACE);
    RECT area{0, 0, 120, 80};

    // Each floor buffer matches its drawn counterpart: small the bitmap, big the 400 x 300 surface
    // that the copy and stretch floors write into.
    Pixels small(120, 80), big(400, 300);
    twbench::print_rate_against_floor("fill_rect 120 x 80, solid", rate([&] { fill_rect(memory, area, face); }),
                                      "the same pixels filled by a loop", rate([&] { fill_floor(small, 0xC0C0C0); }));
    HBRUSH hatch = create_hatch_brush(HS_DIAGCROSS, rgb(0, 0, 255));
    twbench::print_rate_against_floor("fill_rect 120 x 80, hatched", rate([&] { fill_rect(memory, area, hatch); }),
                                      "the same cross-hatch written by a loop", rate([&] { hatch_floor(small); }));
    twbench::print_rate_against_floor("bit_blt 120 x 80 SRCCOPY to a surface",
                                      rate([&] { bit_blt(window, 5, 5, 120, 80, memory, 0, 0, SRCCOPY); }),
                                      "80 rows copied with memcpy", rate([&] { copy_floor(big, small); }));
    // Both blits read and write the same memory DC, so the mark and its mask need no second
    // bitmap.
    twbench::print_rate_against_floor("bit_blt 32 x 32 MERGEPAINT + SRCAND (mark and mask)", rate([&] {
                                          bit_blt(memory, 40, 10, 32, 32, memory, 0, 0, MERGEPAINT);
                                          bit_blt(memory, 40, 10, 32, 32, memory, 0, 0, SRCAND);
                                      }),
                                      "the same two operations by loops", rate([&] { mark_floor(small); }));
    twbench::print_rate_against_floor(
        "stretch_blt 120 x 80 -> 60 x 40",
        rate([&] { stretch_blt(window, 0, 0, 60, 40, memory, 0, 0, 120, 80, SRCCOPY); }),
        "every second pixel picked by a loop", rate([&] { stretch_floor(big, small); }));

    // The text floor: pango laying out the same string in a 12-pixel sans font.
    cairo_surface_t* text_surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 80);
    cairo_t* cr = cairo_create(text_surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* description = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    // Centres the text as DT_CENTER | DT_VCENTER would: a 30 x 14 layout is moved to (45, 33) in
    // the 120 x 80 surface.
    auto pango_draw = [&](const char* text) {
        pango_layout_set_text(layout, text, -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        cairo_move_to(cr, (120 - w) / 2.0, (80 - h) / 2.0);
        pango_cairo_show_layout(cr, layout);
    };
    // Returns width plus height so the result can be added to the volatile sink and the
    // measurement is not discarded.
    auto pango_measure = [&](const char* text) {
        pango_layout_set_text(layout, text, -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        return w + h;
    };

    HFONT font = create_font(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    select_object(memory, font);
    twbench::print_rate_against_floor("draw_text \"42%\" centred", rate([&] {
                                          // draw_text takes a non-const rectangle pointer, so each
                                          // call works on a fresh copy of area.
                                          RECT r = area;
                                          draw_text(memory, "42%", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                                      }),
                                      "pango lays out and draws it", rate([&] { pango_draw("42%"); }));
    SIZE size;
    volatile int sink = 0;
    twbench::print_rate_against_floor(
        "get_text_extent_point32, 20 characters",
        rate([&] { get_text_extent_point32(memory, "Ink cartridge is low", &size); }), "pango measures it",
        rate([&] { sink = sink + pango_measure("Ink cartridge is low"); }));

    pango_font_description_free(description);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(text_surface);

    // The font and the bitmap are swapped out of the memory DC before they are deleted, and both
    // DCs are deleted last.
    select_object(memory, get_stock_object(SYSTEM_FONT));
    select_object(memory, old);
    delete_object(font);
    delete_object(hatch);
    delete_object(buffer);
    delete_dc(memory);
    delete_dc(window);
    return 0;
}
