// Where a top-level window's pixels live, and how they reach a person.
//
// Every top-level window owns one Surface the size of its window rectangle
// (frame and caption included). The window and all its descendants paint into
// it: a child's device context is the surface with its origin moved to the
// child's place and its drawing clipped to the child's visible rectangle. The
// surface is the window as a person would see it, so a screenshot is a copy
// of it, headless or not.
//
// The window layer's display (window/display.h) shows surfaces as X11 windows
// when a display is there; it calls back into the window layer with the input
// a person gives (window/input.h).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/image/image.h"

namespace platform {

struct Surface {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row-major from the top row
    std::uint64_t version = 0;          // bumped after every change of the pixels

    void resize(int w, int h);          // keeps the top-left pixels that still fit
    Image to_image() const;             // opaque 32-bit copy
};

}  // namespace platform
