// Disklet's windows in every language: each window is made from the
// program's own Disklet.rc and given its texts by the code the program uses,
// then every text is measured in its control's font. A text must show no
// missing glyph and fit inside its control (a push button's inside being
// what its bevel leaves), so no row is cut off or shown as boxes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fdinst/disklet_ids.h"
#include "fdinst/disklet_windows.h"
#include "fdinst/folder_chooser.h"
#include "fdinst/languages.h"
#include "fdinst/text_format.h"
#include "platform/controls/commctrl.h"
#include "platform/controls/standard_controls.h"
#include "platform/dialogs/dialog.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/library.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_place.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace fdinst;

// Taken off each side of a push button before measuring, so a button with a 75x23 client area
// leaves 69x17 for its text.
constexpr int kButtonInset = 3;  // the default button's frame and bevel

// Returns 0 for every message, so the dialogs made from the resource get only the default dialog
// handling while they are measured.
std::intptr_t quiet_proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::string window_text_of(HWND hwnd) {
    // The buffer is zero-filled, so the result is empty when nothing is written into it.
    char buffer[1024] = {};
    get_window_text(hwnd, buffer, sizeof buffer);
    return buffer;
}

std::string class_of(HWND hwnd) {
    char buffer[64] = {};
    get_class_name(hwnd, buffer, sizeof buffer);
    return buffer;
}

