// The service shell keeps one status record: every report changes it under a
// lock and publishes it whole, so the handler (on the dispatcher's thread)
// and the service main (on its own thread) never publish half of a change.
#include "agent/service_shell.h"

#include <array>
#include <mutex>
#include <string>

#include "agent/agent.h"
#include "agent/shell_texts.h"
#include "platform/base/win_error.h"
#include "platform/kernel/event.h"
#include "platform/system/event_log.h"
#include "platform/system/service_dispatcher.h"

namespace agent {

namespace {

// Wait hint in milliseconds, sent with the pending states.
constexpr std::uint32_t kWaitHintMs = 3000;

// Guards the status record and the check point counter between the handler and the service main.
std::mutex status_lock;
platform::ServiceStatusHandle status_handle = 0;
platform::ServiceStatus status;
// Counts up across every pending report of the run. Settled states report 0 without advancing it.
std::uint32_t next_check_point = 1;
// The last error seen by the latest log_error call. It becomes the service's exit code at stop,
// and any nonzero value makes run_as_service return 1.
std::uint32_t kept_error = 0;
platform::Handle stop_event = platform::kNullHandle;

// An error event from "StatusAgent": "<source> error: <last error>" and the message.
void log_error(const char* message) {
    // Read before the event-log calls below, which could change the thread's last error.
    const std::uint32_t error = platform::last_error();
    kept_error = error;
    auto log = platform::register_event_source(nullptr, kEventSource);
    if (!log) return;
    const std::array<std::string, 2> strings = {
        std::string(kEventSource) + " error: " + std::to_string(error), message};
    (void)platform::report_event(*log, platform::EVENTLOG_ERROR_TYPE, 0, 0, strings);
    (void)platform::deregister_event_source(*log);
}

// Reports `state`; the caller holds status_lock.
void report_locked(std::uint32_t state, std::uint32_t exit_code, std::uint32_t wait_hint) {
    status.service_type = platform::SERVICE_WIN32_OWN_PROCESS;
    status.current_state = state;
    // No control is accepted while start is pending; every other state accepts stop.
    status.controls_accepted = state == platform::SERVICE_START_PENDING ? 0 : platform::SERVICE_ACCEPT_STOP;
    status.win32_exit_code = exit_code;
    status.wait_hint = wait_hint;
    const bool settled = state == platform::SERVICE_RUNNING || state == platform::SERVICE_STOPPED;
    // For example, start-pending takes check point 1, running reports 0, and a later stop-pending
    // takes 2.
    status.check_point = settled ? 0 : next_check_point++;
    if (!platform::set_service_status(status_handle, status)) log_error("SetServiceStatus");
}

void report(std::uint32_t state, std::uint32_t exit_code, std::uint32_t wait_hint) {
    std::lock_guard guard(status_lock);
    report_locked(state, exit_code, wait_hint);
}

void control_handler(std::uint32_t control) {
    std::lock_guard guard(status_lock);
    if (control == platform::SERVICE_CONTROL_STOP) {
        report_locked(platform::SERVICE_STOP_PENDING, 0, kWaitHintMs);
        platform::set_event(stop_event);
        return;
    }
    // Any other control re-reports the current status. Only a pending state's check point
    // advances.
    report_locked(status.current_state, status.win32_exit_code, status.wait_hint);
}

void service_main(std::uint32_t, char**) {
    auto handle = platform::register_service_ctrl_handler(kServiceName, control_handler);
    // Without a status handle nothing can be reported, so the service main returns at once.
    if (!handle) return;
    status_handle = *handle;
    report(platform::SERVICE_START_PENDING, 0, kWaitHintMs);
    // Running is reported before run_agent starts, so a stop control can arrive while it runs. The
    // handler then sets stop_event, which run_agent is given.
    report(platform::SERVICE_RUNNING, 0, kWaitHintMs);
    run_agent(RunMode::Service, stop_event);
    report(platform::SERVICE_STOPPED, kept_error, 0);
}

}  // namespace

std::uint32_t run_as_service() {
    // Manual reset keeps the stop signalled for every waiter. It is created before the dispatcher
    // starts so the handler can set it.
    stop_event = platform::create_event("", platform::EventReset::Manual, false);
    const platform::ServiceTableEntry table[] = {{kServiceName, service_main}};
    if (!platform::start_service_ctrl_dispatcher(table)) log_error("StartServiceCtrlDispatcher failed.");
    // The dispatcher call returns once the service has stopped or could not connect, so nothing
    // waits on the event by now.
    platform::close_handle(stop_event);
    return kept_error == 0 ? 0 : 1;
}

}  // namespace agent
