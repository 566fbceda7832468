/*
 * Maps a provider's result code to the API's code through a fixed 15-entry table indexed by the
 * negated code.
 */
#include "contract/result_codes.h"

namespace contract {

namespace {
// Index: -provider_code - 1, for provider codes -1 to -15.
constexpr int kTable[15] = {
    TW_NOT_FOUND,         // -1  kProviderFailed
    TW_PROVIDER_MINUS2,   // -2  kProviderNotOffered
    TW_BAD_CHANNEL,       // -3  kProviderBadChannel
    TW_NOT_FOUND,         // -4  kProviderInvalidAddress
    TW_BUFFER_TOO_SMALL,  // -5  kProviderBufferTooSmall
    TW_PENDING_READ,      // -6  kProviderStopping
    TW_NULL_ARGUMENT,     // -7  kProviderNullArgument
    TW_PROVIDER_MINUS8,   // -8
    TW_PROVIDER_MINUS8,   // -9
    TW_TIMEOUT,           // -10
    TW_NOT_INITIALISED,   // -11 kProviderNotAvailable
    TW_PROVIDER_MINUS12,  // -12
    TW_NOT_FOUND,         // -13
    TW_NOT_FOUND,         // -14
    TW_PROVIDER_REFUSED,  // -15 kProviderRefused
};
}  // namespace

int translate_provider_code(int provider_code) {
    // Only -1 down to -15 are looked up. -5 gives index 4, which is TW_BUFFER_TOO_SMALL (-4).
    // Zero, positive counts and -16 pass through unchanged.
    if (provider_code <= kProviderFailed && provider_code >= kProviderRefused) return kTable[-provider_code - 1];
    return provider_code;
}

}  // namespace contract
