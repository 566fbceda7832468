// Disklet: the floppy installer's dialog program.
//
// The dialog thread runs every window; one unpacking thread does the file
// work (unpack_job.h) and speaks to the dialog only by sent messages, so each
// question holds the walk until it is answered:
//   1124  wParam 0: finished, lParam the code; 1: now reading disk lParam;
//         2: progress lParam per cent
//   1125  insert disk lParam; the answer (DWL_MSGRESULT) 1 = look again, 0 = stop
//   1126  overwrite the file named by lParam (a char*); answer 0 yes, 1 all
//         yes, 2 no, 3 cancel
// The program's own path is the platform's module file name (a shell's first
// command-line item may be no path at all). Texts are UTF-8 by the time they
// reach a window (languages.h).
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fdinst/disklet_ids.h"
#include "fdinst/disklet_windows.h"
#include "fdinst/folder_chooser.h"
#include "fdinst/languages.h"
#include "fdinst/result_codes.h"
#include "fdinst/text_format.h"
#include "fdinst/unpack_job.h"
#include "platform/base/handle_table.h"
#include "platform/controls/commctrl.h"
#include "platform/controls/standard_controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/kernel/event.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"
#include "platform/machine/paths.h"
#include "platform/machine/version.h"
#include "platform/modules/library.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

using namespace platform;
using namespace fdinst;
namespace fs = std::filesystem;

constexpr UINT kMsgThread = 1124;
constexpr UINT kMsgInsertDisk = 1125;
constexpr UINT kMsgOverwrite = 1126;
constexpr UINT kMsgHide = WM_APP + 1;  // before the set-up program starts
constexpr WPARAM kThreadFinished = 0;
constexpr WPARAM kThreadDisk = 1;
constexpr WPARAM kThreadProgress = 2;
constexpr const char* kMutexName = "KAVRO Printer FD Installer";

struct Installer {
    fs::path program;
    StartupInfo startup;
    InstallerTexts texts;
    std::int32_t total_disks = 0;
    std::int32_t current_disk = 0;
    std::atomic<int> go{kGoRun};
    std::thread worker;
    Handle worker_done = 0;  // set when the unpacking thread has said its last
    HWND dialog = 0;
    HWND progress = 0;
    bool finished = false;
};

Installer g;

const char* text(int slot) { return g.texts.text[slot].c_str(); }

std::intptr_t reply(HWND dlg, std::intptr_t value) {
    set_window_long_ptr(dlg, DWL_MSGRESULT, value);
    return 1;
}

struct Question {
    std::string text;
    QuestionButtons buttons = QuestionButtons::OkCancel;
};

std::intptr_t question_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        const auto* q = reinterpret_cast<const Question*>(lParam);
        show_question(dlg, g.startup.title, g.texts, q->text, q->buttons);
        return 1;
    }
    case WM_COMMAND:
        if (loword(wParam) == IDOK || loword(wParam) == IDCANCEL) end_dialog(dlg, loword(wParam));
        return 1;
    default: return 0;
    }
}

// OK (true) or Cancel (false).
bool ask(HWND owner, std::string question, QuestionButtons buttons = QuestionButtons::OkCancel) {
    Question q{std::move(question), buttons};
    return dialog_box_param(0, ResourceName(IDD_QUESTION), owner, question_proc, reinterpret_cast<LPARAM>(&q)) == IDOK;
}

std::intptr_t overwrite_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        show_overwrite(dlg, g.texts, reinterpret_cast<const char*>(lParam));
        return 1;
    case WM_COMMAND:
        switch (loword(wParam)) {
        case IDC_YES: end_dialog(dlg, static_cast<int>(OverwriteAnswer::Yes)); return 1;
        case IDC_ALL_YES: end_dialog(dlg, static_cast<int>(OverwriteAnswer::AllYes)); return 1;
        case IDC_NO: end_dialog(dlg, static_cast<int>(OverwriteAnswer::No)); return 1;
        case IDCANCEL: end_dialog(dlg, static_cast<int>(OverwriteAnswer::Cancel)); return 1;
        default: return 0;
        }
    default: return 0;
    }
}

