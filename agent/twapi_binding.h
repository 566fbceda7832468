// The agent's own TWAPI2, which executes the requests other computers send:
// loaded by the path in "SS_TWAPIDLLPath" and bound by name once, at agent
// start, with the family's one binding (contract/api_binding.h). The share
// provider refuses to load inside the agent (the agent wrote its "ProcessID"
// first), so this TWAPI2 reaches the computer's own printers only and
// requests never loop between computers.
#pragma once

#include <memory>
#include <string>

#include "agent/agent_trace.h"
#include "contract/api_binding.h"
#include "platform/base/handle_table.h"

namespace agent {

class TwapiBinding {
public:
    // Null when the library cannot be loaded, one of the eight functions the
    // executor needs is missing, or TWInitialize does not return 0.
    // TWGetStatus may be missing (null).
    static std::unique_ptr<TwapiBinding> bind(const std::string& path, AgentTrace trace);
    // TWRelease, then the library is unloaded.
    ~TwapiBinding();
    TwapiBinding(const TwapiBinding&) = delete;
    TwapiBinding& operator=(const TwapiBinding&) = delete;

    contract::ApiBinding api{};

private:
    TwapiBinding() = default;
    platform::Handle module_ = platform::kNullHandle;
    bool initialised_ = false;
};

// A TWAPI2 result as the provider code that travels back to the asking
// computer, whose own TWAPI2 turns it into an API code again.
int to_provider_code(int api_result);

}  // namespace agent
