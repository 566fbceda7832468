// twui: look at and drive the windows of the computer (TWPRINTER_ROOT), as a
// test does, from a shell.
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/automation/automation.h"
#include "tools/command_line.h"

namespace {

namespace ui = platform::automation;

constexpr int kFailed = 1;
constexpr int kNoWindow = 3;

constexpr const char* kUsageText =
    "usage: twui [--timeout MS] COMMAND ...\n"
    "  list                                  every window of the computer\n"
    "  text  WINDOW [CONTROL-ID]             a window's text\n"
    "  state WINDOW [CONTROL-ID]             text, enabled, visible, focus, check, position, selection\n"
    "  click WINDOW [CONTROL-ID]             a left click at the centre\n"
    "  type  WINDOW TEXT                     types TEXT to the focus of the window's thread\n"
    "  key   WINDOW KEY                      Enter, Escape, Tab, Space, Left, ..., F1..F12, Shift+Tab\n"
    "  choose WINDOW CONTROL-ID ITEM-TEXT    clicks an item of a list view or tree view\n"
    "  shot  WINDOW FILE.png                 the window's picture\n"
    "WINDOW: a handle (0x...) or a top-level window's title or class (or part of the title).\n"
    "--timeout MS: how long a window's program may take to answer (default 5000).\n"
    "Put -- before a TEXT that starts with -.\n"
    "Exit codes: 0 done, 1 the request failed, 2 usage, 3 no such window or control,\n"
    "6 the window's program did not answer within the timeout.\n";

const twtools::CommandLineParser& parser() {
    static const twtools::CommandLineParser p("twui", kUsageText, {{"timeout", twtools::TakesValue::Yes}});
    return p;
}

int report(const platform::Error& e) {
    if (e.code == platform::ERROR_TIMEOUT) return parser().timed_out(e.describe());
    std::fprintf(stderr, "twui: %s\n", e.describe().c_str());
    return e.code == platform::ERROR_INVALID_WINDOW_HANDLE || e.code == platform::ERROR_NOT_FOUND ? kNoWindow : kFailed;
}

bool parse_id(const std::string& text, std::uint32_t* id) {
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != 0 || v > 0xFFFFFFFFul) return false;
    *id = static_cast<std::uint32_t>(v);
    return true;
}

// WINDOW, or its control with the id when one is given.
platform::Result<platform::HWND> target(const std::string& window, const std::string* control_id) {
    auto top = ui::find_window_by_name(window);
    if (!top || !control_id) return top;
    std::uint32_t id = 0;
    if (!parse_id(*control_id, &id))
        return platform::Error{platform::ERROR_INVALID_PARAMETER, "not a control id: " + *control_id};
    return ui::find_control(*top, id);
}

std::string flags(const ui::WindowInfo& w) {
    std::string f;
    f += w.visible() ? 'v' : '-';
    f += w.enabled() ? 'e' : '-';
    return f;
}

int list() {
    std::printf("%-10s %-10s %6s %-2s %7s  %-20s %s\n", "HANDLE", "PARENT", "ID", "VE", "PID", "CLASS", "TEXT");
    for (const auto& w : ui::list_windows()) {
        std::string cls(static_cast<std::size_t>(w.depth) * 2, ' ');
        cls += w.class_name;
        std::printf("0x%08X 0x%08X %6u %-2s %7u  %-20s \"%s\"\n", w.hwnd, w.parent, w.id, flags(w).c_str(), w.pid,
                    cls.c_str(), w.text.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    twtools::CommandLine line;
    if (auto code = parser().parse(argc, argv, line)) return *code;
    if (auto timeout = line.value("timeout")) {
        auto ms = twtools::parse_milliseconds(*timeout);
        if (!ms) return parser().usage_error("--timeout is milliseconds, not \"" + *timeout + "\"");
        ui::set_timeout_ms(*ms);
    }
    const std::vector<std::string>& args = line.words;
    if (args.empty()) return parser().usage_error("missing command");
    const std::string command = args[0];
    const std::size_t n = args.size() - 1;  // arguments after the command
    auto bad = [&] { return parser().usage_error("wrong arguments for " + command); };

    if (command == "list") return n == 0 ? list() : bad();

    if (command == "text" || command == "state" || command == "click") {
        if (n < 1 || n > 2) return bad();
        auto hwnd = target(args[1], n == 2 ? &args[2] : nullptr);
        if (!hwnd) return report(hwnd.error());
        if (command == "text") {
            auto text = ui::get_text(*hwnd);
            if (!text) return report(text.error());
            std::printf("%s\n", text->c_str());
        } else if (command == "state") {
            auto state = ui::get_state(*hwnd);
            if (!state) return report(state.error());
            std::printf("handle=0x%08X\n%s\n", *hwnd, state->to_text().c_str());
        } else {
            auto done = ui::click(*hwnd);
            if (!done) return report(done.error());
        }
        return 0;
    }
    if (command == "type" || command == "key" || command == "shot") {
        if (n != 2) return bad();
        auto hwnd = target(args[1], nullptr);
        if (!hwnd) return report(hwnd.error());
        platform::Status done = command == "type"  ? ui::type_text(*hwnd, args[2])
                                : command == "key" ? ui::press_key(*hwnd, args[2])
                                                   : ui::screenshot(*hwnd, args[2]);
        if (!done) return report(done.error());
        return 0;
    }
    if (command == "choose") {
        if (n != 3) return bad();
        auto hwnd = target(args[1], &args[2]);
        if (!hwnd) return report(hwnd.error());
        auto done = ui::choose_item(*hwnd, args[3]);
        if (!done) return report(done.error());
        return 0;
    }
    return parser().usage_error("unknown command " + command);
}
