#include "agent/agent.h"

#include <atomic>
#include <memory>

#include "agent/agent_trace.h"
#include "agent/network.h"
#include "agent/remote_execution.h"
#include "agent/settings.h"
#include "agent/share_client.h"
#include "common/debug_trace.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"

namespace agent {

namespace {

constexpr std::uint32_t kThreadStopWaitMs = 5000;
constexpr std::uint32_t kDispatchWakeMs = 1000;

// The agent object. Members are declared in the order they are built, so
// that they are destroyed in the reverse order; the run stops the threads
// explicitly first.
class Agent {
public:
    Agent()
        : settings_(read_agent_settings()),
          trace_file_(common::DebugTrace::from_registry(common::kAgentTrace)),
          trace_(trace_file_.get()) {
        for (const auto& why : settings_.fallbacks) trace_.message_text("AgentMain: Setting Err.", "Use", why);
        server_ = open_connection(Role::Server, settings_, trace_);
        stop_event_.reset(platform::create_event("", platform::EventReset::Manual, false));
        remote_ = std::make_unique<RemoteExecution>(settings_, *server_, trace_);
        write_process_id();
        remote_->start_binding();
        share_client_ = std::make_unique<ShareClient>(settings_, trace_);
    }

    ~Agent() {
        // The share client goes first, then the server connection, then
        // remote execution.
        share_client_.reset();
        server_.reset();
        remote_.reset();
        delete_process_id();
    }

    // Runs the server-side dispatcher until the stop event.
    bool start_dispatcher() {
        dispatcher_ = platform::UniqueHandle(platform::create_thread(
            [this] { return dispatch(); }, 0, platform::ThreadStart::Suspended, nullptr));
        if (!dispatcher_) return false;
        platform::resume_thread(dispatcher_.get());
        return true;
    }

    void stop() {
        share_client_->stop();
        platform::set_event(stop_event_.get());
        if (dispatcher_ &&
            platform::wait_for_single_object(dispatcher_.get(), kThreadStopWaitMs) == platform::WAIT_TIMEOUT) {
            trace_.message("AgentMain: dispatcher did not stop; abandoned.");
        }
        dispatcher_.reset();
    }

private:
    void write_process_id() {
        const std::uint32_t pid = platform::get_current_process_id();
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine, kAgentKey);
        if (key && key->key.set_dword("ProcessID", pid).ok()) {
            wrote_process_id_ = true;
            trace_.message("AgentMain::Herald2ProcessID set.", "ID", pid);
        } else {
            trace_.message("*** AgentMain::Herald2ProcessID set failed. ***");
        }
    }

    void delete_process_id() {
        if (!wrote_process_id_) return;
        if (auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey)) {
            (void)key->delete_value("ProcessID");
        }
    }

    // The server side: requests from other computers, their executor's
    // results and their replies' sends, until the stop event. The wait has a
    // bound so that requests whose result never comes are answered in time.
    std::uint32_t dispatch() {
        std::vector<platform::Handle> waits{stop_event_.get(), remote_->result_event()};
        if (server_->started()) {
            waits.push_back(server_->send_state_event());
            waits.push_back(server_->receive_event());
        }
        for (;;) {
            const std::uint32_t r = platform::wait_for_multiple_objects(waits, kDispatchWakeMs);
            if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_FAILED) return 0;
            remote_->serve();
        }
    }

    AgentSettings settings_;
    std::unique_ptr<common::DebugTrace> trace_file_;
    AgentTrace trace_;
    std::unique_ptr<PacketConnection> server_;
    platform::UniqueHandle stop_event_;
    std::unique_ptr<RemoteExecution> remote_;
    bool wrote_process_id_ = false;
    platform::UniqueHandle dispatcher_;
    std::unique_ptr<ShareClient> share_client_;
};

}  // namespace

std::uint32_t run_agent(RunMode mode, platform::Handle service_stop_event) {
    Agent agent;
    agent.start_dispatcher();
    if (mode == RunMode::Service) {
        platform::wait_for_single_object(service_stop_event, platform::kInfinite);
    } else {
        platform::MSG msg;
        while (platform::get_message(&msg, 0, 0, 0) > 0) platform::dispatch_message(&msg);
    }
    agent.stop();
    return 0;
}

}  // namespace agent
