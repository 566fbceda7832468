// The provider record and the provider entry points: the one definition that
// TWAPI2 and every provider library (share provider, local-port provider, test
// providers) compile against.
//
// A provider library exports TWPGetProviderInfo (and, for the local-port
// provider, optionally TWPGetLocal), both with C linkage. TWPGetProviderInfo
// hands back the address of the provider's record; TWAPI2 copies the record
// once and from then on calls the six entry points through its copy.
//
// The record is documented as 36 bytes: nine 32-bit words on a 32-bit
// machine. Here the entry points are native pointers, so the record is
// 12 + 6 * sizeof(void*) bytes; the field order is the documented one and
// whoever copies the record copies sizeof(ProviderRecord).
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/channel_info.h"
#include "contract/result_codes.h"

extern "C" {

// Slot 0. Finds the printer named by `address`; writes its connection into
// `connection` (at most kConnectionSize bytes: the local-port provider writes
// a zero-terminated string, the share provider a 32-bit value) and its
// channel table into `channels` (kChannelTableSize bytes, written with
// encode_channel_table). Returns the channel count, kProviderInvalidAddress or
// kProviderFailed when the address is not one of this provider's printers
// (TWAPI2 tries its next route), kProviderRefused when it is refused.
// May block until the printer answers. Called from any caller thread.
typedef int (*TWPGetConnectInfoFn)(const char* address, void* connection, void* channels);

// Slot 1. Asks for the printer's device ID. Returns 0 or more when accepted;
// the reply comes later through TWPReceive under `request_id`. Must not block
// on the printer. Called from any caller thread.
typedef int (*TWPDeviceIDRequestFn)(int request_id, const void* connection);

// Slot 2. Sends `length` bytes on `channel`. A non-negative result (the share
// provider returns the length) goes to the application as it is; the printer's
// answer comes later through TWPReceive under `request_id`.
typedef int (*TWPSendFn)(int request_id, const void* connection, int channel, const void* data, int length);

// Slot 3. Asks for the printer's status on `channel`; as slot 1.
typedef int (*TWPStatusRequestFn)(int request_id, const void* connection, int channel);

// Slot 4. Called in a loop by TWAPI2's receive thread for this provider, and
// only there. Blocks until a reply is available, then writes its request id,
// copies its bytes into `buffer`, writes their number into *size and returns
// the reply's result (its length, or the request's negative result). -7 means
// "nothing received" and the thread simply calls again; -6 that the provider
// is stopping.
// A reply longer than *size (TWAPI2 starts with 2048 bytes): write the
// request id, set *size to the needed length and return -5 without giving the
// reply away. TWAPI2 then calls again at once with a buffer of that size, and
// the provider hands out the same reply whole (writing the id again is
// allowed, not required).
typedef int (*TWPReceiveFn)(int* request_id, void* buffer, int* size);

// Slot 5. Called once, from the thread that runs the last TWRelease, while
// TWPReceive may be blocked on the receive thread: it must make that call
// return (TWAPI2 waits for the receive thread without a limit) and end the
// provider's receiving. Returns 0.
typedef int (*TWPReceiveCancelFn)();

struct ProviderRecord {
    std::uint32_t number1;  // copied, read by nobody
    std::uint32_t number2;  // copied, read by nobody
    std::uint32_t number3;  // count of the entry points that follow (6)
    TWPGetConnectInfoFn TWPGetConnectInfo;
    TWPDeviceIDRequestFn TWPDeviceIDRequest;
    TWPSendFn TWPSend;
    TWPStatusRequestFn TWPStatusRequest;
    TWPReceiveFn TWPReceive;
    TWPReceiveCancelFn TWPReceiveCancel;
};

// The library export: stores the address of the provider's record through
// `record` and returns 0; any other result means "not available here", and
// TWAPI2 unloads the library again.
typedef int (*TWPGetProviderInfoFn)(ProviderRecord** record);

// Optional export of the local-port provider: 0 when `address`
// ("UFName:" + printer name) is one of its own printers.
typedef int (*TWPGetLocalFn)(const char* address);

}  // extern "C"

namespace contract {

// The connection buffer TWAPI2 hands to TWPGetConnectInfo; the channel
// buffer is kChannelTableSize bytes (channel_info.h).
inline constexpr std::size_t kConnectionSize = 260;
// What TWAPI2 offers TWPReceive first.
inline constexpr int kReceiveBufferSize = 2048;

// How a provider is registered, under HKEY_LOCAL_MACHINE. A value of the
// routing key whose name begins with "TWP" and whose string is a slot's word
// switches that slot on (no routing key: every slot is on); the slot's key
// holds the library's file in "Path".
inline constexpr const char* kRouterKey = "SOFTWARE\\KAVRO\\TWPrinter\\TWRequestRouter";
inline constexpr const char* kRouterValuePrefix = "TWP";
inline constexpr const char* kProviderPathValue = "Path";
inline constexpr const char* kLocalPortRouterWord = "LPT";  // slot 0
inline constexpr const char* kLocalPortProviderKey = "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\LPT";
inline constexpr const char* kShareRouterWord = "SHARE";  // slot 1
inline constexpr const char* kShareProviderKey = "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\SHARE2";

// The local-port provider is addressed with this prefix and the printer name.
inline constexpr const char* kLocalPortAddressPrefix = "UFName:";

}  // namespace contract
