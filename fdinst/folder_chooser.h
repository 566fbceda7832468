// The Select button's folder chooser: a tree view over the computer's drives.
//
// The drives are the machine's drive letters ("A:\", "C:\", ...); a drive or
// folder shows its subfolders when it is chosen or expanded, read from the
// disk at that moment (so a floppy swapped in A: shows its own folders once
// A: is chosen again after collapsing it). Choosing an item also shows its
// path above the tree. OK gives the chosen folder as a Windows path ("C:\",
// "C:\Drivers\New"); Cancel, or OK with nothing chosen, gives nothing.
//
// The dialog is IDD_FOLDER of the program's resource script (Disklet.rc);
// its texts are slots 15 ("Directory:"), 0 and 1. Runs on the dialog's thread
// and returns when the person has answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fdinst/languages.h"
#include "platform/base/handle_table.h"
#include "platform/base/win_types.h"

namespace fdinst {

// `start`: a folder to show chosen when the chooser opens (each of its parts
// found in the tree in turn); empty or not found leaves the drives closed.
std::optional<std::string> choose_folder(platform::Handle module, platform::HWND owner, const std::string& title,
                                         const InstallerTexts& texts, std::string_view start);

// The chooser's texts, for a window made from IDD_FOLDER.
void show_folder_texts(platform::HWND dlg, const std::string& title, const InstallerTexts& texts);

}  // namespace fdinst
