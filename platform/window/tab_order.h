// The order in which the dialog manager and the controls walk a parent's
// child windows: creation (and z-) order, tab stops and groups.
//
// Mirrors Windows: a group starts at a child with WS_GROUP and runs to the
// next one; only visible, enabled children take part; both walks wrap around.
// Here, below the dialogs, because an auto radio button walks its group too.
// Any thread; the results are a snapshot that may be stale by the time the
// caller uses them, as on Windows.
#pragma once

#include <vector>

#include "platform/base/win_types.h"

namespace platform {

// The child windows of `parent`, first created first; empty for a window
// that is not there.
std::vector<HWND> child_windows(HWND parent);

// The next (or previous) visible, enabled WS_TABSTOP item after `hctl`
// (0: from the start), wrapping; `hctl` itself when there is no other.
HWND get_next_dlg_tab_item(HWND hdlg, HWND hctl, bool previous);
// The next (or previous) visible, enabled item of `hctl`'s group (a group
// starts at a WS_GROUP item and runs to the next one), wrapping.
HWND get_next_dlg_group_item(HWND hdlg, HWND hctl, bool previous);

}  // namespace platform
