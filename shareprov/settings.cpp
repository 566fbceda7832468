/*
 * Builds the provider's Settings from two HKEY_LOCAL_MACHINE keys. Each value replaces its default
 * only when its key opens and the DWORD is there. The protocol set comes from
 * common::available_protocols and not from the registry.
 */
#include "shareprov/settings.h"

#include "common/protocol_set.h"
#include "platform/system/registry.h"

namespace shareprov {

Settings read_settings() {
    Settings settings;
    if (auto env = platform::RegKey::open(platform::RootKey::LocalMachine, kEnvKey)) {
        if (auto v = env->query_dword("SendRcvTimeOut")) settings.send_rcv_timeout_ms = *v;
        if (auto v = env->query_dword("TimeOutInterval")) settings.timeout_interval_ms = *v;
    }
    if (auto agent = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey)) {
        if (auto v = agent->query_dword("ProcessID")) settings.agent_process_id = *v;
    }
    settings.available_protocols = common::available_protocols();
    return settings;
}

}  // namespace shareprov
