/*
 * Fills the installer's dialogs with their texts: each function sets one window's title and
 * control captions from the chosen language's slots and reads nothing but the window and texts it
 * is given. Slots that carry numbers or a file name go through fill_format. show_main_texts ends
 * with show_start_hint, which reads the destination field's current text, so its hint reflects
 * that field as of its last call.
 */
#include "fdinst/disklet_windows.h"

#include <vector>

#include "fdinst/disklet_ids.h"
#include "fdinst/text_format.h"
#include "platform/dialogs/dialog.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace fdinst {

using namespace platform;

namespace {

// The slot indexes `texts.text` directly, so it must be below kTextSlots; the pointer stays valid
// as long as `texts` and its string are unchanged.
const char* text(const InstallerTexts& texts, TextSlot slot) { return texts.text[slot].c_str(); }

}  // namespace

void show_main_texts(HWND dlg, const StartupInfo& startup, const InstallerTexts& texts) {
    set_window_text(dlg, startup.title.c_str());
    set_dlg_item_text(dlg, IDC_VERSION, startup.version.c_str());
    set_dlg_item_text(dlg, IDC_DATE, startup.date.c_str());
    set_dlg_item_text(dlg, IDC_TIME, startup.time.c_str());
    set_dlg_item_text(dlg, IDC_DEST_LABEL, text(texts, kTextDestination));
    set_dlg_item_text(dlg, IDC_SELECT, text(texts, kTextSelect));
    set_dlg_item_text(dlg, IDC_START, text(texts, kTextStart));
    set_dlg_item_text(dlg, IDCANCEL, text(texts, kTextCancel));
    show_start_hint(dlg, texts);
}

void show_start_hint(HWND dlg, const InstallerTexts& texts) {
    // Two bytes hold one character and its terminator, which is all the choice needs: "C:\Data"
    // reads as "C" and picks slot 9, while an empty field reads as "" and picks slot 8.
    char first[2] = {};
    get_dlg_item_text(dlg, IDC_DEST, first, sizeof first);
    set_dlg_item_text(dlg, IDC_START_HINT, text(texts, first[0] ? kTextStartDataCopy : kTextStartInstallation));
}

void show_progress_texts(HWND dlg, const std::string& title, const InstallerTexts& texts) {
    set_window_text(dlg, title.c_str());
    set_dlg_item_text(dlg, IDC_STOP, text(texts, kTextStop));
}

void show_progress_figures(HWND dlg, const InstallerTexts& texts, long disk_count, long current_disk) {
    // Slot 13 has two %d conversions filled in the given order. The French text reads "%d/%d", so
    // it gets the current disk first: disk 2 of 5 gives {2, 5} there and {5, 2} for the other
    // rows.
    const std::vector<FormatValue> values = texts.progress_current_first
                                                ? std::vector<FormatValue>{current_disk, disk_count}
                                                : std::vector<FormatValue>{disk_count, current_disk};
    set_dlg_item_text(dlg, IDC_PROGRESS_TEXT, fill_format(texts.text[kTextProgress], values).c_str());
}

void show_question(HWND dlg, const std::string& title, const InstallerTexts& texts, const std::string& question,
                   QuestionButtons buttons) {
    set_window_text(dlg, title.c_str());
    set_dlg_item_text(dlg, IDC_QUESTION_TEXT, question.c_str());
    set_dlg_item_text(dlg, IDOK, text(texts, kTextOk));
    set_dlg_item_text(dlg, IDCANCEL, text(texts, kTextCancel));
    // OkOnly hides Cancel after its text is set, so the control still exists; OkCancel leaves it
    // as the dialog resource made it.
    if (buttons == QuestionButtons::OkOnly) show_window(get_dlg_item(dlg, IDCANCEL), SW_HIDE);
}

void show_overwrite(HWND dlg, const InstallerTexts& texts, std::string_view file) {
    set_window_text(dlg, text(texts, kTextOverwrite));
    set_dlg_item_text(dlg, IDC_OVERWRITE_TEXT,
                      fill_format(texts.text[kTextOverwriteQuestion], {std::string(file)}).c_str());
    set_dlg_item_text(dlg, IDC_YES, text(texts, kTextYes));
    set_dlg_item_text(dlg, IDC_ALL_YES, text(texts, kTextAllYes));
    set_dlg_item_text(dlg, IDC_NO, text(texts, kTextNo));
    set_dlg_item_text(dlg, IDCANCEL, text(texts, kTextCancel));
}

}  // namespace fdinst
