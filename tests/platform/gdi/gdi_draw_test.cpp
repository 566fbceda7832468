// Lines, rectangles, polygons, pattern fills, bevels, focus rectangles and
// clipping, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/gdi/gdi.h"
#include "tests/platform/gdi/gdi_fixture.h"

namespace platform {
namespace {

using testing::kBlack;
using testing::kBlue;
using testing::kRed;
using testing::kWhite;
using testing::PaintCanvas;
using testing::rows;

// Each end is drawn from (10,10) on a fresh 21x21 canvas. Take (17,13): dx=7 and dy=3, so exactly
// 7 pixels are expected. At x=14 the true line sits at y≈11.71, so only y=12 passes the half-pixel
// check.
TEST(GdiLineTest, EveryOctantStartsAtItsStartAndLeavesOutItsEndPoint) {
    // Ends around (10, 10) in all eight octants, on the axes, on the
    // diagonals and in between.
    const POINT ends[] = {{20, 10}, {20, 14}, {20, 20}, {14, 20}, {10, 20}, {6, 20}, {0, 20}, {0, 14},
                          {0, 10},  {0, 6},   {0, 0},   {6, 0},   {10, 0},  {14, 0}, {20, 0}, {20, 6},
                          {17, 13}, {3, 19},  {1, 2},   {19, 1}};
    for (POINT end : ends) {
        SCOPED_TRACE(::testing::Message() << "to " << end.x << "," << end.y);
        // A new canvas per end keeps painted() limited to this one line. No pen is selected, so
        // the black start pixel also shows that the DC's initial pen paints black.
        PaintCanvas canvas(21, 21);
        move_to_ex(canvas.dc(), 10, 10, nullptr);
        ASSERT_TRUE(line_to(canvas.dc(), end.x, end.y));
        POINT pos;
        get_current_position_ex(canvas.dc(), &pos);
        EXPECT_EQ(pos.x, end.x);
        EXPECT_EQ(pos.y, end.y);

        // This lists every non-white pixel in row order, so its size is the pixel count of the
        // line alone.
        auto pixels = canvas.painted(kWhite);
        int dx = end.x - 10, dy = end.y - 10;
        // One pixel per step along the major axis, the end point excluded.
        EXPECT_EQ(static_cast<int>(pixels.size()), std::max(std::abs(dx), std::abs(dy)));
        EXPECT_EQ(canvas.at(10, 10), kBlack);
        EXPECT_EQ(canvas.at(end.x, end.y), kWhite);
        // Every pixel lies within half a pixel of the true line, measured
        // along the minor axis.
        for (POINT p : pixels) {
            if (std::abs(dx) >= std::abs(dy)) {
                // Here dx can't be zero: |dx|>=|dy| with dx=0 would also need dy=0, and no end in
                // the table equals the start point.
                double ideal = 10 + static_cast<double>(p.x - 10) * dy / dx;
                EXPECT_LE(std::abs(p.y - ideal), 0.5) << p.x << "," << p.y;
            } else {
                double ideal = 10 + static_cast<double>(p.y - 10) * dx / dy;
                EXPECT_LE(std::abs(p.x - ideal), 0.5) << p.x << "," << p.y;
            }
        }
    }
}

// The line from x=0 to x=7 paints pixels 0 to 6, so pixel 7 stays white in both modes. Even pixels
// take the red dots; odd pixels take the blue background only when OPAQUE.
TEST(GdiLineTest, DottedPenAlternatesPixelsAndFillsGapsOnlyWhenOpaque) {
    HPEN dotted = create_pen(PS_DOT, 1, kRed);
    for (int mode : {OPAQUE, TRANSPARENT}) {
        PaintCanvas canvas(8, 1, kWhite);
        HGDIOBJ old = select_object(canvas.dc(), dotted);
        set_bk_mode(canvas.dc(), mode);
        set_bk_color(canvas.dc(), kBlue);
        move_to_ex(canvas.dc(), 0, 0, nullptr);
        line_to(canvas.dc(), 7, 0);
        // The old pen is put back, so the DC no longer holds `dotted` when it is deleted after the
        // loop.
        select_object(canvas.dc(), old);
        EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kRed, 'r'}, {kBlue, 'b'}}),
                  mode == OPAQUE ? "rbrbrbr.\n" : "r.r.r.r.\n");
    }
    delete_object(dotted);
}