// The unpacking thread's side of the conversation.
class DialogEvents : public WalkEvents {
public:
    void reading_disk(int disk) override { send_message(g.dialog, kMsgThread, kThreadDisk, disk); }
    void progress(int percent) override { send_message(g.dialog, kMsgThread, kThreadProgress, percent); }
    bool insert_disk(int disk) override { return send_message(g.dialog, kMsgInsertDisk, 0, disk) != 0; }
    OverwriteAnswer overwrite(std::string_view name) override {
        const std::string copy(name);
        return static_cast<OverwriteAnswer>(send_message(g.dialog, kMsgOverwrite, 0, reinterpret_cast<LPARAM>(copy.c_str())));
    }
};

void update_progress_text() { show_progress_figures(g.progress, g.texts, g.total_disks, g.current_disk); }

std::intptr_t progress_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        show_progress_texts(dlg, g.startup.title, g.texts);
        send_dlg_item_message(dlg, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, make_lparam(0, 100));
        return 1;
    case WM_COMMAND:
        if (loword(wParam) == IDC_STOP) {
            // Held while the person answers; the walk stops at its next file.
            g.go = kGoPause;
            g.go = ask(dlg, text(kTextCancelJob)) ? kGoStop : kGoRun;
        }
        return 1;
    default: return 0;
    }
}

// The first finishing code is the one shown and the program's result: when
// the temporary folder cannot be removed, code 4 comes before the walk's own
// code, and a success after it must not be shown as if all went well.
void finish(HWND dlg, std::int32_t travelled) {
    if (g.finished) return;
    g.finished = true;
    const std::int32_t code = shown_code(travelled);
    std::string said;
    if (code == kResultDone) said = text(kTextComplete);
    else if (code == kResultUserStop) said = text(kTextCancelled);
    else said = fill_format(g.texts.text[kTextError], {static_cast<long>(code)});
    if (g.progress) show_window(g.progress, SW_HIDE);
    ask(dlg, said, QuestionButtons::OkOnly);
    end_dialog(dlg, code);
}

void select_folder(HWND dlg) {
    char buffer[1024] = {};
    get_dlg_item_text(dlg, IDC_DEST, buffer, sizeof buffer);
    if (const auto chosen = choose_folder(0, dlg, g.startup.title, g.texts, buffer)) {
        set_dlg_item_text(dlg, IDC_DEST, chosen->c_str());
        show_start_hint(dlg, g.texts);
    }
}

void start(HWND dlg) {
    char buffer[1024] = {};
    get_dlg_item_text(dlg, IDC_DEST, buffer, sizeof buffer);
    const std::string folder = buffer;
    if (!folder.empty()) {
        const auto host = to_host_path(folder);
        std::error_code ec;
        if ((!host || !fs::is_directory(*host, ec)) && !ask(dlg, text(kTextCreateDirectory))) return;
    }
    g.go = kGoRun;
    auto prepared = prepare_unpacking(g.program, folder);
    if (std::holds_alternative<std::int32_t>(prepared)) {
        finish(dlg, std::get<std::int32_t>(prepared));
        return;
    }
    g.total_disks = std::get<UnpackPlan>(prepared).keys.total;
    enable_window(get_dlg_item(dlg, IDC_START), false);
    g.progress = create_dialog_param(0, ResourceName(IDD_PROGRESS), dlg, progress_proc, 0);
    show_window(g.progress, SW_SHOW);
    try {
        g.worker = std::thread([plan = std::get<UnpackPlan>(std::move(prepared))] {
            DialogEvents events;
            UnpackHooks hooks;
            hooks.before_setup = [] { send_message(g.dialog, kMsgHide, 0, 0); };
            hooks.report = [](std::int32_t code) { send_message(g.dialog, kMsgThread, kThreadFinished, code); };
            const std::int32_t code = run_unpacking(plan, events, g.go, hooks);
            send_message(g.dialog, kMsgThread, kThreadFinished, code);
            set_event(g.worker_done);
        });
    } catch (const std::system_error&) {
        finish(dlg, kResultThreadNotStarted);
    }
}

