// The 16-bit form of window handles: WOW32's WOWHandle16 and WOWHandle32 for
// windows (handle types 0 and 14), so a 16-bit client and a 32-bit host can
// name the same window.
//
// Scheme: a window's 16-bit handle is the low 16 bits of its handle. The low
// 12 bits of a window handle are its slot in the computer's window table
// (window_table.h), unique among live windows, so the 16-bit form is unique
// too, and never 0; the next 4 bits are the low bits of the slot's
// generation. Back to the full handle: the live window in that slot, when
// its low 16 bits are the 16-bit handle.
// Differs: Windows keeps the 16-bit handle and the full one equal in their
// low word as well, so code that truncates works there and here alike; a
// stale 16-bit handle can reach a newer window in the same slot (1 time in 16),
// as a reused 16-bit handle could on Windows.
// Works for the windows of every process of the computer. Thread-safe; takes
// the window table's lock briefly.
#pragma once

#include <cstdint>

#include "platform/base/win_types.h"

namespace platform {

using HWND16 = std::uint16_t;

constexpr HWND16 wow_handle16(HWND hwnd) { return static_cast<HWND16>(hwnd & 0xFFFF); }
// The live window whose 16-bit handle this is, or 0 (ERROR_INVALID_WINDOW_HANDLE).
HWND wow_handle32(HWND16 hwnd16);

}  // namespace platform