// Worked values: 240^51=195, 15^102=105, 240&51=48, 15&102=6, 240|51=243, 15|102=111. A zero pen
// channel leaves the destination under XOR and OR and clears it under AND.
TEST(GdiLineTest, BinaryRasterOperationsCombinePenAndDestination) {
    struct Case {
        int rop2;
        COLORREF expected;  // pen rgb(240, 15, 0) over rgb(51, 102, 153)
    } cases[] = {
        {R2_COPYPEN, rgb(240, 15, 0)},
        {R2_XORPEN, rgb(240 ^ 51, 15 ^ 102, 0 ^ 153)},
        {R2_NOT, rgb(255 - 51, 255 - 102, 255 - 153)},
        {R2_NOTXORPEN, rgb(~(240 ^ 51) & 255, ~(15 ^ 102) & 255, ~(0 ^ 153) & 255)},
        {R2_MASKPEN, rgb(240 & 51, 15 & 102, 0)},
        {R2_MERGEPEN, rgb(240 | 51, 15 | 102, 153)},
        {R2_NOP, rgb(51, 102, 153)},
        {R2_BLACK, rgb(0, 0, 0)},
        {R2_WHITE, rgb(255, 255, 255)},
    };
    HPEN pen = create_pen(PS_SOLID, 1, rgb(240, 15, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rop2);
        PaintCanvas canvas(4, 1, rgb(51, 102, 153));
        HGDIOBJ old = select_object(canvas.dc(), pen);
        // The canvas is new each time, so the value returned here is the DC's initial mode,
        // expected to be R2_COPYPEN.
        EXPECT_EQ(set_rop2(canvas.dc(), c.rop2), R2_COPYPEN);
        move_to_ex(canvas.dc(), 0, 0, nullptr);
        line_to(canvas.dc(), 3, 0);
        // Pixel 1 lies inside the line. Pixel 3 is its excluded end point and must keep the
        // background under every mode, even R2_BLACK and R2_WHITE.
        EXPECT_EQ(canvas.at(1, 0), c.expected);
        EXPECT_EQ(canvas.at(3, 0), rgb(51, 102, 153));
        select_object(canvas.dc(), old);
    }
    delete_object(pen);
}

// For rectangle(1,1,7,6) the outline covers columns 1 to 6 and rows 1 to 5, and the brush fills
// only what the pen leaves inside.
TEST(GdiRectangleTest, PenOutlineAndBrushInsideStopBeforeRightAndBottom) {
    PaintCanvas canvas(8, 7);
    HBRUSH grey = create_solid_brush(rgb(128, 128, 128));
    HGDIOBJ old = select_object(canvas.dc(), grey);
    ASSERT_TRUE(rectangle(canvas.dc(), 1, 1, 7, 6));
    select_object(canvas.dc(), old);
    delete_object(grey);
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kBlack, '#'}, {rgb(128, 128, 128), 'g'}}),
              rows({"........",
                    ".######.",
                    ".#gggg#.",
                    ".#gggg#.",
                    ".#gggg#.",
                    ".######.",
                    "........"}));
}

// The same rectangle(1,1,5,4) is drawn with each pen and brush pairing. With a pen the outline
// spans columns 1 to 4; without one the fill ends at column 3 and row 2.
TEST(GdiRectangleTest, NullPenAndNullBrush) {
    struct Case {
        int pen;
        int brush;
        std::string expected;
    } cases[] = {
        // Without a pen the fill is one pixel smaller to the right and bottom.
        {NULL_PEN, BLACK_BRUSH, rows({"......", ".###..", ".###..", "......", "......"})},
        {BLACK_PEN, NULL_BRUSH, rows({"......", ".####.", ".#..#.", ".####.", "......"})},
        {NULL_PEN, NULL_BRUSH, rows({"......", "......", "......", "......", "......"})},
    };
    for (const Case& c : cases) {
        PaintCanvas canvas(6, 5);
        // Stock objects are selected and never deleted; the canvas destructor puts back only the
        // bitmap slot's old object.
        select_object(canvas.dc(), get_stock_object(c.pen));
        select_object(canvas.dc(), get_stock_object(c.brush));
        rectangle(canvas.dc(), 1, 1, 5, 4);
        EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kBlack, '#'}}), c.expected) << c.pen << " " << c.brush;
    }
}

