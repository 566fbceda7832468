/*
 * Canvas keeps a row-major vector of 0xAARRGGBB pixels, and each drawing method tests pixel
 * centres inside a bounding range and writes through set, which drops coordinates off the canvas.
 * span turns a double interval into that pixel range, so only fill_polygon scans the whole canvas.
 * Later calls paint over earlier ones, so pictures are built back to front.
 */
#include "outside/model_res/canvas.h"

#include <algorithm>
#include <cmath>

namespace model_res {

namespace {

// The pixel columns (or rows) whose centres lie in [from, to).
std::pair<int, int> span(double from, double to, int limit) {
    // ceil(v - 0.5) is the first index whose centre is at least v: [1.2, 3.7) gives ceil(0.7) = 1
    // and ceil(3.2) = 4, so pixels 1 to 3, with centres 1.5, 2.5 and 3.5. A reversed or empty
    // interval gives first >= end and no pixels.
    const int first = std::max(0, static_cast<int>(std::ceil(from - 0.5)));
    const int end = std::min(limit, static_cast<int>(std::ceil(to - 0.5)));
    return {first, end};
}

}  // namespace

Canvas::Canvas(int width, int height, std::uint32_t fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill) {}

void Canvas::set(int x, int y, std::uint32_t colour) {
    // Writes off the canvas are ignored, which is how shapes are clipped.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    pixels_[static_cast<std::size_t>(y) * width_ + x] = colour;
}

void Canvas::fill_rect(double x, double y, double w, double h, std::uint32_t colour) {
    const auto [x0, x1] = span(x, x + w, width_);
    const auto [y0, y1] = span(y, y + h, height_);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) set(px, py, colour);
}

void Canvas::frame_rect(double x, double y, double w, double h, std::uint32_t colour, double thickness) {
    fill_rect(x, y, w, thickness, colour);
    fill_rect(x, y + h - thickness, w, thickness, colour);
    fill_rect(x, y, thickness, h, colour);
    fill_rect(x + w - thickness, y, thickness, h, colour);
}

// Passing thickness r + 1 makes ring's inner radius max(0, -1) = 0, so the whole disc fills.
void Canvas::fill_disc(double cx, double cy, double r, std::uint32_t colour) { ring(cx, cy, r, r + 1, colour); }

void Canvas::ring(double cx, double cy, double r, double thickness, std::uint32_t colour) {
    const double inner = std::max(0.0, r - thickness);
    const auto [x0, x1] = span(cx - r, cx + r, width_);
    const auto [y0, y1] = span(cy - r, cy + r, height_);
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) {
            const double dx = px + 0.5 - cx, dy = py + 0.5 - cy;
            const double d2 = dx * dx + dy * dy;
            if (d2 <= r * r && (inner == 0 || d2 >= inner * inner)) set(px, py, colour);
        }
}

void Canvas::line(double x0, double y0, double x1, double y1, double w, std::uint32_t colour) {
    const double half = w / 2;
    const auto [px0, px1] = span(std::min(x0, x1) - half, std::max(x0, x1) + half, width_);
    const auto [py0, py1] = span(std::min(y0, y1) - half, std::max(y0, y1) + half, height_);
    const double dx = x1 - x0, dy = y1 - y0;
    const double len2 = dx * dx + dy * dy;
    for (int py = py0; py < py1; ++py)
        for (int px = px0; px < px1; ++px) {
            const double qx = px + 0.5 - x0, qy = py + 0.5 - y0;
            // t is the pixel centre's projection onto the segment, clamped to [0, 1] so the
            // nearest point stays on it and the ends come out round. A zero-length segment draws a
            // dot w across.
            const double t = len2 == 0 ? 0 : std::clamp((qx * dx + qy * dy) / len2, 0.0, 1.0);
            const double ex = qx - t * dx, ey = qy - t * dy;
            if (ex * ex + ey * ey <= half * half) set(px, py, colour);
        }
}

void Canvas::fill_polygon(const std::vector<std::pair<double, double>>& points, std::uint32_t colour) {
    if (points.size() < 3) return;
    for (int py = 0; py < height_; ++py) {
        const double y = py + 0.5;
        for (int px = 0; px < width_; ++px) {
            const double x = px + 0.5;
            bool inside = false;
            for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
                const auto [xi, yi] = points[i];
                const auto [xj, yj] = points[j];
                // Each edge crossing a ray to the right of the centre flips inside. The first test
                // also ensures yi differs from yj, so the division never sees zero.
                if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
            }
            if (inside) set(px, py, colour);
        }
    }
}

void Canvas::draw(const Canvas& other, int x, int y) {
    for (int py = 0; py < other.height(); ++py)
        for (int px = 0; px < other.width(); ++px)
            if (const std::uint32_t c = other.at(px, py); (c >> 24) != 0) set(x + px, y + py, c);
}

}  // namespace model_res
