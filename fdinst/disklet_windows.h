// What each of Disklet's windows says, in the chosen language.
//
// The program's dialog procedures call these when a window opens and when
// its figures change; the rendering tests call the same ones on windows made
// from Disklet.rc, so what they check is what a person sees. Texts are UTF-8
// (languages.h); the information file's values were converted by the
// machine's ANSI code page before they get here.
//
// Called on the thread that owns the window.
#pragma once

#include <string>
#include <string_view>

#include "fdinst/info_file.h"
#include "fdinst/languages.h"
#include "platform/base/win_types.h"

namespace fdinst {

// The main dialog: title, version, date and time, the destination's label,
// Select, Start and Cancel, and the line above Start (show_start_hint).
void show_main_texts(platform::HWND dlg, const StartupInfo& startup, const InstallerTexts& texts);

// The line above Start says what Start will do: install (slot 8) while the
// destination is empty, so the set goes to a temporary folder and its set-up
// program runs; copy the data (slot 9) once a folder is given.
void show_start_hint(platform::HWND dlg, const InstallerTexts& texts);

// The progress window's title and STOP; show_progress_figures its text of
// slot 13 with the disk count and the current disk (current first for French).
void show_progress_texts(platform::HWND dlg, const std::string& title, const InstallerTexts& texts);
void show_progress_figures(platform::HWND dlg, const InstallerTexts& texts, long disk_count, long current_disk);

// A question with OK and Cancel, or OK alone.
enum class QuestionButtons { OkCancel, OkOnly };
void show_question(platform::HWND dlg, const std::string& title, const InstallerTexts& texts,
                   const std::string& question, QuestionButtons buttons);

// The four-button overwrite question about `file` (a name from the cabinet).
void show_overwrite(platform::HWND dlg, const InstallerTexts& texts, std::string_view file);

}  // namespace fdinst