// With a 2-pixel PS_INSIDEFRAME pen on (1,1,8,7), both strokes of each side fall in columns 1 to 7
// and rows 1 to 6, leaving a 3x2 hole.
TEST(GdiRectangleTest, InsideFramePenStaysInsideTheRectangle) {
    PaintCanvas canvas(9, 8);
    HPEN thick = create_pen(PS_INSIDEFRAME, 2, kRed);
    select_object(canvas.dc(), thick);
    select_object(canvas.dc(), get_stock_object(NULL_BRUSH));
    rectangle(canvas.dc(), 1, 1, 8, 7);
    // The stock pen replaces `thick` before delete_object, so the deleted pen is not the one
    // selected.
    select_object(canvas.dc(), get_stock_object(BLACK_PEN));
    delete_object(thick);
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kRed, 'r'}}),
              rows({".........",
                    ".rrrrrrr.",
                    ".rrrrrrr.",
                    ".rr...rr.",
                    ".rr...rr.",
                    ".rrrrrrr.",
                    ".rrrrrrr.",
                    "........."}));
}

// fill_rect paints columns 1 to 5 and rows 1 to 4 red. frame_rect then overwrites that outer ring
// one pixel wide, leaving red only at columns 2 to 4 and rows 2 to 3.
TEST(GdiFillTest, FillRectFrameRectAndSystemColourIndices) {
    PaintCanvas canvas(7, 6);
    HBRUSH red = create_solid_brush(kRed);
    fill_rect(canvas.dc(), RECT{1, 1, 6, 5}, red);
    // A system colour index + 1 stands for that colour's brush.
    frame_rect(canvas.dc(), RECT{1, 1, 6, 5}, static_cast<HBRUSH>(COLOR_BTNSHADOW + 1));
    // Empty and inverted rectangles draw nothing.
    fill_rect(canvas.dc(), RECT{3, 3, 3, 5}, get_stock_object(BLACK_BRUSH));
    // Here left > right and top > bottom, so with the zero-width rectangle above neither call may
    // touch a pixel.
    fill_rect(canvas.dc(), RECT{5, 5, 2, 2}, get_stock_object(BLACK_BRUSH));
    delete_object(red);
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kRed, 'r'}, {rgb(128, 128, 128), 's'}}),
              rows({".......",
                    ".sssss.",
                    ".srrrs.",
                    ".srrrs.",
                    ".sssss.",
                    "......."}));
}

TEST(GdiFillTest, PatternBrushesFollowTheBrushOriginAndDcColours) {
    // A monochrome checker: 0 bits take the text colour, 1 bits the background.
    std::uint32_t bits[64];
    // Bit (x,y) is (x+y)%2, so the pattern's (0,0) is 0 and (1,0) is 1. Row 0 of the canvas
    // therefore reads "rbrb".
    for (int i = 0; i < 64; ++i) bits[i] = ((i % 8) + (i / 8)) % 2;
    HBITMAP pattern = create_bitmap(8, 8, 1, bits);
    HBRUSH brush = create_pattern_brush(pattern);
    PaintCanvas canvas(4, 2);
    set_text_color(canvas.dc(), kRed);
    set_bk_color(canvas.dc(), kBlue);
    fill_rect(canvas.dc(), RECT{0, 0, 4, 1}, brush);
    set_brush_org_ex(canvas.dc(), 1, 0, nullptr);
    // With origin x=1, canvas (0,1) reads pattern (7,1), whose bit is 0, so red. Without the shift
    // it would read bit 1 and row 1 would be "brbr".
    fill_rect(canvas.dc(), RECT{0, 1, 4, 2}, brush);
    EXPECT_EQ(canvas.picture({{kRed, 'r'}, {kBlue, 'b'}}), rows({"rbrb", "rbrb"}));
    delete_object(brush);
    delete_object(pattern);
}

