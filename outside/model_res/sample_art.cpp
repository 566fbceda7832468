// Everything is drawn in a few flat colours, so that each bitmap keeps an
// 8-bit colour table and each icon stays a few hundred bytes per size.
#include "outside/model_res/sample_art.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace model_res {

namespace {

// The flat colours of the pictures; each picture mixes a handful of these with kWhite, kBlack and
// kButtonFace, which keeps it within encode_bmp's 256 colours.
constexpr std::uint32_t kGrey = rgb(128, 128, 128);
constexpr std::uint32_t kLight = rgb(192, 192, 192);
constexpr std::uint32_t kDark = rgb(64, 64, 64);
constexpr std::uint32_t kRed = rgb(204, 0, 0);
constexpr std::uint32_t kGreen = rgb(0, 153, 0);
constexpr std::uint32_t kYellow = rgb(255, 204, 0);
constexpr std::uint32_t kOrange = rgb(255, 128, 0);
constexpr std::uint32_t kBlue = rgb(0, 80, 200);
constexpr std::uint32_t kCyan = rgb(0, 190, 230);
constexpr std::uint32_t kMagenta = rgb(220, 0, 140);
constexpr std::uint32_t kDesk = rgb(0, 128, 128);

// A printer seen from the front, filling the box (x, y, w, h): paper in the
// rear tray, the body, the output slot and tray, the lamp in `lamp`.
void draw_printer(Canvas& c, double x, double y, double w, double h, std::uint32_t lamp) {
    // u and v map a 75 x 60 design grid onto the box, so one drawing serves every size:
    // guide_picture's 120 x 96 box gives u = v = 1.6, and a 16-pixel icon gives u of about 0.21.
    const double u = w / 75;
    const double v = h / 60;
    // The paper comes first and the body covers its lower part (grid rows 16 to 20), so only the
    // sheet's top shows above the body.
    c.fill_rect(x + 20 * u, y + 2 * v, 35 * u, 18 * v, kWhite);
    // Outlines are max(1, u) wide so they never vanish at small sizes.
    c.frame_rect(x + 20 * u, y + 2 * v, 35 * u, 18 * v, kGrey, std::max(1.0, u));
    c.fill_rect(x + 3 * u, y + 16 * v, 69 * u, 32 * v, kLight);
    c.frame_rect(x + 3 * u, y + 16 * v, 69 * u, 32 * v, kDark, std::max(1.0, u));
    c.fill_rect(x + 10 * u, y + 30 * v, 48 * u, 3 * v, kDark);
    c.fill_rect(x + 12 * u, y + 48 * v, 51 * u, 6 * v, kGrey);
    c.fill_disc(x + 64 * u, y + 24 * v, 3 * u, lamp);
}

// The four cartridges behind a window in the printer's body.
void draw_cartridges(Canvas& c, double x, double y, double w, double h) {
    // Uses the same grid as draw_printer, so the same box puts the window on the printer's body.
    // Cartridge i starts at 12 + 9.5i, so the fourth spans 40.5 to 47.5, inside the window that
    // ends at 50.
    const double u = w / 75;
    const double v = h / 60;
    c.fill_rect(x + 10 * u, y + 35 * v, 40 * u, 11 * v, kWhite);
    const std::uint32_t inks[] = {kBlack, kCyan, kMagenta, kYellow};
    for (int i = 0; i < 4; ++i) c.fill_rect(x + (12 + 9.5 * i) * u, y + 37 * v, 7 * u, 8 * v, inks[i]);
}

// Glyphs of the state icons, drawn in the unit square scaled to `s`.
enum class Glyph { None, Check, Exclaim, Cross, Drop, Paper, Zigzag, Link, Dots, Pause, Dash, Clock, Lid, DownArrow };

void draw_glyph(Canvas& c, Glyph g, double s, std::uint32_t colour) {
    // Stroke width scales with the icon but stays at least 1.5 pixels: 16 gives 2.08 and 32 gives
    // 4.16.
    const double w = std::max(1.5, 0.13 * s);
    switch (g) {
    case Glyph::None: break;
    case Glyph::Check:
        c.line(0.27 * s, 0.52 * s, 0.44 * s, 0.69 * s, w, colour);
        c.line(0.44 * s, 0.69 * s, 0.74 * s, 0.33 * s, w, colour);
        break;
    case Glyph::Exclaim:
        c.line(0.5 * s, 0.27 * s, 0.5 * s, 0.56 * s, w, colour);
        // The + 0.4 keeps the dot visible at small sizes: 16 gives radius 1.6.
        c.fill_disc(0.5 * s, 0.73 * s, 0.075 * s + 0.4, colour);
        break;
    case Glyph::Cross:
        c.line(0.32 * s, 0.32 * s, 0.68 * s, 0.68 * s, w, colour);
        c.line(0.68 * s, 0.32 * s, 0.32 * s, 0.68 * s, w, colour);
        break;
    case Glyph::Drop:
        c.fill_polygon({{0.5 * s, 0.2 * s}, {0.7 * s, 0.55 * s}, {0.3 * s, 0.55 * s}}, colour);
        // The disc's top at 0.4s lies above the triangle's base at 0.55s, so the two join into one
        // drop.
        c.fill_disc(0.5 * s, 0.6 * s, 0.2 * s, colour);
        break;
    case Glyph::Paper: c.fill_rect(0.32 * s, 0.24 * s, 0.36 * s, 0.5 * s, colour); break;
    case Glyph::Zigzag:
        c.line(0.25 * s, 0.35 * s, 0.42 * s, 0.65 * s, w, colour);
        c.line(0.42 * s, 0.65 * s, 0.58 * s, 0.35 * s, w, colour);
        c.line(0.58 * s, 0.35 * s, 0.75 * s, 0.65 * s, w, colour);
        break;
    case Glyph::Link:
        c.line(0.22 * s, 0.5 * s, 0.42 * s, 0.5 * s, w * 1.4, colour);
        c.line(0.58 * s, 0.5 * s, 0.78 * s, 0.5 * s, w * 1.4, colour);
        break;
    case Glyph::Dots:
        for (int i = 0; i < 3; ++i) c.fill_disc((0.3 + 0.2 * i) * s, 0.5 * s, 0.07 * s + 0.4, colour);
        break;
    case Glyph::Pause:
        c.fill_rect(0.33 * s, 0.28 * s, 0.12 * s, 0.44 * s, colour);
        c.fill_rect(0.55 * s, 0.28 * s, 0.12 * s, 0.44 * s, colour);
        break;
    case Glyph::Dash: c.line(0.3 * s, 0.5 * s, 0.7 * s, 0.5 * s, w, colour); break;
    case Glyph::Clock:
        c.line(0.5 * s, 0.5 * s, 0.5 * s, 0.26 * s, w * 0.8, colour);
        c.line(0.5 * s, 0.5 * s, 0.68 * s, 0.58 * s, w * 0.8, colour);
        break;
    case Glyph::Lid:
        c.fill_rect(0.28 * s, 0.5 * s, 0.44 * s, 0.22 * s, colour);
        c.line(0.28 * s, 0.42 * s, 0.62 * s, 0.24 * s, w, colour);
        break;
    case Glyph::DownArrow:
        c.line(0.5 * s, 0.25 * s, 0.5 * s, 0.6 * s, w, colour);
        c.fill_polygon({{0.3 * s, 0.55 * s}, {0.7 * s, 0.55 * s}, {0.5 * s, 0.78 * s}}, colour);
        break;
    }
}

enum class Shape { None, Disc, Triangle, Ring, Sheet, PrinterShape, Bulb, Speaker, Bell };

void draw_shape(Canvas& c, Shape shape, double s, std::uint32_t colour) {
    switch (shape) {
    case Shape::None: break;
    case Shape::Disc:
        // A dark disc and a slightly smaller coloured one leave a dark outline max(1, s/32) wide;
        // at 16 the radii are 7.5 and 6.5.
        c.fill_disc(s / 2, s / 2, s / 2 - 0.5, kDark);
        c.fill_disc(s / 2, s / 2, s / 2 - 0.5 - std::max(1.0, s / 32), colour);
        break;
    case Shape::Triangle:
        // Same layering as the disc: a dark triangle with a smaller coloured one inset within it.
        c.fill_polygon({{s / 2, 0.02 * s}, {0.99 * s, 0.93 * s}, {0.01 * s, 0.93 * s}}, kDark);
        c.fill_polygon({{s / 2, 0.12 * s}, {0.9 * s, 0.88 * s}, {0.1 * s, 0.88 * s}}, colour);
        break;
    case Shape::Ring: c.ring(s / 2, s / 2, s / 2 - 0.5, std::max(1.0, s / 12), colour); break;
    case Shape::Sheet:
        c.fill_rect(0.2 * s, 0.08 * s, 0.6 * s, 0.84 * s, kDark);
        // The inner sheet is inset by one pixel at every size, leaving a one-pixel dark border.
        c.fill_rect(0.2 * s + 1, 0.08 * s + 1, 0.6 * s - 2, 0.84 * s - 2, colour);
        break;
    // The s by 0.8s box has the 5:4 proportion of the printer's 75 x 60 grid, and the 0.1s offset
    // centres it vertically.
    case Shape::PrinterShape: draw_printer(c, 0, 0.1 * s, s, 0.8 * s, colour); break;
    case Shape::Bulb:
        c.fill_disc(s / 2, 0.4 * s, 0.32 * s, kDark);
        c.fill_disc(s / 2, 0.4 * s, 0.32 * s - std::max(1.0, s / 24), colour);
        c.fill_rect(0.36 * s, 0.7 * s, 0.28 * s, 0.22 * s, kGrey);
        break;
    case Shape::Speaker:
        c.fill_polygon({{0.1 * s, 0.38 * s},
                        {0.3 * s, 0.38 * s},
                        {0.55 * s, 0.15 * s},
                        {0.55 * s, 0.85 * s},
                        {0.3 * s, 0.62 * s},
                        {0.1 * s, 0.62 * s}},
                       colour);
        c.line(0.7 * s, 0.35 * s, 0.7 * s, 0.65 * s, std::max(1.0, 0.08 * s), colour);
        c.line(0.85 * s, 0.25 * s, 0.85 * s, 0.75 * s, std::max(1.0, 0.08 * s), colour);
        break;
    case Shape::Bell:
        c.fill_polygon(
            {{0.5 * s, 0.1 * s}, {0.75 * s, 0.3 * s}, {0.8 * s, 0.75 * s}, {0.2 * s, 0.75 * s}, {0.25 * s, 0.3 * s}},
            colour);
        c.fill_disc(0.5 * s, 0.83 * s, 0.1 * s + 0.4, colour);
        break;
    }
}

// An icon is one shape with one glyph over it; a colour of 0 goes with None, which draws nothing.
// sizes lists the square sizes written into the icon file.
struct IconArt {
    int id;
    Shape shape;
    std::uint32_t shape_colour;
    Glyph glyph;
    std::uint32_t glyph_colour;
    std::vector<int> sizes;
};

// What each icon shows. The status pane's layout rows use 750, 752, 758 to
// 761, 765 (the dark phase of a blinking state icon), 770 and 776 (overlays
// blinking on the printer picture); the others are further states a model
// may name in its own layout.
const std::vector<IconArt>& icon_table() {
    // Searched in order, so the first entry with an id wins; icon_ids returns the ids in this same
    // order.
    static const std::vector<IconArt> table = {
        {611, Shape::Bell, kYellow, Glyph::None, 0, {16}},   // small icons: one size only,
        {612, Shape::Speaker, kBlue, Glyph::None, 0, {16}},  // so every request gets 16 x 16
        {621, Shape::PrinterShape, kGreen, Glyph::None, 0, {16, 32, 48}},
        {640, Shape::Disc, kBlue, Glyph::Pause, kWhite, {16, 32}},
        {641, Shape::Bulb, kYellow, Glyph::None, 0, {16, 18, 32}},
        {700, Shape::PrinterShape, kGreen, Glyph::None, 0, {16, 32}},
        {701, Shape::Disc, kBlue, Glyph::Paper, kWhite, {16, 32}},
        {702, Shape::Disc, kGreen, Glyph::Check, kWhite, {16, 32}},
        {750, Shape::Disc, kGrey, Glyph::Link, kWhite, {16, 32}},           // no communication
        {751, Shape::Disc, kBlue, Glyph::Dots, kWhite, {16, 32}},           // busy
        {752, Shape::Disc, kRed, Glyph::Zigzag, kWhite, {16, 32}},          // paper jam
        {753, Shape::Disc, kOrange, Glyph::Lid, kWhite, {16, 32}},          // cover open
        {754, Shape::Disc, kRed, Glyph::Exclaim, kWhite, {16, 32}},         // service required
        {755, Shape::Disc, kBlue, Glyph::Drop, kWhite, {16, 32}},           // cleaning
        {756, Shape::Disc, kGreen, Glyph::Paper, kWhite, {16, 32}},         // printing
        {757, Shape::Disc, kBlue, Glyph::Pause, kWhite, {16, 32}},          // paused
        {758, Shape::Disc, kRed, Glyph::Cross, kWhite, {16, 32}},           // error
        {759, Shape::Disc, kGreen, Glyph::Check, kWhite, {16, 32}},         // ready
        {760, Shape::Triangle, kYellow, Glyph::Exclaim, kBlack, {16, 32}},  // attention
        {761, Shape::Disc, kOrange, Glyph::Drop, kWhite, {16, 32}},         // ink
        {762, Shape::Triangle, kYellow, Glyph::Drop, kBlack, {16, 32}},     // black ink low
        {763, Shape::Triangle, kYellow, Glyph::Drop, kCyan, {16, 32}},      // colour ink low
        {764, Shape::Disc, kRed, Glyph::Drop, kWhite, {16, 32}},            // ink out
        {765, Shape::Ring, kLight, Glyph::None, 0, {16, 32}},               // blink: dark phase
        {766, Shape::Disc, kGrey, Glyph::Cross, kWhite, {16, 32}},          // another model
        {767, Shape::Disc, kGrey, Glyph::Dash, kWhite, {16, 32}},           // offline
        {768, Shape::Disc, kBlue, Glyph::Clock, kWhite, {16, 32}},          // waiting
        {769, Shape::Disc, kGrey, Glyph::Dots, kWhite, {16, 32}},           // unknown
        {770, Shape::Sheet, kWhite, Glyph::DownArrow, kRed, {32, 48}},      // overlay: load paper
        {771, Shape::Sheet, kWhite, Glyph::Zigzag, kRed, {32, 48}},         // overlay: jam
        {772, Shape::None, 0, Glyph::Drop, kYellow, {32, 48}},              // overlay: ink low
        {773, Shape::None, 0, Glyph::Drop, kRed, {32, 48}},                 // overlay: ink out
        {774, Shape::None, 0, Glyph::Lid, kOrange, {32, 48}},               // overlay: cover
        {775, Shape::None, 0, Glyph::Clock, kBlue, {32, 48}},               // overlay: wait
        {776, Shape::Disc, kRed, Glyph::Cross, kWhite, {32, 48}},           // overlay: error
    };
    return table;
}

const IconArt& icon_art(int id) {
    // An id not in the table throws std::out_of_range, so icon and icon_sizes throw for it as
    // well.
    for (const IconArt& a : icon_table())
        if (a.id == id) return a;
    throw std::out_of_range("no icon " + std::to_string(id));
}

// A small taskbar with its notification area, as a preview of the tray icon.
Canvas taskbar(int tray_icon) {
    // A 64 x 48 desktop with a 16-row bar along the bottom: a white highlight line, a button at
    // the left and the notification area on the right.
    Canvas c(64, 48, kDesk);
    c.fill_rect(0, 32, 64, 16, kButtonFace);
    c.fill_rect(0, 32, 64, 1, kWhite);
    c.fill_rect(2, 35, 16, 11, kButtonFace);
    c.frame_rect(2, 35, 16, 11, kDark);
    c.fill_rect(30, 35, 32, 11, kButtonFace);
    c.frame_rect(30, 35, 32, 11, kGrey);
    c.fill_rect(48, 39, 11, 3, kDark);  // the clock
    // tray_icon 0 leaves the area empty; otherwise the 16-pixel icon is copied over it, and its
    // clear pixels let the bar show through.
    if (tray_icon != 0) c.draw(icon(tray_icon, 16), 31, 33);
    return c;
}

}  // namespace

