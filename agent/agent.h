// The status agent's object and its run: what Herald2 builds when it starts,
// the thread that serves its server connection, and the order in which it
// stops, whether it runs as a service or as a background process.
//
// The agent owns, in the order it builds them: the trace, the server
// connection, the stop event (manual reset) and the server-side dispatcher
// thread; it writes its process id as "ProcessID" so that a share provider
// loaded inside it refuses to work, and deletes it when it stops. Remote
// execution (the shared-printer cache, the pending requests, the executor and
// the TWAPI2 binding) is built between the server connection and the stop
// event, and the share client (which owns the client connection) last; both
// are stopped in the reverse order, the share client first.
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
