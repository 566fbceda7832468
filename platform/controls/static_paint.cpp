// How a STATIC looks: text as draw_text lays it out, pictures at the top-left,
// filled and framed rectangles in the system colours, etched lines.

#include "platform/controls/internal/standard_controls_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/resources.h"

namespace platform::detail {

namespace {

// Builds the draw_text flags from the style. For example, SS_CENTER gives DT_EXPANDTABS |
// DT_CENTER | DT_WORDBREAK, and SS_NOPREFIX adds DT_NOPREFIX to any type.
std::uint32_t text_format(std::uint32_t style) {
    std::uint32_t format = DT_EXPANDTABS;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    // Plain assignment drops DT_EXPANDTABS, so SS_SIMPLE draws one line without tab expansion.
    case SS_SIMPLE: format = DT_LEFT | DT_SINGLELINE; break;
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
    }
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    return format;
}

// Draws at the client origin at the picture's own size, without scaling. Icons go through
// draw_icon; bitmaps are copied from a memory DC.
void draw_picture(HDC hdc, const StaticState& s) {
    if (!s.image) return;
    if (s.image_type == IMAGE_ICON) {
        draw_icon(hdc, 0, 0, s.image);
        return;
    }
    BITMAP bm;
    // If get_object cannot describe the handle as a bitmap, nothing is drawn.
    if (!get_object(s.image, sizeof bm, &bm)) return;
    HDC mem = create_compatible_dc(hdc);
    const HGDIOBJ old = select_object(mem, s.image);
    bit_blt(hdc, 0, 0, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
    // The original object is selected back before delete_dc, so the bitmap is not left selected
    // into the memory DC when it is deleted.
    select_object(mem, old);
    delete_dc(mem);
}

}  // namespace

// save_dc and restore_dc bracket every branch, so the text colour and font set while painting do
// not stay on the caller's DC.
void draw_static(HWND hwnd, HDC hdc, const StaticState& s) {
    RECT rc;
    get_client_rect(hwnd, &rc);
    const auto style = static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE));
    const std::uint32_t type = style & SS_TYPEMASK;
    const int saved = save_dc(hdc);
    switch (type) {
    case SS_BLACKRECT: fill_rect(hdc, rc, get_sys_color_brush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYRECT: fill_rect(hdc, rc, get_sys_color_brush(COLOR_BTNSHADOW)); break;
    case SS_WHITERECT: fill_rect(hdc, rc, get_sys_color_brush(COLOR_WINDOW)); break;
    case SS_BLACKFRAME: frame_rect(hdc, rc, get_sys_color_brush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYFRAME: frame_rect(hdc, rc, get_sys_color_brush(COLOR_BTNSHADOW)); break;
    case SS_WHITEFRAME: frame_rect(hdc, rc, get_sys_color_brush(COLOR_WINDOW)); break;
    case SS_ETCHEDFRAME: draw_edge(hdc, &rc, EDGE_ETCHED, BF_RECT); break;
    case SS_ETCHEDHORZ: draw_edge(hdc, &rc, EDGE_ETCHED, BF_TOP); break;
    case SS_ETCHEDVERT: draw_edge(hdc, &rc, EDGE_ETCHED, BF_LEFT); break;
    // Owner-drawn statics get nothing painted here apart from an SS_SUNKEN edge.
    case SS_OWNERDRAW: break;
    case SS_ICON:
    case SS_BITMAP:
        // The whole client area is filled with the parent's brush first, so the area outside a
        // smaller picture is cleared.
        fill_rect(hdc, rc, control_colors(hwnd, hdc, WM_CTLCOLORSTATIC));
        draw_picture(hdc, s);
        break;
    default: {
        // Text: the parent's WM_CTLCOLORSTATIC brush and DC colours, gray when disabled.
        const HBRUSH back = control_colors(hwnd, hdc, WM_CTLCOLORSTATIC);
        // For SS_SIMPLE the background is filled only when the parent returned a brush; every
        // other text type fills regardless.
        if (type != SS_SIMPLE || back) fill_rect(hdc, rc, back);
        if (!is_window_enabled(hwnd)) set_text_color(hdc, get_sys_color(COLOR_GRAYTEXT));
        select_control_font(hdc, s.font);
        // draw_text gets a copy, so rc stays the full client rectangle for the sunken edge below.
        RECT text_rect = rc;
        draw_text(hdc, window_text(hwnd), &text_rect, text_format(style));
        break;
    }
    }
    // The sunken edge is drawn after the content of any type, so it sits on top of it.
    if (style & SS_SUNKEN) {
        RECT edge = rc;
        draw_edge(hdc, &edge, BDR_SUNKENOUTER, BF_RECT);
    }
    restore_dc(hdc, saved);
}

// Decodes the named resource and turns it into an icon or a bitmap handle. It returns 0 when the
// resource cannot be loaded. The caller frees the result with delete_control_image, passing the
// same type.
HGDIOBJ load_control_image(Handle instance, const char* name, UINT image_type) {
    auto image = load_image_resource(instance, ResourceName(name), image_type);
    if (!image) return 0;
    return image_type == IMAGE_ICON ? static_cast<HGDIOBJ>(create_icon_from_image(*image))
                                    : static_cast<HGDIOBJ>(create_bitmap_from_image(*image));
}

// The type decides between destroy_icon and delete_object, so it must match the type the handle
// was created with.
void delete_control_image(HGDIOBJ image, UINT image_type) {
    if (image_type == IMAGE_ICON)
        destroy_icon(image);
    else
        delete_object(image);
}

}  // namespace platform::detail