// In each 8-row cell HS_HORIZONTAL puts its line on row 3. The other rows are blue when OPAQUE and
// keep the white canvas when TRANSPARENT.
TEST(GdiFillTest, HatchBrushLeavesTheBackgroundWhenTransparent) {
    HBRUSH hatch = create_hatch_brush(HS_HORIZONTAL, kRed);
    for (int mode : {OPAQUE, TRANSPARENT}) {
        PaintCanvas canvas(2, 8, kWhite);
        set_bk_mode(canvas.dc(), mode);
        set_bk_color(canvas.dc(), kBlue);
        fill_rect(canvas.dc(), RECT{0, 0, 2, 8}, hatch);
        char back = mode == OPAQUE ? 'b' : '.';
        std::string gap = std::string(2, back);
        EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kRed, 'r'}, {kBlue, 'b'}}),
                  rows({gap.c_str(), gap.c_str(), gap.c_str(), "rr", gap.c_str(), gap.c_str(), gap.c_str(),
                        gap.c_str()}));
    }
    delete_object(hatch);
}

// GRAY_BRUSH is expected to be 128 in each channel. DSTINVERT gives 255-10=245, 255-20=235 and
// 255-30=225. PATINVERT gives 138, 148 and 158.
TEST(GdiFillTest, PatBltOperationsOnTheDestination) {
    PaintCanvas canvas(3, 1, rgb(10, 20, 30));
    select_object(canvas.dc(), get_stock_object(GRAY_BRUSH));
    pat_blt(canvas.dc(), 0, 0, 1, 1, PATCOPY);
    pat_blt(canvas.dc(), 1, 0, 1, 1, DSTINVERT);
    pat_blt(canvas.dc(), 2, 0, 1, 1, PATINVERT);
    EXPECT_EQ(canvas.at(0, 0), rgb(128, 128, 128));
    EXPECT_EQ(canvas.at(1, 0), rgb(245, 235, 225));
    EXPECT_EQ(canvas.at(2, 0), rgb(10 ^ 128, 20 ^ 128, 30 ^ 128));
    // XOR twice gives back the picture; negative sizes reach left and up.
    pat_blt(canvas.dc(), 3, 1, -1, -1, PATINVERT);
    EXPECT_EQ(canvas.at(2, 0), rgb(10, 20, 30));
    pat_blt(canvas.dc(), 0, 0, 3, 1, BLACKNESS);
    EXPECT_EQ(canvas.at(1, 0), kBlack);
    pat_blt(canvas.dc(), 0, 0, 3, 1, WHITENESS);
    EXPECT_EQ(canvas.at(1, 0), kWhite);
    // An operation that needs a source is refused.
    EXPECT_FALSE(pat_blt(canvas.dc(), 0, 0, 3, 1, SRCCOPY));
}

