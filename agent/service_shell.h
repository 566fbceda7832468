// The agent as a Windows NT service: the service main that reports its way
// through start-pending and running to stopped, the control handler that
// turns the stop control into the agent's stop, and the event-log entry a
// failing service call leaves behind.
#pragma once

#include <cstdint>

namespace agent {

// Connects to the service control manager as the service "StatusAgent" and
// runs until the service stops. Returns the exit code: the last error kept
// from a failed service call, 0 otherwise.
std::uint32_t run_as_service();

}  // namespace agent
