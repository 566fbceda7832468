#include "agent/process_mode.h"

#include <cstdio>

#include "agent/agent.h"
#include "agent/settings.h"
#include "agent/shell_texts.h"
#include "platform/base/win_error.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"

namespace agent {

std::uint32_t run_as_process() {
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
    if (!key) return 1;
    // The queue must exist before the thread is named, or a WM_QUIT posted at
    // once would find no thread to take it.
    platform::ensure_message_queue();
    char id[16];
    std::snprintf(id, sizeof id, "%08x", platform::current_thread_id());
    if (!key->set_string("MainThreadID", id)) return 1;

    const std::uint32_t exit_code = run_agent(RunMode::Process, platform::kNullHandle);

    platform::UniqueHandle quit(platform::create_event(kQuitEvent9x, platform::EventReset::Auto, false));
    if (quit) platform::set_event(quit.get());
    (void)key->set_string("MainThreadID", "");
    return exit_code;
}

}  // namespace agent
