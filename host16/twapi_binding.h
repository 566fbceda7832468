// The eleven TWAPI2 exports a 16-bit client can reach, bound by name from
// "TWAPI2.DLL" with the family's one binding (contract/api_binding.h).
// TWReceiveCancel and TWGetLocal are not offered to 16-bit clients, so a
// library without them still serves.
#pragma once

#include "contract/api_binding.h"

namespace host16 {

using TwapiBinding = contract::ApiBinding;

// Every one of the eleven, or the error of the first one missing.
[[nodiscard]] inline platform::Result<TwapiBinding> bind_twapi(platform::Handle module) {
    return contract::bind_api(module, contract::Exports::Host16Calls);
}

}  // namespace host16
