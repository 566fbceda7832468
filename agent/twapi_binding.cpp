#include "agent/twapi_binding.h"

#include "platform/modules/library.h"

namespace agent {

// Loads a library, binds its functions and calls TWInitialize, owning the module and the
// initialisation so the destructor undoes exactly what succeeded; it also maps API results to
// provider codes.
std::unique_ptr<TwapiBinding> TwapiBinding::bind(const std::string& path, AgentTrace trace) {
    if (path.empty()) return nullptr;
    auto module = platform::load_library(path);
    if (!module) {
        trace.message_text("TWAPIBind: LoadLibrary Err.", "Path", path);
        return nullptr;
    }
    // The module is stored before binding, so any later null return destroys b and frees the
    // library without calling TWRelease.
    std::unique_ptr<TwapiBinding> b(new TwapiBinding);
    b->module_ = *module;
    auto api = contract::bind_api(*module, contract::Exports::RemoteExecution);
    if (!api || api->TWInitialize() != 0) {
        trace.message("TWAPIBind: Function Err.");
        return nullptr;
    }
    b->api = *api;
    b->initialised_ = true;
    return b;
}

TwapiBinding::~TwapiBinding() {
    if (initialised_) api.TWRelease();
    if (module_) (void)platform::free_library(module_);
}

int to_provider_code(int api_result) {
    switch (api_result) {
    case 1: return 1;
    case -18: return -15;
    case -17: return -12;
    case -16: return -10;
    case -10: return -6;
    case -6: return -3;
    case -3: return -2;
    // Any unlisted result, zero included, becomes -1.
    default: return -1;
    }
}

}  // namespace agent
