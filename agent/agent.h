// The status agent's object and its run: what Herald2 builds when it starts,
// the thread that serves its server connection, and the order in which it
// stops, whether it runs as a service or as a background process.
//
// The agent owns, in the order it builds them: the trace, the server
// connection, the stop event (manual reset), remote execution (its executor
// thread first; then, after the agent wrote its process id as "ProcessID" so
// that a share provider loaded inside it refuses to work, the TWAPI2 binding
// and its receive thread) and the server-side dispatcher thread. The share
// client (which serves this computer's share providers and owns the client
// connection) comes last. They stop in the reverse order, and "ProcessID" goes.
#pragma once

#include <cstdint>

#include "platform/base/handle_table.h"

namespace agent {

enum class RunMode { Service, Process };

// Builds the agent, serves until the service's stop event is set (service
// mode) or the calling thread's message loop gets WM_QUIT (process mode),
// then stops it. Returns the exit code.
std::uint32_t run_agent(RunMode mode, platform::Handle service_stop_event);

}  // namespace agent
