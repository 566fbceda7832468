// The service program the service tests install. Its ImagePath names a
// behaviour as the first argument:
//   normal    start-pending, then running accepting stop; stop goes
//             stop-pending, then the service main reports stopped
//   busy      like normal, but the service main never looks at the stop: the
//             handler itself reports stopped while the main still sleeps
//   nostop    running, accepting no control
//   ignore    running, accepting stop, and the handler does nothing with it
//   pending   stays start-pending, accepting nothing
//   sleep     never connects (sleeps until it is ended)
// A start argument "exit=N" makes the stop report the service-specific exit
// code N. Whatever it prints goes to the service's output file: its
// arguments, whether the handler ran on the dispatcher's thread, and, when
// the dispatcher fails, "dispatcher failed: <code> <text>" (then the exit
// code is 1).
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/system/event_log.h"
#include "platform/system/service_dispatcher.h"

namespace {

using namespace platform;

std::string mode;
std::atomic<std::uint32_t> exit_code{0};
std::atomic<std::uint32_t> dispatcher_thread{0};
ServiceStatusHandle status_handle = 0;
Handle stop_event = kNullHandle;
std::atomic<std::uint32_t> state{SERVICE_START_PENDING};
std::atomic<std::uint32_t> check_point{1};

void report(std::uint32_t new_state, std::uint32_t accepted, std::uint32_t wait_hint = 3000) {
    state = new_state;
    ServiceStatus s;
    s.current_state = new_state;
    s.controls_accepted = accepted;
    s.wait_hint = wait_hint;
    bool settled = new_state == SERVICE_RUNNING || new_state == SERVICE_STOPPED;
    s.check_point = settled ? 0 : check_point++;
    if (new_state == SERVICE_STOPPED && exit_code != 0) {
        s.win32_exit_code = ERROR_SERVICE_SPECIFIC_ERROR;
        s.service_specific_exit_code = exit_code;
    }
    if (!set_service_status(status_handle, s)) std::printf("set_service_status failed: %u\n", last_error());
}

void handler(std::uint32_t control) {
    std::printf("control %u on the dispatcher thread: %s\n", control,
                current_thread_id() == dispatcher_thread ? "yes" : "no");
    std::fflush(stdout);
    if (control != SERVICE_CONTROL_STOP || mode == "ignore") {
        report(state, state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0);
        return;
    }
    if (mode == "busy") {
        report(SERVICE_STOPPED, 0);
        return;
    }
    report(SERVICE_STOP_PENDING, 0);
    set_event(stop_event);
}

void service_main(std::uint32_t argc, char** argv) {
    std::string line = "argv:";
    for (std::uint32_t i = 0; i < argc; ++i) {
        line += ' ';
        line += argv[i];
        if (std::strncmp(argv[i], "exit=", 5) == 0) exit_code = static_cast<std::uint32_t>(std::atoi(argv[i] + 5));
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    auto registered = register_service_ctrl_handler("ignored for own-process services", handler);
    if (!registered) return;
    status_handle = *registered;
    report(SERVICE_START_PENDING, 0);
    if (mode == "pending") return;
    std::uint32_t accepted = mode == "nostop" ? 0 : SERVICE_ACCEPT_STOP;
    report(SERVICE_RUNNING, accepted);
    if (auto source = register_event_source(nullptr, argv[0])) {
        const std::string strings[] = {"running", mode};
        (void)report_event(*source, EVENTLOG_INFORMATION_TYPE, 0, 1, strings);
        (void)deregister_event_source(*source);
    }
    if (mode == "busy") {
        sleep_ms(kInfinite);
        return;
    }
    wait_for_single_object(stop_event, kInfinite);
    report(SERVICE_STOPPED, 0);
}

}  // namespace

int main(int argc, char** argv) {
    mode = argc > 1 ? argv[1] : "normal";
    if (mode == "sleep") {
        sleep_ms(kInfinite);
        return 0;
    }
    stop_event = create_event({}, EventReset::Manual, false);
    dispatcher_thread = current_thread_id();
    const ServiceTableEntry table[] = {{"TestService", service_main}};
    if (!start_service_ctrl_dispatcher(table)) {
        std::printf("dispatcher failed: %u %s\n", last_error(), std::string(error_message(last_error())).c_str());
        return 1;
    }
    std::printf("dispatcher returned\n");
    return 0;
}
