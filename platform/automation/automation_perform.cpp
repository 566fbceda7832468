// What a request does on the thread that owns the window: reads through the
// window's own messages (WM_GETTEXT, BM_GETCHECK, LVM_..., TVM_...), and
// gives input the way a person would, through deliver_input() to the
// top-level window, at points taken from the window's place on the screen.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/automation/automation.h"
#include "platform/automation/internal/automation_internal.h"
#include "platform/controls/commctrl.h"
#include "platform/controls/standard_controls.h"
#include "platform/image/image_files.h"
#include "platform/image/surface.h"
#include "platform/window/input.h"
#include "platform/window/keys.h"
#include "platform/window/message_queue.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/window_place.h"

namespace platform::automation::detail {
namespace {

// Modifier bits carried in InputEvent::modifiers while Shift or Ctrl is held by press().
constexpr std::uint32_t kMkShift = 0x0004;
constexpr std::uint32_t kMkControl = 0x0008;
constexpr std::uint32_t kVkPacket = 0xE7;  // a character that no key of the keyboard types

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The zeroed buffer gives an empty name when get_class_name fails.
std::string class_of(HWND hwnd) {
    char name[128] = {};
    get_class_name(hwnd, name, sizeof name);
    return name;
}

Reply fail(WinError code, std::string text) { return {code, std::move(text)}; }

Reply gone(HWND hwnd) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "no window 0x%08X on this computer", hwnd);
    return fail(ERROR_INVALID_WINDOW_HANDLE, buf);
}

// A point of `hwnd`'s screen rectangle in its top-level window's surface.
bool surface_point(HWND hwnd, POINT screen, HWND* top, POINT* pt) {
    *top = top_level_of(hwnd);
    // The top-level window's rectangle gives the surface origin: with the top at (100, 50), the
    // screen point (130, 70) becomes (30, 20).
    RECT top_rect;
    if (*top == 0 || !get_window_rect(*top, &top_rect)) return false;
    *pt = {screen.x - top_rect.left, screen.y - top_rect.top};
    return true;
}

Reply click_at(HWND hwnd, POINT screen) {
    HWND top = 0;
    POINT pt;
    if (!surface_point(hwnd, screen, &top, &pt)) return gone(hwnd);
    // The move comes first so hit-testing sees the pointer over the point before the button goes
    // down; down and up use the same point, making a complete click.
    InputEvent move;
    move.kind = InputEvent::Kind::MouseMove;
    move.pt = pt;
    InputEvent down = move, up = move;
    down.kind = InputEvent::Kind::ButtonDown;
    up.kind = InputEvent::Kind::ButtonUp;
    // Short-circuiting stops at the first refused event, and any refusal is reported as the
    // top-level window being gone.
    if (!deliver_input(top, move) || !deliver_input(top, down) || !deliver_input(top, up)) return gone(top);
    return {};
}

