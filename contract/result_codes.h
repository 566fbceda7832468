// Result codes on both sides of TWAPI2, each defined here once: the API's
// codes, which applications see, and the providers' codes, which provider
// entry points return; and the one fixed table that turns a provider's code
// into the API's.
//
// Both are signed 32-bit results: 0 is success, positive values are counts,
// handles and lengths, negative values are errors. The two negative ranges
// overlap in number but not in meaning (a provider's -5 is the API's -4), so
// a code is only ever read in the vocabulary of the call that returned it.
// The older two-way library answers in the API's codes itself.
#pragma once

namespace contract {

// The API's codes.
inline constexpr int TW_OK = 0;
inline constexpr int TW_PROVIDER_MINUS2 = -3;   // a provider's -2, passed on
inline constexpr int TW_BUFFER_TOO_SMALL = -4;  // *size holds the size needed; the reply is kept
inline constexpr int TW_NOT_FOUND = -5;         // no route knows the name; TWGetLocal: not a local-port printer
inline constexpr int TW_BAD_CHANNEL = -6;       // not one of the printer's channels
inline constexpr int TW_INVALID_HANDLE = -7;
inline constexpr int TW_TIMEOUT = -9;           // the wait's time passed, or the channel was cancelled
inline constexpr int TW_PENDING_READ = -10;     // no data yet; WM_TWAPI_READ will follow
inline constexpr int TW_CANCEL_REFUSED = -11;   // also the older library's "unavailable"
inline constexpr int TW_NOT_INITIALISED = -13;  // also: no route reached the printer, older library unavailable
inline constexpr int TW_BAD_OPTION = -14;
inline constexpr int TW_NULL_ARGUMENT = -15;
inline constexpr int TW_PROVIDER_MINUS8 = -16;   // a provider's -8 or -9, passed on
inline constexpr int TW_PROVIDER_MINUS12 = -17;  // a provider's -12, passed on
inline constexpr int TW_PROVIDER_REFUSED = -18;  // a provider's -15 (kProviderRefused), passed on

// The providers' codes this tree gives or reads. The others (-8 to -10,
// -12 to -14) only come relayed from a print server and are only translated.
inline constexpr int kProviderFailed = -1;          // the request failed (no answer, printer gone, ...)
inline constexpr int kProviderNotOffered = -2;      // the channel does not offer what was asked
inline constexpr int kProviderBadChannel = -3;      // not one of the printer's channels
inline constexpr int kProviderInvalidAddress = -4;  // not this provider's address or connection
inline constexpr int kProviderBufferTooSmall = -5;  // *size holds the size needed; the reply is kept
inline constexpr int kProviderStopping = -6;        // TWPReceiveCancel was called
inline constexpr int kProviderNullArgument = -7;    // a required pointer is null
inline constexpr int kProviderNothingReceived = -7; // from TWPReceive: nothing yet, call again
inline constexpr int kProviderNotAvailable = -11;   // from TWPGetProviderInfo: cannot work here
inline constexpr int kProviderRefused = -15;        // from TWPGetConnectInfo: the address is refused

// The API's code for a provider's result. Zero, positive results and codes
// outside -1 to -15 pass unchanged.
int translate_provider_code(int provider_code);

}  // namespace contract