Canvas printer_picture(int id) {
    // At 75 x 60 the design grid maps one to one (u = v = 1), so the rectangle below is exactly
    // the slot draw_printer paints dark.
    Canvas c(75, 60, kButtonFace);
    switch (id) {
    case 510:
        draw_printer(c, 0, 0, 75, 60, kOrange);
        draw_cartridges(c, 0, 0, 75, 60);
        break;
    case 511: draw_printer(c, 0, 0, 75, 60, kGreen); break;
    case 512:
        draw_printer(c, 0, 0, 75, 60, kRed);
        c.fill_rect(10, 30, 48, 3, kRed);  // the slot lit: the paper path is where trouble shows
        break;
    default: throw std::out_of_range("no printer picture " + std::to_string(id));
    }
    return c;
}

Canvas printing_frame(int id) {
    // Ids 589 to 591 are frames 0 to 2; anything else throws.
    const int phase = id - 589;
    if (phase < 0 || phase > 2) throw std::out_of_range("no animation frame " + std::to_string(id));
    Canvas c(100, 85, kButtonFace);
    draw_printer(c, 12, 0, 75, 60, kGreen);
    // The sheet comes out a little further in each frame, printed lines first.
    const double out = 8 + 9 * phase;
    // out is 8, 17 and 26 rows for phases 0 to 2; from y = 54 the longest ends at 80, inside the
    // 85-row canvas.
    c.fill_rect(30, 54, 40, out, kWhite);
    c.frame_rect(30, 54, 40, out, kGrey);
    // A line is drawn while its bottom, line * 4 + 4, stays under out - 2: phase 0 draws 1 line,
    // phase 1 draws 3 and phase 2 draws 5, alternately 28 and 20 pixels wide.
    for (int line = 0; line * 4 + 4 < out - 2; ++line) c.fill_rect(34, 56 + line * 4, 28 - (line % 2) * 8, 2, kBlue);
    return c;
}

