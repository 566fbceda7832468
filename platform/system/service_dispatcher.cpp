// The service process's side. The dispatcher proves itself to the status
// file with the start token from its environment, creates the run's two
// named events (a controller's "Control", its own "Reply") and sleeps on the
// control event and on a local "stopped" event. A control is the code and
// sequence number a controller left in the status file; the dispatcher runs
// the handler, then writes the sequence back as answered and sets "Reply".
// The process's dispatcher state is never freed, because a service main may
// still call set_service_status() while the process exits.
#include "platform/system/service_dispatcher.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/system/internal/service_record.h"
#include "platform/system/process.h"

namespace platform {

using namespace service_detail;

namespace {

Error fail(WinError code, std::string text) {
    Error error{code, std::move(text)};
    error.make_last();
    return error;
}

// One connected run of the dispatcher.
struct Run {
    std::string service_name;
    std::uint64_t token = 0;
    ServiceStatusHandle status_handle = 0;
    UniqueHandle stopped;  // local, manual reset
    std::atomic<ServiceHandlerFunction> handler{nullptr};
};

// The service main's arguments, kept while its thread may use them.
struct Arguments {
    std::vector<std::string> strings;
    std::vector<char*> pointers;
};

struct DispatcherState {
    std::mutex lock;
    std::shared_ptr<Run> run;  // null while no dispatcher runs
    ServiceStatusHandle last_handle = 0;
};

DispatcherState& state() {
    static DispatcherState* s = new DispatcherState;
    return *s;
}

std::shared_ptr<Run> current_run() {
    std::lock_guard guard(state().lock);
    return state().run;
}

std::atomic<bool> registered_service_process{false};

// Answers every control sent so far: the run is over, or the handler ran.
void answer(const Run& run, std::uint32_t sequence, Handle reply) {
    (void)update_record(run.service_name, [&](ServiceRecord& r) {
        if (r.start_token != run.token) return false;
        r.reply_sequence = sequence;
        return true;
    });
    set_event(reply);
}

}  // namespace

Status start_service_ctrl_dispatcher(std::span<const ServiceTableEntry> table) {
    if (table.empty() || !table[0].service_proc) return fail(ERROR_INVALID_PARAMETER, "no service main");
    const char* start = std::getenv(kStartVariable);
    std::string_view given = start ? start : "";
    auto colon = given.find(':');
    auto token = parse_token(given.substr(0, colon));
    if (!start || colon == std::string_view::npos || !token || colon + 1 == given.size())
        return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "this process was not started as a service");
    const std::string name(given.substr(colon + 1));
    {
        std::lock_guard guard(state().lock);
        if (state().run) return fail(ERROR_SERVICE_ALREADY_RUNNING, "the dispatcher already runs");
    }

    UniqueHandle control(create_event(object_name(*token, "Control"), EventReset::Auto, false));
    UniqueHandle reply(create_event(object_name(*token, "Reply"), EventReset::Auto, false));
    auto run = std::make_shared<Run>();
    run->service_name = name;
    run->token = *token;
    run->stopped.reset(create_event({}, EventReset::Manual, false));
    if (!control || !reply || !run->stopped) return Error{last_error(), last_error_text()};

