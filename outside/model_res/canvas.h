// A small drawing surface for the sample model's pictures: solid shapes on a
// pixel grid, no anti-aliasing, so a picture uses few colours and fits an
// 8-bit colour table.
//
// Pixels are 0xAARRGGBB; alpha 0 is "nothing drawn" (transparent in an icon).
// A pixel belongs to a shape when its centre (x + 0.5, y + 0.5) lies inside
// it; shapes outside the canvas are clipped. Coordinates are doubles so that
// one drawing serves every size of an icon.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace model_res {

inline constexpr std::uint32_t kClear = 0x00000000;

constexpr std::uint32_t rgb(int r, int g, int b) {
    return 0xFF000000u | (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
           static_cast<std::uint32_t>(b);
}

class Canvas {
public:
    Canvas(int width, int height, std::uint32_t fill = kClear);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    void set(int x, int y, std::uint32_t colour);
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

    void fill_rect(double x, double y, double w, double h, std::uint32_t colour);
    // An outline `thickness` pixels wide, inside the rectangle.
    void frame_rect(double x, double y, double w, double h, std::uint32_t colour, double thickness = 1);
    void fill_disc(double cx, double cy, double r, std::uint32_t colour);
    // A ring between radii r - thickness and r.
    void ring(double cx, double cy, double r, double thickness, std::uint32_t colour);
    // A segment `width` wide with round ends.
    void line(double x0, double y0, double x1, double y1, double width, std::uint32_t colour);
    // A polygon filled by the even-odd rule.
    void fill_polygon(const std::vector<std::pair<double, double>>& points, std::uint32_t colour);
    // Copies `other` with its top left at (x, y), skipping its clear pixels.
    void draw(const Canvas& other, int x, int y);

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace model_res
