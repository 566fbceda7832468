// The agent as a background process (always on Windows 95/98; on the NT
// family when started with "-PtP" and no service runs it): it names its main
// thread in "MainThreadID", serves until that thread's message loop gets
// WM_QUIT (posted from any process of the computer), then empties
// "MainThreadID" and sets the event "Herald2QuitEvent_9x".
#pragma once

#include <cstdint>

namespace agent {

// Returns the exit code: 0 after a run; 1 when the agent's key could not be
// opened or "MainThreadID" not written, in which case it does not run.
std::uint32_t run_as_process();

}  // namespace agent