Canvas tray_preview(int id) {
    // 500 shows an empty tray; 501 to 503 show icons 700 to 702.
    if (id == 500) return taskbar(0);
    if (id >= 501 && id <= 503) return taskbar(700 + (id - 501));
    throw std::out_of_range("no preview " + std::to_string(id));
}

Canvas check_images() {
    // Two 16 x 16 cells side by side, each a grey 12-pixel frame around a dark 10-pixel frame; the
    // left box stays empty.
    Canvas c(32, 16, kWhite);
    for (int i = 0; i < 2; ++i) {
        const int x = 16 * i;
        c.frame_rect(x + 2, 2, 12, 12, kGrey);
        c.frame_rect(x + 3, 3, 10, 10, kDark);
    }
    // The tick is offset by 16, so it lands only in the right cell.
    c.line(16 + 5, 8, 16 + 7.5, 10.5, 2, kBlack);
    c.line(16 + 7.5, 10.5, 16 + 11, 5, 2, kBlack);
    return c;
}

int mark_size(int i) {
    // The index is 0 to 3; mark_of passes k / 4 from its checked range.
    static const int sizes[] = {24, 18, 14, 10};
    return sizes[i];
}

namespace {

// Which mark an id names: low (0) or out (1), and its size; masks give the
// same answer for id - 2.
std::pair<int, int> mark_of(int id) {
    // Ids come in groups of four per size: offsets 0 and 1 are the low and out pictures, 2 and 3
    // their masks. 15009 gives k = 9, kind 1 (out) and size mark_size(2) = 14. Offsets 2 and 3
    // throw here, which is why mark_mask subtracts 2 first.
    const int k = id - 15000;
    if (k < 0 || k >= 16 || k % 4 >= 2) throw std::out_of_range("no mark " + std::to_string(id));
    return {k % 4, mark_size(k / 4)};
}

void draw_mark(Canvas& c, int kind, std::uint32_t body, std::uint32_t sign) {
    const double s = c.width();
    if (kind == 0) {
        // The outer shape is dark, or black when the body itself is black, so a mask gets no
        // separate outline colour.
        c.fill_polygon({{s / 2, 0}, {s, s}, {0, s}}, body == kBlack ? kBlack : kDark);
        c.fill_polygon({{s / 2, 0.14 * s}, {0.9 * s, 0.93 * s}, {0.1 * s, 0.93 * s}}, body);
        // When sign equals body, as in every mask, the sign is skipped and the mark is a solid
        // silhouette.
        if (sign != body) {
            c.line(0.5 * s, 0.38 * s, 0.5 * s, 0.64 * s, std::max(1.5, 0.12 * s), sign);
            c.fill_disc(0.5 * s, 0.8 * s, std::max(0.8, 0.07 * s), sign);
        }
    } else {
        c.fill_disc(s / 2, s / 2, s / 2, body == kBlack ? kBlack : kDark);
        c.fill_disc(s / 2, s / 2, s / 2 - 1, body);
        if (sign != body) {
            c.line(0.3 * s, 0.3 * s, 0.7 * s, 0.7 * s, std::max(1.5, 0.12 * s), sign);
            c.line(0.7 * s, 0.3 * s, 0.3 * s, 0.7 * s, std::max(1.5, 0.12 * s), sign);
        }
    }
}

}  // namespace

