#include "agent/twapi_binding.h"

#include "platform/modules/library.h"

namespace agent {

std::unique_ptr<TwapiBinding> TwapiBinding::bind(const std::string& path, AgentTrace trace) {
    if (path.empty()) return nullptr;
    auto module = platform::load_library(path);
    if (!module) {
        trace.message_text("TWAPIBind: LoadLibrary Err.", "Path", path);
        return nullptr;
    }
    std::unique_ptr<TwapiBinding> b(new TwapiBinding);
    b->module_ = *module;
    auto find = [&](auto& slot, const char* name) {
        auto p = platform::get_proc_address(*module, name);
        slot = p ? reinterpret_cast<std::remove_reference_t<decltype(slot)>>(*p) : nullptr;
        return slot != nullptr;
    };
    bool all = find(b->TWInitialize, "TWInitialize");
    all = find(b->TWRelease, "TWRelease") && all;
    all = find(b->TWGetDeviceID, "TWGetDeviceID") && all;
    all = find(b->TWGetAvailableChannel, "TWGetAvailableChannel") && all;
    all = find(b->TWOpenChannel, "TWOpenChannel") && all;
    all = find(b->TWCloseChannel, "TWCloseChannel") && all;
    all = find(b->TWSend, "TWSend") && all;
    all = find(b->TWReceive, "TWReceive") && all;
    find(b->TWGetStatus, "TWGetStatus");
    if (!all || b->TWInitialize() != 0) {
        trace.message("TWAPIBind: Function Err.");
        b->TWRelease = nullptr;  // nothing to balance
        return nullptr;
    }
    return b;
}

TwapiBinding::~TwapiBinding() {
    if (TWRelease) TWRelease();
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
    default: return -1;
    }
}

}  // namespace agent