// A pixel fills when its centre is inside. On row 0 the hypotenuse is at x=8*(1-0.5/4)=7, so
// centres 0.5 to 6.5 fill, giving 7 pixels; rows 1 to 3 give 5, 3 and 1.
TEST(GdiPolygonTest, TriangleFillsPixelCentresInsideAndOutlinesWithThePen) {
    PaintCanvas canvas(9, 6);
    HBRUSH red = create_solid_brush(kRed);
    select_object(canvas.dc(), red);
    select_object(canvas.dc(), get_stock_object(NULL_PEN));
    POINT triangle[] = {{0, 0}, {8, 0}, {0, 4}};
    polygon(canvas.dc(), triangle, 3);
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kRed, 'r'}}),
              rows({"rrrrrrr..",
                    "rrrrr....",
                    "rrr......",
                    "r........",
                    ".........",
                    "........."}));
    // With a pen the outline closes the figure, last point to first.
    select_object(canvas.dc(), get_stock_object(BLACK_PEN));
    select_object(canvas.dc(), get_stock_object(NULL_BRUSH));
    polygon(canvas.dc(), triangle, 3);
    EXPECT_EQ(canvas.at(8, 0), kBlack);
    // (0,4) is the excluded end of the hypotenuse, so it can turn black only through the closing
    // edge from (0,4) back to (0,0).
    EXPECT_EQ(canvas.at(0, 4), kBlack);
    // (4,2) lies on the hypotenuse from (8,0) to (0,4). The null pen's fill left it white, so the
    // black comes from the pen.
    EXPECT_EQ(canvas.at(4, 2), kBlack);
    delete_object(red);
}

// The five points are joined in star order, so the edges cross and enclose the centre twice.
// ALTERNATE leaves it empty and WINDING fills it.
TEST(GdiPolygonTest, FillModeDecidesTheCentreOfAStar) {
    // A five-pointed star drawn in one stroke: its centre is wound twice.
    POINT star[] = {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}};
    for (int mode : {ALTERNATE, WINDING}) {
        PaintCanvas canvas(40, 40);
        select_object(canvas.dc(), get_stock_object(BLACK_BRUSH));
        select_object(canvas.dc(), get_stock_object(NULL_PEN));
        set_poly_fill_mode(canvas.dc(), mode);
        polygon(canvas.dc(), star, 5);
        EXPECT_EQ(canvas.at(20, 20), mode == WINDING ? kBlack : kWhite);
        EXPECT_EQ(canvas.at(20, 8), kBlack);  // a point of the star
        EXPECT_EQ(canvas.at(2, 30), kWhite);  // outside
    }
}

// The mirror of column x inside the box from 1 to 13 is 13-x, pairing 1 with 12. Rows mirror as
// 11-y, pairing 1 with 10.
TEST(GdiPolygonTest, EllipseIsSymmetricInsideItsBoxWithAPenRim) {
    PaintCanvas canvas(14, 12);
    HBRUSH red = create_solid_brush(kRed);
    select_object(canvas.dc(), red);
    ASSERT_TRUE(ellipse(canvas.dc(), 1, 1, 13, 11));
    // WHITE_BRUSH goes in before red is deleted, so the deleted brush is not the selected one.
    select_object(canvas.dc(), get_stock_object(WHITE_BRUSH));
    delete_object(red);
    for (POINT p : canvas.painted(kWhite)) {
        EXPECT_TRUE(p.x >= 1 && p.x < 13 && p.y >= 1 && p.y < 11) << p.x << "," << p.y;
        // Mirror images across both axes of the box match.
        EXPECT_EQ(canvas.at(p.x, p.y), canvas.at(13 - p.x, p.y));
        EXPECT_EQ(canvas.at(p.x, p.y), canvas.at(p.x, 11 - p.y));
    }
    EXPECT_EQ(canvas.at(7, 6), kRed);    // inside
    EXPECT_EQ(canvas.at(1, 6), kBlack);  // rim, on the box's sides
    EXPECT_EQ(canvas.at(7, 1), kBlack);
    EXPECT_EQ(canvas.at(1, 1), kWhite);  // corners of the box stay out
    EXPECT_EQ(canvas.at(12, 10), kWhite);
}