Canvas mark_picture(int id) {
    const auto [kind, size] = mark_of(id);
    Canvas c(size, size, kWhite);
    // Low marks are a yellow triangle with a black exclamation; out marks are a red disc with a
    // white cross; both sit on white.
    draw_mark(c, kind, kind == 0 ? kYellow : kRed, kind == 0 ? kBlack : kWhite);
    return c;
}

Canvas mark_mask(int id) {
    const auto [kind, size] = mark_of(id - 2);
    // Drawn with the same kind and size as the picture, so the black silhouette covers exactly the
    // picture's mark.
    Canvas c(size, size, kWhite);
    draw_mark(c, kind, kBlack, kBlack);
    return c;
}

std::vector<int> guide_picture_ids() { return {11200, 11210, 11211, 11212, 11220, 11221}; }

Canvas guide_picture(int id) {
    Canvas c(160, 120, kWhite);
    // The 120 x 96 box scales draw_printer's grid by 1.6, and each case adds its step on top of
    // the printer.
    draw_printer(c, 20, 10, 120, 96, kGreen);
    switch (id) {
    case 11200:  // the power button, pressed
        c.fill_disc(122, 50, 7, kRed);
        c.ring(122, 50, 11, 2, kRed);
        break;
    case 11210:  // the cover lifted
        c.fill_rect(25, 28, 110, 12, kButtonFace);
        c.line(28, 26, 128, 2, 5, kGrey);
        break;
    case 11211:  // the cartridges: one lifted out
        draw_cartridges(c, 20, 10, 120, 96);
        // Cartridge 1 sits at 20 + (12 + 9.5) * 1.6 = 54.4 and is 7 * 1.6 = 11.2 wide, so this
        // taller cyan block over 54 to 65 reads as that cartridge raised out of the window.
        c.fill_rect(54, 24, 11, 16, kCyan);
        c.line(59, 20, 59, 6, 3, kRed);
        c.fill_polygon({{52, 10}, {66, 10}, {59, 2}}, kRed);
        break;
    case 11212:  // the new cartridge pressed in
        draw_cartridges(c, 20, 10, 120, 96);
        c.line(59, 4, 59, 20, 3, kGreen);
        c.fill_polygon({{52, 16}, {66, 16}, {59, 24}}, kGreen);
        break;
    case 11220:  // the jammed sheet in the slot
    case 11221:  // ... pulled out
    {
        // The sheet sticks out 10 or 30 rows below y = 58, and the arrow is placed from its bottom
        // edge, so for 11221 the tip reaches row 110 of 120.
        const double out = id == 11220 ? 10 : 30;
        c.fill_rect(50, 58, 60, out, kWhite);
        c.frame_rect(50, 58, 60, out, kRed, 2);
        c.line(80, 62 + out, 80, 74 + out, 3, kRed);
        c.fill_polygon({{73, 72 + out}, {87, 72 + out}, {80, 80 + out}}, kRed);
        break;
    }
    default: throw std::out_of_range("no guide picture " + std::to_string(id));
    }
    return c;
}

std::vector<int> icon_ids() {
    std::vector<int> ids;
    for (const IconArt& a : icon_table()) ids.push_back(a.id);
    return ids;
}

std::vector<int> icon_sizes(int id) { return icon_art(id).sizes; }

Canvas icon(int id, int size) {
    const IconArt& a = icon_art(id);
    // The canvas starts clear, so everything outside the shape and glyph is transparent in the
    // icon. The glyph is drawn second, so it sits on top, and shape None leaves the glyph alone,
    // as in overlays 772 to 775.
    Canvas c(size, size);
    draw_shape(c, a.shape, size, a.shape_colour);
    draw_glyph(c, a.glyph, size, a.glyph_colour);
    return c;
}

}  // namespace model_res
