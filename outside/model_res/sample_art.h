// The sample model's pictures, drawn from a few shapes: the printer, its
// state icons and marks, the tray previews, the guide pictures.
//
// Each function draws one picture at its size; the ids are the resource ids
// the picture is kept under in KVRES.rc.
#pragma once

#include <vector>

#include "outside/model_res/canvas.h"

namespace model_res {

inline constexpr std::uint32_t kWhite = rgb(255, 255, 255);
inline constexpr std::uint32_t kBlack = rgb(0, 0, 0);
inline constexpr std::uint32_t kButtonFace = rgb(212, 208, 200);

// Printer pictures 510 (ink), 511 (ready) and 512 (trouble), 75 x 60.
Canvas printer_picture(int id);
// Frames 589 to 591 of the printing animation, 100 x 85.
Canvas printing_frame(int id);
// Tray previews: 500 no tray icon, 501 to 503 the tray icons 700 to 702; 64 x 48.
Canvas tray_preview(int id);
// The check-box image list 400: unchecked, checked; 16 x 16 each.
Canvas check_images();

// Ink-meter marks: 15000 + 4i low mark, 15001 + 4i out mark, each with its
// mask at id + 2; `i` 0 to 3 from the largest size down.
int mark_size(int i);
Canvas mark_picture(int id);
// The picture without its background: the mark's pixels in black, the rest
// white (drawn MERGEPAINT before the picture is drawn SRCAND).
Canvas mark_mask(int id);

// Pictures of the troubleshooting guides, 160 x 120.
std::vector<int> guide_picture_ids();
Canvas guide_picture(int id);

// Icons: 611, 612, 621, 640, 641, 700 to 702, 750 to 776.
std::vector<int> icon_ids();
// The sizes an icon file holds.
std::vector<int> icon_sizes(int id);
Canvas icon(int id, int size);

}  // namespace model_res
