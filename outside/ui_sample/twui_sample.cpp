// twui-sample: a modeless dialog of the windowing layer, shown live on X11
// when a display is there, or pictured headless with --shot.
//
//   twui-sample [--shot FILE.png [--after-ms N]]
//
// With --shot the program saves the dialog as PNG N ms (default 1500) after
// it appeared, then ends: exit code 0 when the picture was written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/ui_sample/twui_sample_ids.h"
#include "platform/automation/automation.h"
#include "platform/controls/commctrl.h"
#include "platform/dialogs/dialog.h"
#include "platform/dialogs/message_box.h"
#include "platform/modules/resources.h"
#include "platform/window/display.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

using namespace platform;

// Timer ids, told apart by WM_TIMER's wParam in sample_proc; the progress timer fires every
// kProgressStepMs milliseconds.
constexpr std::uintptr_t kProgressTimer = 1;
constexpr std::uintptr_t kShotTimer = 2;
constexpr UINT kProgressStepMs = 100;

// Filled by parse(): an empty shot means the dialog runs live until it is closed, and after_ms
// only matters when a shot is asked for.
struct Options {
    std::string shot;
    UINT after_ms = 1500;
};

Options g_options;
// Set by take_shot before it destroys the window, so WM_DESTROY posts it as the quit code that
// main returns.
int g_exit_code = 0;
int g_percent = 0;

// An empty string when the string resource is not found.
std::string string_resource(std::uint32_t id) {
    auto s = load_string(0, id);
    return s ? *s : std::string();
}

void advance(HWND dlg) {
    // Steps by 2 and wraps past 100, so 98 goes to 100 and then to 0 (102 % 102), and the bar
    // refills; only even values are ever shown.
    g_percent = (g_percent + 2) % 102;
    send_dlg_item_message(dlg, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(g_percent), 0);
    std::string label = g_percent == 100 ? string_resource(IDS_DONE) : std::to_string(g_percent) + " %";
    set_dlg_item_text(dlg, IDC_PERCENT, label.c_str());
}

void take_shot(HWND dlg) {
    // Killed first so the picture is taken once, even if the timer would fire again before the
    // window is gone.
    kill_timer(dlg, kShotTimer);
    auto written = automation::screenshot(dlg, g_options.shot);
    if (!written) {
        std::fprintf(stderr, "twui-sample: %s\n", written.error().describe().c_str());
        g_exit_code = 1;
    } else {
        std::printf("twui-sample: wrote %s\n", g_options.shot.c_str());
    }
    destroy_window(dlg);
}

std::intptr_t sample_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // The range is set before the first timer tick, so the PBM_SETPOS values 0 to 100 from
        // advance() span the whole bar.
        send_dlg_item_message(dlg, IDC_PROGRESS, PBM_SETRANGE, 0, make_lparam(0, 100));
        set_timer(dlg, kProgressTimer, kProgressStepMs, nullptr);
        if (!g_options.shot.empty()) set_timer(dlg, kShotTimer, g_options.after_ms, nullptr);
        return 1;
    case WM_TIMER:
        if (wParam == kProgressTimer) advance(dlg);
        if (wParam == kShotTimer) take_shot(dlg);
        return 1;
    case WM_COMMAND:
        switch (loword(wParam)) {
        case IDC_ABOUT: {
            std::string title = string_resource(IDS_TITLE);
            message_box(dlg, string_resource(IDS_ABOUT).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
            return 1;
        }
        case IDCANCEL: destroy_window(dlg); return 1;
        default: return 0;
        }
    case WM_CLOSE: destroy_window(dlg); return 1;
    // Posting the quit here ends main's loop for every way the dialog closes: Cancel, WM_CLOSE or
    // a finished shot.
    case WM_DESTROY:
        kill_timer(dlg, kProgressTimer);
        post_quit_message(g_exit_code);
        return 1;
    default: return 0;
    }
}

bool parse(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A flag with no value after it falls to the else branch and fails, as does any unknown
        // argument; main then prints the usage and exits with 2.
        if (a == "--shot" && i + 1 < argc) {
            g_options.shot = argv[++i];
        } else if (a == "--after-ms" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long ms = std::strtoul(argv[++i], &end, 10);
            // Trailing characters after the number, or more than 600000 ms, are refused.
            if (*end != 0 || ms > 600000) return false;
            g_options.after_ms = static_cast<UINT>(ms);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!parse(argc, argv)) {
        std::fprintf(stderr, "usage: twui-sample [--shot FILE.png [--after-ms N]]\n");
        return 2;
    }
    init_common_controls();
    const DialogTemplate* tmpl = find_dialog_template(0, ResourceName(IDD_SAMPLE));
    // A null template or a failed creation both leave dlg at 0 and take the error path below.
    HWND dlg = tmpl ? create_dialog_indirect_param(0, *tmpl, 0, sample_proc, 0) : 0;
    if (!dlg) {
        // Prefers the layer's own error text and falls back to the message for the last error
        // code.
        std::fprintf(stderr, "twui-sample: cannot create the dialog: %s\n", last_error_text().empty()
                                                                                 ? std::string(error_message(last_error())).c_str()
                                                                                 : last_error_text().c_str());
        return 1;
    }
    show_window(dlg, SW_SHOW);
    // With no display and no --shot nothing is seen, so the handle is printed for driving the
    // dialog through the automation tool.
    if (g_options.shot.empty() && !display::available())
        std::fprintf(stderr, "twui-sample: no display; drive the dialog with twui (handle 0x%08X)\n", dlg);
    MSG msg;
    int got = 0;
    while ((got = get_message(&msg, 0, 0, 0)) > 0) {
        // is_window comes first because the dialog may already be destroyed while messages are
        // still queued; messages the dialog takes are not dispatched again.
        if (is_window(dlg) && is_dialog_message(dlg, &msg)) continue;
        translate_message(&msg);
        dispatch_message(&msg);
    }
    // get_message returns 0 for the quit message, whose wParam is the code posted in WM_DESTROY; a
    // negative return is an error and gives 1.
    return got == 0 ? static_cast<int>(msg.wParam) : 1;
}
