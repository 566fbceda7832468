/*
 * Binds by name the eleven TWAPI2 exports a 16-bit client can reach into one TwapiBinding, or
 * fails with the error of the first one that cannot be found.
 */
#include "host16/twapi_binding.h"

#include "platform/modules/library.h"

namespace host16 {
namespace {

// Looks `name` up as a pointer of type F and writes the slot only on success, so a failed slot
// keeps the null it started with.
template <class F>
platform::Status bind(platform::Handle module, const char* name, F*& slot) {
    auto address = platform::get_proc_as<F>(module, name);
    if (!address) return address.error();
    slot = address.value();
    return {};
}

}  // namespace

platform::Result<TwapiBinding> bind_twapi(platform::Handle module) {
    TwapiBinding b{};
    // Building the list runs every lookup before the loop starts; the loop then returns the error
    // of the first failure in list order.
    for (platform::Status s : {bind(module, "TWInitialize", b.TWInitialize), bind(module, "TWRelease", b.TWRelease),
                               bind(module, "TWGetDeviceID", b.TWGetDeviceID),
                               bind(module, "TWGetAvailableChannel", b.TWGetAvailableChannel),
                               bind(module, "TWOpenChannel", b.TWOpenChannel),
                               bind(module, "TWCloseChannel", b.TWCloseChannel), bind(module, "TWSend", b.TWSend),
                               bind(module, "TWReceive", b.TWReceive), bind(module, "TWGetStatus", b.TWGetStatus),
                               bind(module, "TWSetOption", b.TWSetOption), bind(module, "TWGetOption", b.TWGetOption)})
        if (!s) return s.error();
    return b;
}

}  // namespace host16
