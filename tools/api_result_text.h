// TWAPI2's result codes as the tools say them to people: "-13: not
// initialised, or no route reached the printer". One table, so that twclient,
// the CUPS backend and the exporter name a failure alike.
#pragma once

#include <string>

#include "contract/result_codes.h"

namespace twtools {

// The code and what it means; nullptr for a code the API does not give.
inline const char* api_result_text(int code) {
    using namespace contract;
    switch (code) {
    case TW_PROVIDER_MINUS2: return "-3: the provider failed the request";
    case TW_BUFFER_TOO_SMALL: return "-4: the buffer was too small";
    case TW_NOT_FOUND: return "-5: the printer or port is not known to any route";
    case TW_BAD_CHANNEL: return "-6: the printer has no such channel";
    case TW_INVALID_HANDLE: return "-7: not a valid channel handle";
    case TW_TIMEOUT: return "-9: no reply in time (or the wait was cancelled)";
    case TW_PENDING_READ: return "-10: no data yet; a window message will announce it";
    case TW_CANCEL_REFUSED: return "-11: cancel refused, or the older two-way library failed";
    case TW_NOT_INITIALISED: return "-13: not initialised, or no route reached the printer";
    case TW_BAD_OPTION: return "-14: unknown option";
    case TW_NULL_ARGUMENT: return "-15: a required argument was missing";
    case TW_PROVIDER_MINUS8: return "-16: the provider could not reach the printer";
    case TW_PROVIDER_MINUS12: return "-17: the provider reported an error (-12)";
    case TW_PROVIDER_REFUSED: return "-18: the provider reported an error (-15)";
    default: return nullptr;
    }
}

// The same for any code: an unknown one reads "result N".
inline std::string api_result_words(int code) {
    const char* text = api_result_text(code);
    return text ? text : "result " + std::to_string(code);
}

}  // namespace twtools
