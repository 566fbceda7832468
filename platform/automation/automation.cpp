// The public calls: what the computer's window table answers is read here in
// any process; everything else becomes a request run on the window's thread.
#include "platform/automation/automation.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <map>

#include "platform/automation/internal/automation_internal.h"
#include "platform/base/text.h"
#include "platform/window/window.h"
#include "platform/window/window_table.h"

namespace platform::automation {
namespace {

// Shared by every thread of the process: set_timeout_ms writes it and detail::timeout_ms reads it,
// hence atomic.
std::atomic<std::uint32_t> g_timeout_ms{5000};

// ASCII case folding byte by byte; the unsigned char cast keeps bytes above 127 valid for tolower.
bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool icontains(std::string_view hay, std::string_view needle) {
    // An empty needle would match at the start of every title, so it never counts as a hit.
    if (needle.empty()) return false;
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
    return it != hay.end();
}

// depth comes from the caller's walk, not from the table record.
WindowInfo info_of(const platform::detail::WindowRecord& r, int depth) {
    WindowInfo w;
    w.hwnd = r.hwnd;
    w.parent = r.parent;
    w.owner = r.owner;
    w.id = r.id;
    w.style = r.style;
    w.pid = r.pid;
    w.tid = r.tid;
    w.depth = depth;
    w.class_name = r.class_name;
    w.text = r.title;
    return w;
}

Error no_window(HWND hwnd) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "no window 0x%08X on this computer", hwnd);
    return Error{ERROR_INVALID_WINDOW_HANDLE, buf};
}

// A reply code of 0 is success; any other code becomes an error carrying the reply text.
Status status_of(const detail::Reply& reply) {
    if (reply.code == 0) return {};
    return Error{reply.code, reply.text};
}

detail::Reply ask(detail::Op op, HWND hwnd, std::string argument = {}) {
    return detail::run(detail::Request{op, hwnd, std::move(argument)});
}

}  // namespace

bool WindowInfo::visible() const { return (style & WS_VISIBLE) != 0; }
bool WindowInfo::enabled() const { return (style & WS_DISABLED) == 0; }

std::vector<WindowInfo> list_windows() {
    auto records = platform::detail::table_list();  // front to back
    // Child lists are keyed by parent handle and point into records, which stays unchanged until
    // the function returns.
    std::map<HWND, std::vector<const platform::detail::WindowRecord*>> children;
    for (const auto& r : records)
        if (r.parent) children[r.parent].push_back(&r);
    for (auto& [parent, list] : children)
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->z < b->z; });  // creation order
    std::vector<WindowInfo> out;
    auto walk = [&](auto& self, const platform::detail::WindowRecord& r, int depth) -> void {
        out.push_back(info_of(r, depth));
        auto it = children.find(r.hwnd);
        // Children below depth 64 are not visited, which bounds the recursion.
        if (it == children.end() || depth > 64) return;
        for (const auto* c : it->second) self(self, *c, depth + 1);
    };
    // Only windows with parent 0 start a walk, in table order (front to back); a window whose
    // parent is not in the table is never listed.
    for (const auto& r : records)
        if (r.parent == 0) walk(walk, r, 0);
    return out;
}

HWND top_level_of(HWND hwnd) {
    // Follows parent links upward; gives 0 when a link leads to a window not in the table or the
    // chain is more than 64 links long.
    for (int guard = 0; guard < 64; ++guard) {
        auto r = platform::detail::table_get(hwnd, true);
        if (!r) return 0;
        if (r->parent == 0) return hwnd;
        hwnd = r->parent;
    }
    return 0;
}

Result<HWND> find_window_by_name(std::string_view name) {
    std::uint32_t handle = 0;
    std::string_view digits = name;
    int base = 10;
    // "0x" alone is too short for the hex branch and fails the decimal parse below, so it is
    // searched as a name.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), handle, base);
    // The whole string must parse as digits; "12ab" or an empty name is looked up as a name
    // instead. A number that parses but names no live window is an error, with no fallback to
    // names.
    if (ec == std::errc{} && end == digits.data() + digits.size() && !digits.empty()) {
        if (!platform::detail::table_get(handle, true)) return no_window(handle);
        return handle;
    }
    auto records = platform::detail::table_list();
    // Three passes over top-level windows in table order: exact title, exact class, then a title
    // containing the name. The pass decides first, so an exact title on a back window beats a
    // class match on the front one.
    for (auto match : {0, 1, 2}) {
        for (const auto& r : records) {
            if (r.parent != 0) continue;
            bool hit = match == 0 ? iequal(r.title, name) : match == 1 ? iequal(r.class_name, name) : icontains(r.title, name);
            if (hit) return r.hwnd;
        }
    }
    return Error{ERROR_INVALID_WINDOW_HANDLE, "no top-level window titled or of class \"" + std::string(name) + "\""};
}