    // The claim: this run's token, not yet taken by another process.
    const std::uint32_t self = get_current_process_id();
    bool claimed = false;
    std::uint32_t answered = 0;
    auto record = update_record(name, [&](ServiceRecord& r) {
        if (r.start_token != *token || r.connected || !is_active(r)) return false;
        r.connected = 1;
        r.process_id = self;
        r.process_start = process_start_time(self).value_or(0);
        r.reply_sequence = r.control_sequence;
        answered = r.reply_sequence;
        claimed = true;
        return true;
    });
    if (!record) return fail(record.error().code, record.error().text);
    if (!claimed)
        return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
                    "the service controller is not starting " + name + " in this process");
    {
        std::lock_guard guard(state().lock);
        run->status_handle = ++state().last_handle;
        if (run->status_handle == 0) run->status_handle = ++state().last_handle;
        state().run = run;
    }
    if (UniqueHandle connected(open_event(object_name(*token, "Connected"))); connected)
        set_event(connected.get());

    auto arguments = std::make_shared<Arguments>();
    const char* words = std::getenv(kArgumentsVariable);
    arguments->strings = split_command_line(words ? words : "service");
    if (arguments->strings.empty()) arguments->strings.emplace_back();
    arguments->strings[0] = name;
    for (auto& s : arguments->strings) arguments->pointers.push_back(s.data());
    arguments->pointers.push_back(nullptr);
    ServiceMainFunction main = table[0].service_proc;
    UniqueHandle main_thread(create_thread(
        [arguments, main]() -> std::uint32_t {
            main(static_cast<std::uint32_t>(arguments->strings.size()), arguments->pointers.data());
            return 0;
        },
        0, ThreadStart::Running, nullptr));
    if (!main_thread) {
        (void)update_record(name, [&](ServiceRecord& r) {
            if (r.start_token != *token) return false;
            r.status.current_state = SERVICE_STOPPED;
            r.status.win32_exit_code = ERROR_SERVICE_NO_THREAD;
            r.connected = 0;
            return true;
        });
        std::lock_guard guard(state().lock);
        state().run.reset();
        return fail(ERROR_SERVICE_NO_THREAD, "the service main could not be started");
    }

    const Handle waits[] = {run->stopped.get(), control.get()};
    for (;;) {
        std::uint32_t woke = wait_for_multiple_objects(waits, kInfinite);
        if (woke != WAIT_OBJECT_0 + 1) break;
        auto now = read_record(name);
        if (!now || now->start_token != *token) break;
        if (now->control_sequence == answered) continue;
        if (ServiceHandlerFunction handler = run->handler.load()) handler(now->control_code);
        answered = now->control_sequence;
        answer(*run, answered, reply.get());
    }
    {
        std::lock_guard guard(state().lock);
        state().run.reset();
    }
    // A control sent while the service stopped is answered too: its sender
    // finds the service stopped.
    if (auto now = read_record(name); now && now->start_token == *token && now->control_sequence != answered)
        answer(*run, now->control_sequence, reply.get());
    finish_deletion_if_marked(name);
    set_last_error(ERROR_SUCCESS);
    return {};
}

Result<ServiceStatusHandle> register_service_ctrl_handler(std::string_view, ServiceHandlerFunction handler) {
    if (!handler) return fail(ERROR_INVALID_PARAMETER, "no handler");
    auto run = current_run();
    if (!run) return fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, "no service dispatcher runs in this process");
    run->handler.store(handler);
    set_last_error(ERROR_SUCCESS);
    return run->status_handle;
}

Status set_service_status(ServiceStatusHandle handle, const ServiceStatus& status) {
    auto run = current_run();
    if (!run || handle == 0 || handle != run->status_handle)
        return fail(ERROR_INVALID_HANDLE, "not this process's service status handle");
    if (status.current_state < SERVICE_STOPPED || status.current_state > SERVICE_PAUSED)
        return fail(ERROR_INVALID_DATA, "unknown service state " + std::to_string(status.current_state));
    auto written = update_record(run->service_name, [&](ServiceRecord& r) {
        if (r.start_token != run->token) return false;
        r.status = status;
        if (status.current_state == SERVICE_STOPPED) r.connected = 0;
        return true;
    });
    if (!written) return fail(written.error().code, written.error().text);
    if (status.current_state == SERVICE_STOPPED) set_event(run->stopped.get());
    set_last_error(ERROR_SUCCESS);
    return {};
}

std::uint32_t register_service_process(std::uint32_t process_id, std::uint32_t type) {
    if (process_id != 0 && process_id != get_current_process_id()) return 0;
    if (type != RSP_SIMPLE_SERVICE && type != RSP_UNREGISTER_SERVICE) return 0;
    registered_service_process.store(type == RSP_SIMPLE_SERVICE);
    return 1;
}

bool registered_as_service_process() { return registered_service_process.load(); }

}  // namespace platform