Reply click_centre(HWND hwnd) {
    RECT r;
    if (!get_window_rect(hwnd, &r)) return gone(hwnd);
    // Integer halves: a rectangle from (10, 20) to (31, 41) is clicked at (20, 30).
    return click_at(hwnd, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// vk is the key pressed, ch the character its key down carries, and shift whether Shift must be
// held for it.
struct Key {
    std::uint32_t vk = 0;
    std::uint32_t ch = 0;
    bool shift = false;
};

// The key of a US keyboard that types `c`.
Key key_for(std::uint32_t c) {
    // Letters share the capital's key code: 'a' is key 'A' unshifted, and 'A' is the same key with
    // Shift.
    if (c >= 'a' && c <= 'z') return {c - 'a' + 'A', c, false};
    if (c >= 'A' && c <= 'Z') return {c, c, true};
    if (c >= '0' && c <= '9') return {c, c, false};
    switch (c) {
    case ' ': return {VK_SPACE, c, false};
    case '\n':
    // Both line ends type Enter with the character '\r'.
    case '\r': return {VK_RETURN, '\r', false};
    case '\t': return {VK_TAB, '\t', false};
    case '\b': return {VK_BACK, '\b', false};
    case 27: return {VK_ESCAPE, 27, false};
    default: break;
    }
    static const struct {
        char plain, shifted;
        std::uint32_t vk;
    } punctuation[] = {{';', ':', VK_OEM_1},     {'=', '+', VK_OEM_PLUS},  {',', '<', VK_OEM_COMMA},
                       {'-', '_', VK_OEM_MINUS}, {'.', '>', VK_OEM_PERIOD}, {'/', '?', VK_OEM_2},
                       {'`', '~', VK_OEM_3},     {'[', '{', VK_OEM_4},     {'\\', '|', VK_OEM_5},
                       {']', '}', VK_OEM_6},     {'\'', '"', VK_OEM_7}};
    // Each entry is one US key with its plain and shifted character, e.g. ';' is VK_OEM_1 and ':'
    // is the same key with Shift.
    for (const auto& p : punctuation) {
        if (c == static_cast<unsigned char>(p.plain)) return {p.vk, c, false};
        if (c == static_cast<unsigned char>(p.shifted)) return {p.vk, c, true};
    }
    static const char shifted_digits[] = ")!@#$%^&*(";
    // Index i is the digit key under that character: '@' at index 2 is key '2' with Shift, and ')'
    // at index 0 is key '0'.
    for (int i = 0; i < 10; ++i)
        if (c == static_cast<unsigned char>(shifted_digits[i])) return {static_cast<std::uint32_t>('0' + i), c, true};
    // Anything else, any non-ASCII character included, goes as kVkPacket carrying the character
    // itself.
    return {kVkPacket, c, false};
}

// The next character of UTF-8 text (a byte that is not UTF-8 stands for itself).
std::uint32_t next_char(std::string_view& text) {
    // Precondition: text is not empty. The lead byte gives the count of continuation bytes; a byte
    // below 0xC0 stands alone.
    auto b = static_cast<unsigned char>(text[0]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A sequence cut short by the end of the text gives its lead byte alone, with one byte
    // consumed.
    if (extra == 0 || text.size() <= static_cast<std::size_t>(extra)) {
        text.remove_prefix(1);
        return b;
    }
    // The mask keeps the lead byte's payload bits: "é" is C3 A9, so 0xC3 & 0x1F is 3, then (3 <<
    // 6) | 0x29 is 0xE9.
    std::uint32_t c = b & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        auto n = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        // A byte that is not a continuation byte makes the lead byte stand for itself; only the
        // lead is consumed, so the next call starts at the byte after it.
        if ((n & 0xC0) != 0x80) {
            text.remove_prefix(1);
            return b;
        }
        c = (c << 6) | (n & 0x3F);
    }
    text.remove_prefix(static_cast<std::size_t>(extra) + 1);
    return c;
}

bool send_key(HWND top, std::uint32_t vk, std::uint32_t ch, std::uint32_t modifiers, InputEvent::Kind kind) {
    InputEvent e;
    e.kind = kind;
    e.vk = vk;
    // Only the key down carries the character; the key up has ch 0.
    e.ch = kind == InputEvent::Kind::KeyDown ? ch : 0;
    e.modifiers = modifiers;
    return deliver_input(top, e);
}

// Presses `key` with the modifier keys in `held` (VK_SHIFT, VK_CONTROL,
// VK_MENU) down around it.
bool press(HWND top, const Key& key, std::vector<std::uint32_t> held) {
    // held is taken by value, so adding Shift here does not change the caller's list.
    std::uint32_t modifiers = 0;
    // Shift is added only when the caller does not already hold it, so it goes down once.
    if (key.shift && std::find(held.begin(), held.end(), VK_SHIFT) == held.end()) held.push_back(VK_SHIFT);
    bool ok = true;
    // Each modifier goes down with the bits of those already down, its own bit set only
    // afterwards; the main key then sees all of them.
    for (std::uint32_t vk : held) {
        ok = ok && send_key(top, vk, 0, modifiers, InputEvent::Kind::KeyDown);
        if (vk == VK_SHIFT) modifiers |= kMkShift;
        if (vk == VK_CONTROL) modifiers |= kMkControl;
    }
    ok = ok && send_key(top, key.vk, key.ch, modifiers, InputEvent::Kind::KeyDown);
    ok = ok && send_key(top, key.vk, 0, modifiers, InputEvent::Kind::KeyUp);
    // Released in reverse order, each bit cleared before its key up so the event carries the state
    // after release; once ok is false, no further key is sent.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (*it == VK_SHIFT) modifiers &= ~kMkShift;
        if (*it == VK_CONTROL) modifiers &= ~kMkControl;
        ok = ok && send_key(top, *it, 0, modifiers, InputEvent::Kind::KeyUp);
    }
    return ok;
}

Reply type(HWND hwnd, std::string_view text) {
    HWND top = top_level_of(hwnd);
    if (top == 0) return gone(hwnd);
    while (!text.empty())
        if (!press(top, key_for(next_char(text)), {})) return gone(top);
    return {};
}

// A key as a person names it; vk 0 when the name is not known.
Key named_key(std::string_view name) {
    static const struct {
        const char* name;
        std::uint32_t vk;
        std::uint32_t ch;
    } names[] = {
        {"Enter", VK_RETURN, '\r'}, {"Return", VK_RETURN, '\r'}, {"Escape", VK_ESCAPE, 27}, {"Esc", VK_ESCAPE, 27},
        {"Tab", VK_TAB, '\t'},      {"Space", VK_SPACE, ' '},    {"Backspace", VK_BACK, '\b'}, {"Delete", VK_DELETE, 0},
        {"Insert", VK_INSERT, 0},   {"Home", VK_HOME, 0},        {"End", VK_END, 0},          {"PageUp", VK_PRIOR, 0},
        {"PageDown", VK_NEXT, 0},   {"Left", VK_LEFT, 0},        {"Right", VK_RIGHT, 0},      {"Up", VK_UP, 0},
        {"Down", VK_DOWN, 0},
    };
    // Names match in any letter case.
    for (const auto& n : names)
        if (iequal(name, n.name)) return {n.vk, n.ch, false};
    // "F1" to "F12" in either case; a non-digit makes n 99, out of range, so "Fx" falls through,
    // and "F" alone is too short here and becomes the letter key below.
    if (name.size() >= 2 && name.size() <= 3 && (name[0] == 'F' || name[0] == 'f')) {
        int n = 0;
        for (char c : name.substr(1)) n = std::isdigit(static_cast<unsigned char>(c)) ? n * 10 + (c - '0') : 99;
        if (n >= 1 && n <= 12) return {VK_F1 + static_cast<std::uint32_t>(n - 1), 0, false};
    }
    // A single letter or digit is lowered first, so "A" presses the plain A key; a capital needs
    // "Shift+A".
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        Key k = key_for(static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(name[0]))));
        return k;
    }
    // vk 0 tells key() that the name is unknown.
    return {};
}

