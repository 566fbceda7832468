// The options of a channel (TWSetOption / TWGetOption) and the two window
// messages that options 3 and 4 ask for.
//
// Each option is one 32-bit value of the channel; a new channel starts with
// the defaults below. An option number outside 1 to 4 is refused with
// TW_BAD_OPTION. Libraries of the family that keep options of their own (the
// older two-way library) use the same numbers with defaults of their own.
//
// The messages are posted, never sent: wParam 0, lParam the channel handle
// (the handle of the library that posts them).
#pragma once

#include <cstdint>

namespace contract {

inline constexpr int kOptionStoredValue1 = 1;   // kept and handed back; TWAPI2 reads nothing in it
inline constexpr int kOptionStoredValue2 = 2;   // as option 1
inline constexpr int kOptionReadWindow = 3;     // told WM_TWAPI_READ; 0 = TWReceive waits
inline constexpr int kOptionStatusWindow = 4;   // told WM_TWAPI_STATUS; 0 = TWGetStatus waits

inline constexpr int kStoredValue1Default = 2048;
inline constexpr int kStoredValue2Default = 1024;

inline constexpr bool is_channel_option(int option) {
    return option >= kOptionStoredValue1 && option <= kOptionStatusWindow;
}

inline constexpr std::uint32_t WM_TWAPI_READ = 1025;    // WM_USER + 1: reply data for TWReceive is ready
inline constexpr std::uint32_t WM_TWAPI_STATUS = 1026;  // WM_USER + 2: a status reply is ready

}  // namespace contract
