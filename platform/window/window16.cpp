/*
 * Turns a 16-bit window handle back into the full handle by reading the window-table slot in its
 * low bits and checking that the live window's low word matches.
 */
#include "platform/window/window16.h"

#include "platform/base/win_error.h"
#include "platform/window/window_table.h"

namespace platform {

HWND wow_handle32(HWND16 hwnd16) {
    HWND hwnd = detail::table_handle_in_slot(hwnd16 & detail::kWindowSlotMask);
    if (hwnd == 0 || wow_handle16(hwnd) != hwnd16) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return hwnd;
}

}  // namespace platform
