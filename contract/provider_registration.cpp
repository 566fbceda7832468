/*
 * Registers a provider in two steps. First it makes sure some value of the routing key whose name
 * begins with TWP holds the given router word. Then it writes the library path under the
 * provider's own key. One scan of the routing key finds out whether a route already exists and
 * which value names are taken, so a new value gets the lowest free TWPn.
 */
#include "contract/provider_registration.h"

#include <string>
#include <vector>

#include "contract/provider.h"
#include "platform/base/text.h"
#include "platform/system/registry.h"

namespace contract {

using platform::RegKey;
using platform::RootKey;

platform::Status register_provider_route(std::string_view router_word, std::string_view provider_key,
                                         std::string_view library_path) {
    auto router = RegKey::create(RootKey::LocalMachine, kRouterKey);
    if (!router) return router.error();
    bool routed = false;
    std::vector<std::string> names;
    for (std::uint32_t i = 0;; ++i) {
        auto value = router->key.enum_value(i);
        // Enumeration stops at the first index that yields no value.
        if (!value) break;
        names.push_back(value->name);
        auto data = router->key.query_string(value->name);
        const std::string_view prefix = kRouterValuePrefix;
        // Both the name prefix and the data compare case-insensitively. A value whose string
        // cannot be read does not count as a route.
        if (platform::iequals(std::string_view(value->name).substr(0, prefix.size()), prefix) && data &&
            platform::iequals(*data, router_word))
            routed = true;
    }
    if (!routed) {
        std::string name;
        // Tries TWP1, TWP2 and so on against every name seen, not only names beginning with TWP.
        // With TWP1 and TWP3 present, the new value is TWP2.
        for (int n = 1; name.empty(); ++n) {
            std::string candidate = kRouterValuePrefix + std::to_string(n);
            bool taken = false;
            for (const auto& existing : names) taken = taken || platform::iequals(existing, candidate);
            if (!taken) name = candidate;
        }
        if (auto s = router->key.set_string(name, router_word); !s) return s;
    }
    // Written even when the route already existed, so registering again replaces Path.
    auto provider = RegKey::create(RootKey::LocalMachine, provider_key);
    if (!provider) return provider.error();
    return provider->key.set_string(kProviderPathValue, library_path);
}

}  // namespace contract