Reply key(HWND hwnd, std::string_view name) {
    HWND top = top_level_of(hwnd);
    if (top == 0) return gone(hwnd);
    std::vector<std::uint32_t> held;
    for (;;) {
        // Each "modifier+" prefix is stripped: "Ctrl+Shift+S" holds Ctrl, then Shift, and presses
        // S. A '+' at the very end is not a separator, so the remaining name keeps it.
        std::size_t plus = name.find('+');
        if (plus == std::string_view::npos || plus + 1 == name.size()) break;
        std::string_view modifier = name.substr(0, plus);
        if (iequal(modifier, "Shift")) held.push_back(VK_SHIFT);
        else if (iequal(modifier, "Ctrl") || iequal(modifier, "Control")) held.push_back(VK_CONTROL);
        else if (iequal(modifier, "Alt")) held.push_back(VK_MENU);
        else return fail(ERROR_NOT_SUPPORTED, "unknown modifier \"" + std::string(modifier) + "\"");
        name.remove_prefix(plus + 1);
    }
    Key k = named_key(name);
    // An unknown name is rejected before any key goes down, so nothing is pressed.
    if (k.vk == 0) return fail(ERROR_NOT_SUPPORTED, "unknown key \"" + std::string(name) + "\"");
    if (!press(top, k, held)) return gone(top);
    return {};
}

std::string list_item_text(HWND list, int index) {
    char buf[512] = {};
    LVITEM item;
    // Subitem 0 is the item's label, the text choose compares against in report mode.
    item.iSubItem = 0;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    send_message(list, LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return buf;
}

std::string tree_item_text(HWND tree, HTREEITEM handle) {
    char buf[512] = {};
    TVITEM item;
    // TVIF_HANDLE names the item by hItem; its text comes back into buf.
    item.mask = TVIF_TEXT | TVIF_HANDLE;
    item.hItem = handle;
    item.pszText = buf;
    item.cchTextMax = sizeof buf;
    send_message(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return buf;
}

// Depth first, in the order the tree shows its items.
HTREEITEM find_tree_item(HWND tree, HTREEITEM first, std::string_view text, int depth) {
    // Walks siblings through TVGN_NEXT, each followed by its children through TVGN_CHILD; the
    // first exact match (letter case kept) wins, and nesting deeper than 64 levels is not
    // searched.
    for (HTREEITEM item = first; item != 0 && depth < 64;
         item = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_NEXT, static_cast<LPARAM>(item)))) {
        if (tree_item_text(tree, item) == text) return item;
        auto child = static_cast<HTREEITEM>(send_message(tree, TVM_GETNEXTITEM, TVGN_CHILD, static_cast<LPARAM>(item)));
        if (HTREEITEM found = find_tree_item(tree, child, text, depth + 1)) return found;
    }
    return 0;
}

