// The agent as a Windows NT service: the service main that reports its way
// through start-pending and running to stopped, the control handler that
// turns the stop control into the agent's stop, and the event-log entry a
// failing service call leaves behind.
#pragma once

#include <cstdint>

namespace agent {

// Connects to the service control manager as the service "StatusAgent" and
// runs until the service stops. Returns the process's exit code: 1 when a
// service call failed (the service's own exit code, which the manager
// reports, is that call's last error), 0 otherwise.
std::uint32_t run_as_service();

}  // namespace agent
