// The installer's 21 texts and the built-in table of eight languages.
//
// A row is ANSI text as the installer keeps it: Japanese in Shift-JIS (code
// page 932), the others in Windows-1252. The windowing layer takes UTF-8, so a
// row is converted by its own code page when the texts are chosen; texts from
// the information file are converted by the machine's ANSI code page.
// "LANG=" values are Windows primary language ids; an unknown one keeps English.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "fdinst/info_file.h"

namespace fdinst {

inline constexpr int kTextSlots = 21;

// The slots, by what they say in English.
enum TextSlot : int {
    kTextOk = 0,
    kTextCancel = 1,
    kTextSelect = 2,
    kTextStart = 3,
    kTextStop = 4,
    kTextYes = 5,
    kTextAllYes = 6,
    kTextNo = 7,
    kTextStartInstallation = 8,
    kTextStartDataCopy = 9,
    kTextDestination = 10,
    kTextCreateDirectory = 11,
    kTextInsertDisk = 12,      // one number: the disk
    kTextProgress = 13,        // two numbers: disk count and current disk
    kTextCancelJob = 14,
    kTextDirectory = 15,
    kTextError = 16,           // one number: the result code
    kTextComplete = 17,
    kTextCancelled = 18,
    kTextOverwrite = 19,
    kTextOverwriteQuestion = 20,  // one text: the file name
};

inline constexpr int kLangFromFile = 0;
inline constexpr int kLangEnglish = 9;
inline constexpr int kLangFrench = 12;

struct LanguageRow {
    int lang;
    unsigned code_page;
    const char* name;  // for people: tests and tools
    std::array<const char*, kTextSlots> texts;
};

// The eight built-in rows, English first.
const std::array<LanguageRow, 8>& language_rows();

// The row for a "LANG=" value; English for any value without one (0 included).
const LanguageRow& language_row(int lang);

// The texts the installer shows, in UTF-8.
struct InstallerTexts {
    std::array<std::string, kTextSlots> text;
    // The progress text takes the current disk first (the French row).
    bool progress_current_first = false;
};

// English, then the row "LANG=" names, or for LANG=0 the [LANGUAGE_INFO] texts
// of the information file over English (converted from `ansi_code_page`).
InstallerTexts choose_texts(const StartupInfo& info, unsigned ansi_code_page);

// ANSI text of a code page (1252 or 932, or any iconv knows as CP<n>) as UTF-8.
// A byte that cannot be converted becomes U+FFFD.
std::string ansi_to_utf8(std::string_view text, unsigned code_page);

}  // namespace fdinst
