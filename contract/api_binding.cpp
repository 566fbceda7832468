#include "contract/api_binding.h"

#include <optional>
#include <type_traits>

namespace contract {

platform::Result<ApiBinding> bind_api(platform::Handle module, Exports exports) {
    ApiBinding api{};
    std::optional<platform::Error> missing;
    auto bind = [&](const char* name, auto& entry) {
        if (missing) return;
        using Function = std::remove_pointer_t<std::remove_reference_t<decltype(entry)>>;
        auto found = platform::get_proc_as<Function>(module, name);
        if (found) entry = *found;
        else missing = found.error();
    };
    bind("TWInitialize", api.TWInitialize);
    bind("TWRelease", api.TWRelease);
    bind("TWGetDeviceID", api.TWGetDeviceID);
    bind("TWGetAvailableChannel", api.TWGetAvailableChannel);
    bind("TWOpenChannel", api.TWOpenChannel);
    bind("TWCloseChannel", api.TWCloseChannel);
    bind("TWSend", api.TWSend);
    bind("TWReceive", api.TWReceive);
    bind("TWReceiveCancel", api.TWReceiveCancel);
    bind("TWGetStatus", api.TWGetStatus);
    bind("TWSetOption", api.TWSetOption);
    bind("TWGetOption", api.TWGetOption);
    if (exports == Exports::All) bind("TWGetLocal", api.TWGetLocal);
    if (missing) return *std::move(missing);
    return api;
}

}  // namespace contract