std::intptr_t main_proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        g.dialog = dlg;
        show_main_texts(dlg, g.startup, g.texts);
        return 1;
    case WM_COMMAND:
        switch (loword(wParam)) {
        case IDC_START: start(dlg); return 1;
        case IDC_SELECT: select_folder(dlg); return 1;
        case IDC_DEST:
            if (hiword(wParam) == EN_CHANGE) show_start_hint(dlg, g.texts);
            return 1;
        case IDCANCEL:
            if (g.worker.joinable()) {
                send_message(g.progress, WM_COMMAND, IDC_STOP, 0);
            } else {
                end_dialog(dlg, kResultUserStop);
            }
            return 1;
        default: return 0;
        }
    case kMsgThread:
        if (wParam == kThreadFinished) {
            finish(dlg, static_cast<std::int32_t>(lParam));
        } else if (wParam == kThreadDisk) {
            g.current_disk = static_cast<std::int32_t>(lParam);
            update_progress_text();
        } else if (wParam == kThreadProgress) {
            send_dlg_item_message(g.progress, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
        }
        return reply(dlg, 0);
    case kMsgInsertDisk:
        // OK looks again; Cancel asks whether to end, and "no" looks again too.
        if (ask(dlg, fill_format(g.texts.text[kTextInsertDisk], {static_cast<long>(lParam)}))) return reply(dlg, 1);
        if (!ask(dlg, text(kTextCancelJob))) return reply(dlg, 1);
        g.go = kGoStop;
        return reply(dlg, 0);
    case kMsgOverwrite:
        return reply(dlg, dialog_box_param(0, ResourceName(IDD_OVERWRITE), dlg, overwrite_proc, lParam));
    case kMsgHide:
        show_window(dlg, SW_HIDE);
        if (g.progress) show_window(g.progress, SW_HIDE);
        return reply(dlg, 0);
    default: return 0;
    }
}

// The dialog can end while the unpacking thread still sends (the code 4 of a
// temporary folder that stayed comes before the last code): this thread goes
// on answering sends until the worker is done, or both would wait forever.
void wait_for_worker() {
    if (!g.worker.joinable()) return;
    const Handle done[] = {g.worker_done};
    while (msg_wait_for_multiple_objects(done, kInfinite, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (peek_message(&msg, 0, 0, 0, PM_REMOVE)) dispatch_message(&msg);
    }
    g.worker.join();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main() {
    init_common_controls();
    auto own = get_module_file_name(0);
    if (!own) return 1;
    const auto host = to_host_path(*own);
    g.program = host ? *host : fs::path(*own);

    // Information-file texts are in the machine's ANSI code page.
    const unsigned ansi_code_page = get_acp();
    Handle mutex = create_mutex(kMutexName, false);
    if (last_error() == ERROR_ALREADY_EXISTS) {
        // The one already running comes to the front; this copy ends.
        const StartupInfo other = read_startup_info(information_text(g.program));
        const std::string title = ansi_to_utf8(other.title, ansi_code_page);
        if (HWND first = find_window(nullptr, title.c_str())) set_foreground_window(first);
        close_handle(mutex);
        return 0;
    }

    g.texts = choose_texts(StartupInfo{}, ansi_code_page);
    const auto found = find_information(g.program);
    if (std::holds_alternative<std::int32_t>(found)) {
        ask(0, fill_format(g.texts.text[kTextError], {static_cast<long>(std::get<std::int32_t>(found))}),
            QuestionButtons::OkOnly);
        close_handle(mutex);
        return 1;
    }
    g.startup = read_startup_info(read_file(std::get<InfoSource>(found).info_file));
    g.texts = choose_texts(g.startup, ansi_code_page);
    for (std::string* value : {&g.startup.title, &g.startup.version, &g.startup.date, &g.startup.time}) {
        *value = ansi_to_utf8(*value, ansi_code_page);
    }
    g.worker_done = create_event("", EventReset::Manual, false);
    const std::intptr_t code = dialog_box_param(0, ResourceName(IDD_MAIN), 0, main_proc, 0);
    wait_for_worker();
    close_handle(g.worker_done);
    release_mutex(mutex);
    close_handle(mutex);
    return static_cast<int>(code);
}