// In every case in the table, corner equals outer_br, so the top-right pixel belongs to the right
// side. The bottom-left pixel belongs to the bottom side.
TEST(GdiEdgeTest, ClassicBevelColours) {
    const COLORREF light = get_sys_color(COLOR_3DLIGHT), hilight = get_sys_color(COLOR_3DHILIGHT),
                   shadow = get_sys_color(COLOR_3DSHADOW), dark = get_sys_color(COLOR_3DDKSHADOW),
                   face = get_sys_color(COLOR_3DFACE);
    struct Case {
        const char* name;
        std::uint32_t edge;
        std::uint32_t flags;
        // outer top-left, outer bottom-right, inner top-left, inner bottom-right, top-right corner
        COLORREF outer_tl, outer_br, inner_tl, inner_br, corner;
    } cases[] = {
        {"raised", EDGE_RAISED, BF_RECT, light, dark, hilight, shadow, dark},
        {"sunken", EDGE_SUNKEN, BF_RECT, shadow, hilight, dark, light, hilight},
        {"etched", EDGE_ETCHED, BF_RECT, shadow, hilight, hilight, shadow, hilight},
        {"bump", EDGE_BUMP, BF_RECT, light, dark, dark, light, dark},
        {"flat", EDGE_RAISED, BF_RECT | BF_FLAT, shadow, shadow, face, face, shadow},
        {"mono", EDGE_SUNKEN, BF_RECT | BF_MONO, get_sys_color(COLOR_WINDOWFRAME),
         get_sys_color(COLOR_WINDOWFRAME), get_sys_color(COLOR_WINDOW), get_sys_color(COLOR_WINDOW),
         get_sys_color(COLOR_WINDOWFRAME)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The red background marks the pixels draw_edge leaves alone. For rect (1,1,11,9) the
        // outer sides are column 1, row 1, column 10 and row 8, and the inner ring is one pixel
        // further in.
        PaintCanvas canvas(12, 10, kRed);
        RECT r{1, 1, 11, 9};
        ASSERT_TRUE(draw_edge(canvas.dc(), &r, c.edge, c.flags));
        EXPECT_EQ(canvas.at(1, 4), c.outer_tl);
        EXPECT_EQ(canvas.at(5, 1), c.outer_tl);
        EXPECT_EQ(canvas.at(10, 4), c.outer_br);
        EXPECT_EQ(canvas.at(5, 8), c.outer_br);
        EXPECT_EQ(canvas.at(2, 4), c.inner_tl);
        EXPECT_EQ(canvas.at(9, 4), c.inner_br);
        EXPECT_EQ(canvas.at(10, 1), c.corner);
        EXPECT_EQ(canvas.at(1, 8), c.outer_br);   // bottom-left corner belongs to the bottom side
        EXPECT_EQ(canvas.at(5, 5), kRed);        // the middle is left alone without BF_MIDDLE
        EXPECT_EQ(canvas.at(0, 0), kRed);
        EXPECT_EQ(canvas.at(11, 9), kRed);
        EXPECT_EQ(r.left, 1);                    // no BF_ADJUST: the rectangle stays
    }
}

// A sunken edge is two pixels deep. Only the left and top are drawn, so BF_ADJUST moves left and
// top in by 2 and keeps right and bottom. BF_MIDDLE fills 3DFACE out to the canvas's right and
// bottom.
TEST(GdiEdgeTest, AdjustMiddleAndPartialSides) {
    PaintCanvas canvas(10, 10, kRed);
    RECT r{0, 0, 10, 10};
    draw_edge(canvas.dc(), &r, EDGE_SUNKEN, BF_LEFT | BF_TOP | BF_MIDDLE | BF_ADJUST);
    EXPECT_EQ(r.left, 2);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 10);
    EXPECT_EQ(canvas.at(0, 5), get_sys_color(COLOR_3DSHADOW));
    EXPECT_EQ(canvas.at(9, 5), get_sys_color(COLOR_3DFACE));  // middle, no right side
    EXPECT_EQ(canvas.at(5, 9), get_sys_color(COLOR_3DFACE));
}

// Along the rectangle (1,1,7,5), every inverted pixel here has an even x+y. Going round the
// border, from (1,1) to (6,2), (1,3) and (2,4), they are every other pixel.
TEST(GdiEdgeTest, FocusRectangleInvertsEveryOtherPixelAndUndoesItself) {
    PaintCanvas canvas(8, 6, rgb(212, 208, 200));
    RECT r{1, 1, 7, 5};
    draw_focus_rect(canvas.dc(), r);
    const COLORREF inverted = rgb(255 - 212, 255 - 208, 255 - 200);
    EXPECT_EQ(canvas.picture({{rgb(212, 208, 200), '.'}, {inverted, 'x'}}),
              rows({"........",
                    ".x.x.x..",
                    "......x.",
                    ".x......",
                    "..x.x.x.",
                    "........"}));
    // The second call inverts the same pixels again, so the whole canvas is back to its fill
    // colour.
    draw_focus_rect(canvas.dc(), r);
    EXPECT_TRUE(canvas.painted(rgb(212, 208, 200)).empty());
}

