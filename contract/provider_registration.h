// Registering a provider library with TWAPI2 on this computer: the routing
// key gets a "TWPn" value with the slot's word (unless a value already routes
// to that word), and the provider's key gets the library in "Path", as the
// loader takes it (a Windows path, a module name, or a host path).
#pragma once

#include <string_view>

#include "platform/base/win_error.h"

namespace contract {

[[nodiscard]] platform::Status register_provider_route(std::string_view router_word, std::string_view provider_key,
                                                       std::string_view library_path);

}  // namespace contract