// What is wrong with how `hwnd` shows `text` in its font: "" when nothing.
std::string fault_of(HWND hwnd, const std::string& text, bool is_button) {
    // Measures on a memory DC with the control's own font selected, so widths and glyph coverage
    // match what the control draws with.
    HDC dc = create_compatible_dc(0);
    auto font = static_cast<HFONT>(send_message(hwnd, WM_GETFONT, 0, 0));
    const HGDIOBJ old = select_object(dc, font);
    RECT client{};
    get_client_rect(hwnd, &client);
    std::string fault;
    // Glyph and size faults are both appended, so one text can report both in a single message.
    if (const int missing = count_missing_glyphs(dc, text); missing != 0) {
        fault += std::to_string(missing) + " missing glyph(s); ";
    }
    RECT measured{};
    // The room starts as the whole client area; only buttons lose the inset.
    int room_x = client.right, room_y = client.bottom;
    // A button's text is measured on one centred line, so its width is compared against room_x,
    // e.g. a text needing 80 pixels fails against 69.
    if (is_button) {
        room_x -= 2 * kButtonInset;
        room_y -= 2 * kButtonInset;
        measured = RECT{0, 0, room_x, room_y};
        draw_text(dc, text, &measured, DT_CALCRECT | DT_SINGLELINE | DT_CENTER);
    } else {
        // A static is measured word-wrapped at the client width from a height of 0, so the
        // calculated height is what its wrapped rows need; SS_NOPREFIX is honoured so an '&' is
        // measured as it is shown.
        const auto style = static_cast<std::uint32_t>(get_window_long(hwnd, GWL_STYLE));
        measured = RECT{0, 0, room_x, 0};
        draw_text(dc, text, &measured,
                  DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
    }
    // A fault is reported if either dimension exceeds the room, with the needed and available
    // sizes in the message.
    if (measured.right - measured.left > room_x || measured.bottom - measured.top > room_y) {
        fault += "needs " + std::to_string(measured.right - measured.left) + "x" +
                 std::to_string(measured.bottom - measured.top) + ", has " + std::to_string(room_x) + "x" +
                 std::to_string(room_y);
    }
    // The old object is selected back before the DC is deleted, so the control's font is not left
    // selected in a DC that is being deleted.
    select_object(dc, old);
    delete_dc(dc);
    return fault;
}

// Checks the caption and every visible static and button of a dialog.
void expect_readable(HWND dlg, const std::string& what) {
    // An ASSERT here returns from this function only; the calling test goes on.
    ASSERT_NE(dlg, 0u) << what;
    HDC dc = create_compatible_dc(0);
    // The caption is checked in the dialog's font for missing glyphs only, not for fit.
    const HGDIOBJ old = select_object(dc, static_cast<HGDIOBJ>(send_message(dlg, WM_GETFONT, 0, 0)));
    EXPECT_EQ(count_missing_glyphs(dc, window_text_of(dlg)), 0) << what << " caption: " << window_text_of(dlg);
    select_object(dc, old);
    delete_dc(dc);
    int checked = 0;
    for (HWND child = get_window(dlg, GW_CHILD); child != 0; child = get_window(child, GW_HWNDNEXT)) {
        const std::string text = window_text_of(child);
        const std::string cls = class_of(child);
        // Hidden or empty children are skipped, so only text a person would see is judged.
        if (!is_window_visible(child) || text.empty()) continue;
        // Only Static and Button classes are measured; edits, trees and other controls are
        // skipped.
        if (cls != "Static" && cls != "Button") continue;
        ++checked;
        EXPECT_EQ(fault_of(child, text, cls == "Button"), "")
            << what << ", control " << get_dlg_ctrl_id(child) << ": \"" << text << "\"";
    }
    // Keeps a dialog from passing with nothing checked, for example when every child was hidden or
    // empty.
    EXPECT_GT(checked, 0) << what;
}

class DiskletRenderingTest : public ::testing::Test {
protected:
    // Disklet.rc beside the program is loaded as a module; if loading fails it is reported, and
    // module_ stays 0.
    DiskletRenderingTest() {
        init_common_controls();
        const fs::path script = fs::path(TWP_DISKLET_PROGRAM).parent_path() / "Disklet.rc";
        auto loaded = load_library(script.string());
        EXPECT_TRUE(loaded.ok()) << script;
        if (loaded) module_ = *loaded;
    }
    ~DiskletRenderingTest() override {
        if (module_) (void)free_library(module_);
    }

    // The dialog is shown after creation because expect_readable skips children that are not
    // visible.
    HWND make(int id) {
        HWND dlg = create_dialog_param(module_, ResourceName(id), 0, quiet_proc, 0);
        if (dlg) show_window(dlg, SW_SHOW);
        return dlg;
    }

    twtest::TempMachineRoot root_;
    Handle module_ = 0;
};

TEST_F(DiskletRenderingTest, EveryLanguageRowFitsEveryWindowWithoutMissingGlyphs) {
    StartupInfo startup;
    startup.version = "Version 1.00";
    startup.date = "2001/04/01";
    startup.time = "12:00";
    for (const LanguageRow& row : language_rows()) {
        SCOPED_TRACE(row.name);
        StartupInfo chosen;
        chosen.lang = row.lang;
        // Each row is chosen by its language number with code page 1252.
        const InstallerTexts texts = choose_texts(chosen, 1252);

        HWND main = make(IDD_MAIN);
        show_main_texts(main, startup, texts);
        expect_readable(main, "main, installing");
        // A destination is filled in before show_start_hint, and the following check expects the
        // hint to read the start-data-copy text.
        set_dlg_item_text(main, IDC_DEST, "C:\\Drivers");
        show_start_hint(main, texts);
        EXPECT_EQ(window_text_of(get_dlg_item(main, IDC_START_HINT)), texts.text[kTextStartDataCopy]);
        expect_readable(main, "main, copying");
        destroy_window(main);

        HWND progress = make(IDD_PROGRESS);
        show_progress_texts(progress, startup.title, texts);
        show_progress_figures(progress, texts, 3, 3);
        expect_readable(progress, "progress");
        destroy_window(progress);

        // Formatted texts are filled with a disk number and an error code, so the finished
        // sentence is measured rather than its template.
        const std::vector<std::pair<const char*, std::string>> questions = {
            {"create", texts.text[kTextCreateDirectory]},
            {"insert", fill_format(texts.text[kTextInsertDisk], {3L})},
            {"cancel job", texts.text[kTextCancelJob]},
            {"error", fill_format(texts.text[kTextError], {805L})},
            {"complete", texts.text[kTextComplete]},
            {"cancelled", texts.text[kTextCancelled]},
        };
        // Each question gets a fresh dialog, so texts from an earlier question cannot affect the
        // next measurement.
        for (const auto& [what, question] : questions) {
            HWND dlg = make(IDD_QUESTION);
            show_question(dlg, startup.title, texts, question, QuestionButtons::OkCancel);
            expect_readable(dlg, what);
            destroy_window(dlg);
        }

        HWND overwrite = make(IDD_OVERWRITE);
        show_overwrite(overwrite, texts, "driver\\inf\\model.inf");
        expect_readable(overwrite, "overwrite");
        destroy_window(overwrite);

        HWND folder = make(IDD_FOLDER);
        show_folder_texts(folder, startup.title, texts);
        // A path is set so the path control has text to measure, since empty texts are skipped.
        set_dlg_item_text(folder, IDC_FOLDER_PATH, "C:\\Drivers\\New");
        expect_readable(folder, "folder chooser");
        destroy_window(folder);
    }
}

// The measure itself: a text too wide for its control and one with a
// character no face has are both found.
TEST_F(DiskletRenderingTest, TheCheckFindsACutTextAndAMissingGlyph) {
    HWND dlg = make(IDD_QUESTION);
    // Too long for the button, so a size fault is expected.
    set_dlg_item_text(dlg, IDOK, "A button text far too long for it");
    // The Cancel button gets a text for which a missing-glyph fault is expected.
    set_dlg_item_text(dlg, IDCANCEL, "\xF3\xB0\x80\x80");
    EXPECT_NE(fault_of(get_dlg_item(dlg, IDOK), window_text_of(get_dlg_item(dlg, IDOK)), true), "");
    EXPECT_NE(fault_of(get_dlg_item(dlg, IDCANCEL), window_text_of(get_dlg_item(dlg, IDCANCEL)), true), "");
    // A single 400-character word cannot wrap, so it exceeds the static in width or height.
    set_dlg_item_text(dlg, IDC_QUESTION_TEXT, std::string(400, 'W').c_str());
    EXPECT_NE(fault_of(get_dlg_item(dlg, IDC_QUESTION_TEXT), std::string(400, 'W'), false), "");
    destroy_window(dlg);
}

TEST(DiskletLanguageTest, JapaneseCompleteIsConvertedFromShiftJis) {
    StartupInfo japanese;
    // The language is chosen with code page 1252, yet the expected result is UTF-8 text, while the
    // OK label stays plain ASCII.
    japanese.lang = 17;
    const InstallerTexts texts = choose_texts(japanese, 1252);
    EXPECT_EQ(texts.text[kTextComplete], "\xE5\xAE\x8C\xE4\xBA\x86");  // U+5B8C U+4E86
    EXPECT_EQ(texts.text[kTextOk], "OK");
}

}  // namespace