// The check mark is looked for only in the inner 7x7 block, columns and rows 3 to 9, so frame
// pixels can't count as a mark even when they share WINDOWTEXT's colour.
TEST(GdiEdgeTest, CheckBoxShowsItsMarkOnlyWhenChecked) {
    const COLORREF text = get_sys_color(COLOR_WINDOWTEXT);
    for (std::uint32_t state : {DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED, DFCS_BUTTONRADIO,
                                DFCS_BUTTONRADIO | DFCS_CHECKED}) {
        PaintCanvas canvas(13, 13, kRed);
        RECT r{0, 0, 13, 13};
        ASSERT_TRUE(draw_frame_control(canvas.dc(), &r, DFC_BUTTON, state));
        bool marked = false;
        for (int y = 3; y < 10; ++y)
            for (int x = 3; x < 10; ++x) marked = marked || canvas.at(x, y) == text;
        EXPECT_EQ(marked, (state & DFCS_CHECKED) != 0) << state;
        // The centre pixel must be either the window background or the mark, whatever the state.
        EXPECT_EQ(canvas.at(6, 6) == get_sys_color(COLOR_WINDOW) || canvas.at(6, 6) == text, true);
    }
}

// The two end points are 4,000,000,000 apart, more than a 32-bit int holds. The call must still
// return and paint all 8 visible pixels of row 1.
TEST(GdiClipTest, FarOffCoordinatesDrawOnlyTheVisiblePartAndFinish) {
    PaintCanvas canvas(8, 4);
    move_to_ex(canvas.dc(), -2000000000, 1, nullptr);
    line_to(canvas.dc(), 2000000000, 1);
    HPEN wide = create_pen(PS_SOLID, 3, kRed);
    select_object(canvas.dc(), wide);
    select_object(canvas.dc(), get_stock_object(NULL_BRUSH));
    // The 3-pixel red pen on the top edge at y=3 paints rows 2 and 3, all that is visible of it.
    // The null brush leaves the inside unfilled.
    rectangle(canvas.dc(), -1000000000, 3, 1000000000, 1000000000);
    select_object(canvas.dc(), get_stock_object(BLACK_PEN));
    delete_object(wide);
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kBlack, '#'}, {kRed, 'r'}}),
              rows({"........", "########", "rrrrrrrr", "rrrrrrrr"}));
    // A source rectangle far larger than the source reads only what exists.
    PaintCanvas source(2, 2, kBlue);
    // Only the source's 2x2 pixels exist, so the single destination pixel takes blue from them.
    ASSERT_TRUE(stretch_blt(canvas.dc(), 0, 0, 1, 1, source.dc(), 0, 0, 1000000000, 1000000000, SRCCOPY));
    EXPECT_EQ(canvas.at(0, 0), kBlue);
    // Destination (x,y) reads source (x-1,y-1). (1,1) gets source (0,0), which is blue. (3,3)
    // would read the missing (2,2), so it keeps the red of the pen. (0,0) is still blue from the
    // call above.
    ASSERT_TRUE(bit_blt(canvas.dc(), 0, 0, 2000000000, 2000000000, source.dc(), -1, -1, SRCCOPY));
    EXPECT_EQ(canvas.at(0, 0), kBlue);  // no source pixel there: left alone
    EXPECT_EQ(canvas.at(1, 1), kBlue);
    EXPECT_EQ(canvas.at(3, 3), kRed);
}

