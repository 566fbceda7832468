/*
 * Binds the library family's exports from a loaded module into an ApiBinding table by name. The
 * requested Exports set decides, for each export, whether its absence is an error. Lookups run in
 * a fixed order and stop at the first required miss, whose error is returned. An optional miss
 * leaves its entry null.
 */
#include "contract/api_binding.h"

#include <optional>
#include <type_traits>

namespace contract {

platform::Result<ApiBinding> bind_api(platform::Handle module, Exports exports) {
    ApiBinding api{};
    std::optional<platform::Error> missing;
    const bool eight = true;  // the executor's eight are required by every set
    // Every set but RemoteExecution needs TWGetStatus, TWSetOption and TWGetOption.
    const bool host = exports != Exports::RemoteExecution;
    const bool twelve = exports == Exports::All || exports == Exports::WithoutGetLocal;
    // After a required export is missing, later lookups are skipped, so the error kept is the
    // first one in binding order.
    auto bind = [&](const char* name, auto& entry, bool required) {
        if (missing) return;
        using Function = std::remove_pointer_t<std::remove_reference_t<decltype(entry)>>;
        // The function-pointer type comes from the field itself, so each lookup is typed without
        // repeating its signature.
        auto found = platform::get_proc_as<Function>(module, name);
        if (found) entry = *found;
        else if (required) missing = found.error();
    };
    bind("TWInitialize", api.TWInitialize, eight);
    bind("TWRelease", api.TWRelease, eight);
    bind("TWGetDeviceID", api.TWGetDeviceID, eight);
    bind("TWGetAvailableChannel", api.TWGetAvailableChannel, eight);
    bind("TWOpenChannel", api.TWOpenChannel, eight);
    bind("TWCloseChannel", api.TWCloseChannel, eight);
    bind("TWSend", api.TWSend, eight);
    bind("TWReceive", api.TWReceive, eight);
    bind("TWReceiveCancel", api.TWReceiveCancel, twelve);
    bind("TWGetStatus", api.TWGetStatus, host);
    bind("TWSetOption", api.TWSetOption, host);
    bind("TWGetOption", api.TWGetOption, host);
    // The older library's TWGetLocal, if it had one, must not be called.
    if (exports != Exports::WithoutGetLocal) bind("TWGetLocal", api.TWGetLocal, exports == Exports::All);
    // A missing optional export never sets `missing`, so only a required one can fail the binding.
    if (missing) return *std::move(missing);
    return api;
}

}  // namespace contract