Result<HWND> find_control(HWND top, std::uint32_t id) {
    if (!platform::detail::table_get(top, true)) return no_window(top);
    bool below = false;
    int top_depth = 0;
    for (const auto& w : list_windows()) {
        if (w.hwnd == top) {
            below = true;
            top_depth = w.depth;
            continue;
        }
        if (!below) continue;
        // list_windows puts a window's descendants right after it with greater depth, so the first
        // entry no deeper than top ends its subtree; the first id match is the first in
        // depth-first creation order.
        if (w.depth <= top_depth) break;  // past the descendants of `top`
        if (w.id == id) return w.hwnd;
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "window 0x%08X has no control with id %u", top, id);
    return Error{ERROR_NOT_FOUND, buf};
}

std::string ControlState::to_text() const {
    std::string s;
    s += "class=" + class_name + "\n";
    s += "visible=" + std::to_string(visible ? 1 : 0) + "\n";
    s += "enabled=" + std::to_string(enabled ? 1 : 0) + "\n";
    s += "focused=" + std::to_string(focused ? 1 : 0) + "\n";
    // Fields left at -1 are not written, and from_text keeps -1 for a missing key, so the round
    // trip preserves them.
    if (check >= 0) s += "check=" + std::to_string(check) + "\n";
    if (position >= 0) s += "position=" + std::to_string(position) + "\n";
    if (selected >= 0) s += "selected=" + std::to_string(selected) + "\n";
    // selected_text is written only together with selected.
    if (selected >= 0) s += "selected_text=" + selected_text + "\n";
    // Last: the text may hold line breaks.
    s += "text=" + text;
    return s;
}

ControlState ControlState::from_text(std::string_view text) {
    ControlState st;
    while (!text.empty()) {
        // Each line splits at its first '=', so a value may itself contain '='.
        std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) break;
        std::string_view key = text.substr(0, eq);
        text.remove_prefix(eq + 1);
        // text takes everything left, line breaks included, which is why to_text writes it last.
        if (key == "text") {
            st.text = std::string(text);
            break;
        }
        std::size_t nl = text.find('\n');
        std::string_view value = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        int n = -1;
        // n stays -1 when the value does not start with a number; the booleans are true only when
        // it parses as 1.
        std::from_chars(value.data(), value.data() + value.size(), n);
        if (key == "class") st.class_name = std::string(value);
        else if (key == "visible") st.visible = n == 1;
        else if (key == "enabled") st.enabled = n == 1;
        else if (key == "focused") st.focused = n == 1;
        else if (key == "check") st.check = n;
        else if (key == "position") st.position = n;
        else if (key == "selected") st.selected = n;
        else if (key == "selected_text") st.selected_text = std::string(value);
    }
    return st;
}

Result<std::string> get_text(HWND hwnd) {
    auto reply = ask(detail::Op::Text, hwnd);
    // A nonzero reply code is the error; otherwise reply.text is the window's text.
    if (reply.code) return Error{reply.code, reply.text};
    return reply.text;
}

Result<ControlState> get_state(HWND hwnd) {
    auto reply = ask(detail::Op::State, hwnd);
    if (reply.code) return Error{reply.code, reply.text};
    // The state travels as to_text lines and is parsed back here.
    return ControlState::from_text(reply.text);
}

Status click(HWND hwnd) { return status_of(ask(detail::Op::Click, hwnd)); }
Status type_text(HWND window, std::string_view text) { return status_of(ask(detail::Op::Type, window, std::string(text))); }
Status press_key(HWND window, std::string_view key) { return status_of(ask(detail::Op::Key, window, std::string(key))); }
Status choose_item(HWND control, std::string_view item_text) {
    return status_of(ask(detail::Op::Choose, control, std::string(item_text)));
}
Status screenshot(HWND hwnd, const std::filesystem::path& png) {
    std::error_code ec;
    // Made absolute because the window's process writes the file from its own current folder; if
    // that fails, the path goes as given.
    auto absolute = std::filesystem::absolute(png, ec);  // the window's process has a folder of its own
    return status_of(ask(detail::Op::Shot, hwnd, (ec ? png : absolute).string()));
}

void set_timeout_ms(std::uint32_t ms) { g_timeout_ms = ms; }

namespace detail {
std::uint32_t timeout_ms() { return g_timeout_ms; }
}  // namespace detail

}  // namespace platform::automation