TEST(GdiClipTest, SurfaceDcDrawsOnlyInsideItsClipAndBumpsTheVersion) {
    Surface surface;
    surface.resize(40, 30);
    std::uint64_t before = surface.version;
    // The window's (0,0) is at (10,5) of the surface and it shows 20 x 15.
    HDC dc = create_surface_dc(&surface, POINT{10, 5}, RECT{10, 5, 30, 20});
    ASSERT_NE(dc, 0u);
    // The fill reaches far past the surface, so clipping alone must hold it to the 300 pixels
    // counted below.
    fill_rect(dc, RECT{-100, -100, 100, 100}, get_stock_object(BLACK_BRUSH));
    EXPECT_GT(surface.version, before);
    int black = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= 10 && x < 30 && y >= 5 && y < 20;
            std::uint32_t px = surface.pixels[static_cast<std::size_t>(y) * 40 + x];
            EXPECT_EQ(px == 0, inside) << x << "," << y;
            black += px == 0;
        }
    EXPECT_EQ(black, 20 * 15);

    RECT box;
    // The clip box comes back in window coordinates: surface (10,5,30,20) less the origin gives
    // (0,0,20,15).
    EXPECT_EQ(get_clip_box(dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.bottom, 15);
    // Window (0,0) is surface (10,5); nothing outside the clip reads back.
    EXPECT_EQ(set_pixel(dc, 0, 0, kRed), kRed);
    // The surface stores red in bits 16 to 23, so red reads back as 0xFF0000. PaintCanvas::at
    // unpacks the same layout.
    EXPECT_EQ(surface.pixels[5 * 40 + 10], 0xFF0000u);
    EXPECT_EQ(get_pixel(dc, -1, 0), CLR_INVALID);
    std::uint64_t quiet = surface.version;
    // Window (25,3) is surface (35,8), beyond the clip's right edge at 30. The call fails and must
    // not bump the version.
    EXPECT_EQ(set_pixel(dc, 25, 3, kRed), CLR_INVALID);  // outside: nothing changes
    EXPECT_EQ(surface.version, quiet);
    delete_dc(dc);
}

TEST(GdiClipTest, ClipRectanglesRegionsAndTheViewport) {
    PaintCanvas canvas(10, 4);
    // The clip is narrowed to columns 1 to 8, then the 2x2 block at columns 4 and 5, rows 1 and 2,
    // is cut out.
    intersect_clip_rect(canvas.dc(), 1, 0, 9, 4);
    exclude_clip_rect(canvas.dc(), 4, 1, 6, 3);
    fill_rect(canvas.dc(), RECT{0, 0, 10, 4}, get_stock_object(BLACK_BRUSH));
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kBlack, '#'}}),
              rows({".########.", ".###..###.", ".###..###.", ".########."}));

    // A region replaces the clip; the viewport moves drawing but not the clip.
    HRGN region = create_rect_rgn(0, 0, 5, 2);
    EXPECT_EQ(select_clip_rgn(canvas.dc(), region), SIMPLEREGION);
    delete_object(region);  // the DC keeps its own copy
    // Logical (0,0) now maps to device (2,1). The fill reaches device (2,1) through (11,4), and
    // the region keeps only device columns 2 to 4 of row 1 white.
    set_viewport_org_ex(canvas.dc(), 2, 1, nullptr);
    fill_rect(canvas.dc(), RECT{0, 0, 10, 4}, static_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(canvas.picture({{kWhite, '.'}, {kBlack, '#'}}),
              rows({".########.", ".#....###.", ".###..###.", ".########."}));
    RECT box;
    get_clip_box(canvas.dc(), &box);
    // The region's device box (0,0,5,2), less the origin (2,1), gives the logical box (-2,-1,3,1).
    // This shows the region stayed in device pixels.
    EXPECT_EQ(box.left, -2);
    EXPECT_EQ(box.top, -1);
    EXPECT_EQ(box.right, 3);
    EXPECT_EQ(box.bottom, 1);
    // Passing 0 removes the clip region from the DC.
    EXPECT_EQ(select_clip_rgn(canvas.dc(), 0), SIMPLEREGION);
}

}  // namespace
}  // namespace platform