Reply click_client_rect(HWND control, const RECT& r) {
    // The centre in client coordinates, turned into screen coordinates for click_at.
    POINT pt{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (!client_to_screen(control, &pt)) return gone(control);
    return click_at(control, pt);
}

Reply choose(HWND control, std::string_view text) {
    const std::string cls = class_of(control);
    // Class names compare ignoring letter case.
    if (iequal(cls, "SysListView32")) {
        int count = static_cast<int>(send_message(control, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // The first item whose label equals the text, letter case kept.
            if (list_item_text(control, i) != text) continue;
            // Scrolled into view first, so the rectangle asked for next lies where the click can
            // reach it.
            send_message(control, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), 0);
            RECT r{};
            // LVM_GETITEMRECT reads which part is wanted from left; LVIR_LABEL asks for the
            // label's rectangle.
            r.left = LVIR_LABEL;
            if (!send_message(control, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)))
                return fail(ERROR_NOT_FOUND, "the list view gives no place for item " + std::to_string(i));
            return click_client_rect(control, r);
        }
        return fail(ERROR_NOT_FOUND, "no item \"" + std::string(text) + "\" in the list view");
    }
    if (iequal(cls, "SysTreeView32")) {
        auto root = static_cast<HTREEITEM>(send_message(control, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        HTREEITEM item = find_tree_item(control, root, text, 0);
        if (item == 0) return fail(ERROR_NOT_FOUND, "no item \"" + std::string(text) + "\" in the tree view");
        send_message(control, TVM_ENSUREVISIBLE, 0, static_cast<LPARAM>(item));  // expands its parents
        RECT r{};
        std::memcpy(static_cast<void*>(&r), &item, sizeof item);  // the item goes in, its rectangle comes out
        // A wParam of 1 asks for the rectangle of the item's text only.
        if (!send_message(control, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)))
            return fail(ERROR_NOT_FOUND, "the tree view gives no place for \"" + std::string(text) + "\"");
        return click_client_rect(control, r);
    }
    return fail(ERROR_NOT_SUPPORTED, "window is a \"" + cls + "\", not a list view or tree view");
}

bool is_check_button(std::uint32_t style) {
    // The low four bits of a button's style give its kind; any kind not listed, push buttons among
    // them, keeps check at -1.
    switch (style & 0x0F) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON: return true;
    default: return false;
    }
}

Reply state(HWND hwnd) {
    ControlState st;
    st.class_name = class_of(hwnd);
    st.text = window_text(hwnd);
    st.visible = is_window_visible(hwnd);
    st.enabled = is_window_enabled(hwnd);
    // The focus compared is that of the thread running this, the one that owns the window.
    st.focused = get_focus() == hwnd;
    const auto style = static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE));
    // At most one of check, position and selected is filled, chosen by the class.
    if (iequal(st.class_name, "Button") && is_check_button(style))
        st.check = static_cast<int>(send_message(hwnd, BM_GETCHECK, 0, 0));
    else if (iequal(st.class_name, "msctls_progress32"))
        st.position = static_cast<int>(send_message(hwnd, PBM_GETPOS, 0, 0));
    else if (iequal(st.class_name, "SysListView32")) {
        // Starting from -1 searches from the first item; a result of -1 means nothing is selected,
        // and selected stays -1.
        auto index = static_cast<int>(send_message(hwnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (index >= 0) {
            st.selected = index;
            st.selected_text = list_item_text(hwnd, index);
        }
    } else if (iequal(st.class_name, "SysTreeView32")) {
        auto item = static_cast<HTREEITEM>(send_message(hwnd, TVM_GETNEXTITEM, TVGN_CARET, 0));
        if (item != 0) {
            // Tree items have no index, so 0 only marks that the tree has a selected item.
            st.selected = 0;
            st.selected_text = tree_item_text(hwnd, item);
        }
    }
    return {0, st.to_text()};
}

Reply shot(HWND hwnd, const std::string& path) {
    Image image;
    // A window that gives no picture is reported as gone.
    if (!snapshot_window(hwnd, &image)) return gone(hwnd);
    Status written = write_png(image, path);
    // The PNG writer's error code and text pass through unchanged.
    if (!written) return fail(written.error().code, written.error().describe());
    return {};
}

}  // namespace

Reply perform(const Request& request) {
    const HWND hwnd = request.hwnd;
    // Checked once here so every operation starts on a live window; later failures are reported by
    // each operation itself.
    if (!is_window(hwnd)) return gone(hwnd);
    switch (request.op) {
    case Op::Text: return {0, window_text(hwnd)};
    case Op::State: return state(hwnd);
    case Op::Click: return click_centre(hwnd);
    case Op::Type: return type(hwnd, request.argument);
    case Op::Key: return key(hwnd, request.argument);
    case Op::Choose: return choose(hwnd, request.argument);
    case Op::Shot: return shot(hwnd, request.argument);
    }
    // Reached only for an op value outside the enumeration.
    return fail(ERROR_INVALID_PARAMETER, "unknown automation request");
}

}  // namespace platform::automation::detail
