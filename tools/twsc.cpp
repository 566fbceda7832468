// twsc: the services of a simulated computer and its event log, for people
// (in the manner of sc.exe and the Event Viewer).
//
// Works on the computer named by TWPRINTER_ROOT (or the default root). Exit
// codes: 0 done, 1 the operation failed (the system's text for the error on
// stderr), 2 the command line was wrong.
#include <string_view>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/text.h"
#include "platform/system/event_log.h"
#include "platform/system/service_control.h"
#include "tools/command_line.h"

namespace {

using namespace platform;

constexpr const char* kUsage =
    "usage: twsc create NAME BINPATH [--display NAME] [--start demand|auto|disabled]\n"
    "       twsc delete NAME\n"
    "       twsc start NAME [--timeout MS] [--] [ARG...]\n"
    "       twsc stop NAME [--timeout MS]\n"
    "       twsc query NAME\n"
    "       twsc list\n"
    "       twsc eventlog [--source SOURCE]\n"
    "       twsc --help\n";

constexpr const char* kHelp =
    "create    installs an own-process service whose program is BINPATH, a Windows\n"
    "          command line (\"C:\\Dir\\prog.exe\" -x, or a host path); demand start\n"
    "          unless --start says otherwise\n"
    "delete    removes a service; one that runs is marked and goes when it stops\n"
    "start     starts the service's program with ARG... for its service main and\n"
    "          waits while it is start-pending, at most --timeout ms (default\n"
    "          30000); put -- before arguments that start with -\n"
    "stop      sends the stop control and waits until the service has stopped, at\n"
    "          most --timeout ms (default 30000)\n"
    "query     state, check point, wait hint, controls accepted, exit codes, process\n"
    "list      every service of the computer with its state\n"
    "eventlog  the application event log, oldest entry first\n"
    "Services are registry keys under HKLM\\SYSTEM\\CurrentControlSet\\Services; their\n"
    "status and output are in <root>/services/, the event log in\n"
    "<root>/eventlog/Application.log. The computer is the machine root named by\n"
    "TWPRINTER_ROOT (default: $XDG_DATA_HOME/twprinter or ~/.local/share/twprinter).\n"
    "Exit codes: 0 done, 1 failed, 2 bad command line, 6 start or stop did not end\n"
    "within --timeout.\n";

// Thrown by the option and operand checks. main catches it and answers through the shared parser.
struct UsageError {
    std::string what;
};

const twtools::CommandLineParser& parser() {
    using twtools::TakesValue;
    // Built once, on first call, and shared by main and usage_error. All four options take a
    // value.
    static const twtools::CommandLineParser p("twsc", kUsage,
                                              {{"display", TakesValue::Yes},
                                               {"start", TakesValue::Yes},
                                               {"source", TakesValue::Yes},
                                               {"timeout", TakesValue::Yes}},
                                              kHelp);
    return p;
}

int usage_error(const std::string& what) { return parser().usage_error(what); }

// "<Call> failed: <system text> (<code>)", then the platform's own words
// when they say more.
int fail(const char* call, const Error& e) {
    // Returns 1 so callers can write return fail(...). wait_while and stop call it only for the
    // message and return their own timeout code.
    std::string line = std::string("twsc: ") + call + " failed: " + std::string(error_message(e.code)) + " (" +
                       std::to_string(e.code) + ")";
    // e.text is the platform's extra detail, appended after a dash only when there is some.
    if (!e.text.empty()) line += " - " + e.text;
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

// Any state outside the seven known ones shows as UNKNOWN. print_status still prints the number
// beside it.
const char* state_name(std::uint32_t state) {
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
    }
}

const char* start_name(std::uint32_t start) {
    switch (start) {
    case SERVICE_AUTO_START: return "AUTO_START";
    case SERVICE_DEMAND_START: return "DEMAND_START";
    case SERVICE_DISABLED: return "DISABLED";
    default: return "OTHER";
    }
}

// Joins the known flags with commas, e.g. STOP plus SHUTDOWN gives STOP, SHUTDOWN. Other bits get
// no name but still show in the hex printed beside them, and no known bit at all gives none.
std::string accepted_names(std::uint32_t accepted) {
    std::string out;
    auto add = [&](const char* name) { out += out.empty() ? name : std::string(", ") + name; };
    if (accepted & SERVICE_ACCEPT_STOP) add("STOP");
    if (accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) add("PAUSE_CONTINUE");
    if (accepted & SERVICE_ACCEPT_SHUTDOWN) add("SHUTDOWN");
    return out.empty() ? "none" : out;
}

// sc.exe-style block. query prints its config lines after it with the same indent.
void print_status(const std::string& name, const ServiceStatusProcess& s) {
    std::printf("SERVICE_NAME: %s\n", name.c_str());
    std::printf("        STATE              : %u  %s\n", s.status.current_state, state_name(s.status.current_state));
    std::printf("        CONTROLS_ACCEPTED  : 0x%x  %s\n", s.status.controls_accepted,
                accepted_names(s.status.controls_accepted).c_str());
    std::printf("        WIN32_EXIT_CODE    : %u  %s\n", s.status.win32_exit_code,
                std::string(error_message(s.status.win32_exit_code)).c_str());
    std::printf("        SERVICE_EXIT_CODE  : %u\n", s.status.service_specific_exit_code);
    std::printf("        CHECKPOINT         : %u\n", s.status.check_point);
    std::printf("        WAIT_HINT          : %u ms\n", s.status.wait_hint);
    std::printf("        PID                : %u\n", s.process_id);
}

// An SC handle, closed when it goes.
class ScOwner {
public:
    // Owns one handle. Copying is deleted so the handle is closed exactly once, and a null handle
    // is never closed.
    explicit ScOwner(ScHandle handle = kNullHandle) : handle_(handle) {}
    ~ScOwner() {
        // The result of the close is dropped, since a destructor has nowhere to report it.
        if (handle_ != kNullHandle) (void)close_service_handle(handle_);
    }
    ScOwner(const ScOwner&) = delete;
    ScOwner& operator=(const ScOwner&) = delete;
    ScHandle get() const { return handle_; }

private:
    ScHandle handle_;
};

// timeout_ms stays -1 unless --timeout is given, and limit_of maps -1 to the default. start
// defaults to demand.
struct Options {
    std::string display;
    std::string start = "demand";
    std::string source;
    long timeout_ms = -1;
    std::vector<std::string> words;  // the command and its operands
};

// Operands and options may come in any order; after "--" everything is an
// operand, so a service's own arguments ("-x") pass through.
Options take_options(const twtools::CommandLine& line) {
    // A repeated option keeps its last value. --start is lowercased so AUTO works, and a --timeout
    // that parse_milliseconds rejects is a usage error.
    Options o;
    o.words = line.words;
    for (const auto& [name, value] : line.options) {
        if (name == "display") o.display = value;
        if (name == "start") o.start = to_lower(value);
        if (name == "source") o.source = value;
        if (name == "timeout") {
            auto ms = twtools::parse_milliseconds(value);
            if (!ms) throw UsageError{"bad --timeout " + value};
            o.timeout_ms = *ms;
        }
    }
    return o;
}

void expect_operands(const Options& o, std::size_t least, std::size_t most) {
    // words[0] is the verb, so n counts operands only. main has already ruled out an empty words,
    // so the subtraction cannot wrap.
    std::size_t n = o.words.size() - 1;
    if (n < least || n > most) throw UsageError{o.words[0] + ": wrong number of operands"};
}

int create(const Options& o) {
    expect_operands(o, 2, 2);
    std::uint32_t start;
    // --start is checked before the manager is opened, so a bad value changes nothing.
    if (o.start == "demand") start = SERVICE_DEMAND_START;
    else if (o.start == "auto") start = SERVICE_AUTO_START;
    else if (o.start == "disabled") start = SERVICE_DISABLED;
    else throw UsageError{"--start is demand, auto or disabled"};
    auto manager = open_sc_manager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return fail("OpenSCManager", manager.error());
    ScOwner m(*manager);
    auto service = create_service(m.get(), o.words[1], o.display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                                  SERVICE_ERROR_NORMAL, o.words[2]);
    if (!service) return fail("CreateService", service.error());
    // Held only so that the new service's handle is closed on return, before the manager's, since
    // s is declared after m.
    ScOwner s(*service);
    std::printf("[SC] CreateService SUCCESS: %s\n", o.words[1].c_str());
    return 0;
}

// Runs `body` on the named service.
template <class Body>
int with_service(const std::string& name, Body body) {
    // Opens the manager, then the service, both with full access. body's result becomes the exit
    // code, and both handles close after body returns, the service's first.
    auto manager = open_sc_manager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return fail("OpenSCManager", manager.error());
    ScOwner m(*manager);
    auto service = open_service(m.get(), name, SERVICE_ALL_ACCESS);
    if (!service) return fail("OpenService", service.error());
    ScOwner s(*service);
    return body(s.get());
}

int remove(const Options& o) {
    expect_operands(o, 1, 1);
    return with_service(o.words[1], [&](ScHandle service) {
        if (Status deleted = delete_service(service); !deleted) return fail("DeleteService", deleted.error());
        std::printf("[SC] DeleteService SUCCESS: %s\n", o.words[1].c_str());
        return 0;
    });
}

std::uint32_t limit_of(const Options& o) {
    // A --timeout of 0 is kept as 0, which gives a single status check with no wait.
    return o.timeout_ms >= 0 ? static_cast<std::uint32_t>(o.timeout_ms) : kDefaultServicesPipeTimeoutMs;
}

// Asks the way a person's tool asks, every tenth of a second, until the
// service is out of `pending` or the time is up; prints the last status.
int wait_while(ScHandle service, const std::string& name, std::uint32_t pending, std::uint32_t limit) {
    // The state is read before the clock is checked, so a service already out of pending returns
    // at once, and the last status is printed on both exits. With --timeout 1000 that means about
    // ten polls at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    for (;;) {
        auto now = query_service_status_ex(service);
        if (!now) return fail("QueryServiceStatus", now.error());
        if (now->status.current_state != pending) {
            print_status(name, *now);
            return 0;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            print_status(name, *now);
            // fail's return of 1 is dropped in favour of the timeout exit code.
            fail("Wait", Error{ERROR_SERVICE_REQUEST_TIMEOUT,
                               name + " is still " + state_name(pending) + " after " + std::to_string(limit) + " ms"});
            return twtools::kExitTimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

int start(const Options& o) {
    expect_operands(o, 1, 1000);
    // Operands after the name go to the service main: twsc start svc -- -x 5 passes -x and 5, and
    // the -- keeps -x from being read as an option.
    std::vector<std::string> args(o.words.begin() + 2, o.words.end());
    return with_service(o.words[1], [&](ScHandle service) {
        if (Status started = start_service(service, args); !started) return fail("StartService", started.error());
        // Waiting begins only after StartService succeeds. A service already past START_PENDING
        // prints its status with no sleep.
        return wait_while(service, o.words[1], SERVICE_START_PENDING, limit_of(o));
    });
}

int stop(const Options& o) {
    expect_operands(o, 1, 1);
    return with_service(o.words[1], [&](ScHandle service) {
        ServiceStatus status;
        if (Status sent = control_service(service, SERVICE_CONTROL_STOP, &status); !sent)
            return fail("ControlService", sent.error());
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_of(o));
        for (;;) {
            auto now = query_service_status_ex(service);
            if (!now) return fail("QueryServiceStatus", now.error());
            // Unlike start, this waits for STOPPED itself rather than for leaving STOP_PENDING, so
            // any other state keeps the loop going until the deadline.
            if (now->status.current_state == SERVICE_STOPPED) {
                print_status(o.words[1], *now);
                return 0;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                print_status(o.words[1], *now);
                fail("Stop", Error{ERROR_SERVICE_REQUEST_TIMEOUT,
                                   o.words[1] + " has not stopped within " + std::to_string(limit_of(o)) + " ms"});
                return twtools::kExitTimedOut;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

int query(const Options& o) {
    expect_operands(o, 1, 1);
    return with_service(o.words[1], [&](ScHandle service) {
        // Status and config are both fetched before anything is printed, so a config failure
        // leaves only the error on stderr.
        auto status = query_service_status_ex(service);
        if (!status) return fail("QueryServiceStatus", status.error());
        auto config = query_service_config(service);
        if (!config) return fail("QueryServiceConfig", config.error());
        print_status(o.words[1], *status);
        std::printf("        DISPLAY_NAME       : %s\n", config->display_name.c_str());
        std::printf("        START_TYPE         : %u  %s\n", config->start_type, start_name(config->start_type));
        std::printf("        BINARY_PATH_NAME   : %s\n", config->binary_path_name.c_str());
        return 0;
    });
}

int list(const Options& o) {
    expect_operands(o, 0, 0);
    auto manager = open_sc_manager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return fail("OpenSCManager", manager.error());
    ScOwner m(*manager);
    auto services = enum_services_status(m.get());
    if (!services) return fail("EnumServicesStatus", services.error());
    // One line per service: the state padded to 16 columns, the name to 28, then the display name.
    for (const auto& s : *services)
        std::printf("%-16s %-28s %s\n", state_name(s.status.current_state), s.service_name.c_str(),
                    s.display_name.c_str());
    return 0;
}

int eventlog(const Options& o) {
    expect_operands(o, 0, 0);
    auto entries = read_event_log();
    if (!entries) return fail("ReadEventLog", entries.error());
    for (const auto& e : *entries) {
        // The --source filter ignores case. Without it every entry is shown.
        if (!o.source.empty() && !iequals(e.source, o.source)) continue;
        std::time_t t = static_cast<std::time_t>(e.time_written);
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        // Only the low 16 bits of event_id are shown, e.g. 0x40000064 prints as 100.
        std::printf("#%u %s %s %s event %u category %u pid %u\n", e.record_number, when,
                    event_type_name(e.event_type).c_str(), e.source.c_str(), e.event_id & 0xFFFF, e.category,
                    e.process_id);
        for (const auto& s : e.strings) std::printf("    %s\n", s.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    twtools::CommandLine line;
    if (auto code = parser().parse(argc, argv, line)) return *code;
    try {
        Options o = take_options(line);
        // Checked here so that expect_operands can rely on a verb being present.
        if (o.words.empty()) return usage_error("no command");
        // Verbs match in any case. delete is routed to remove.
        const std::string verb = to_lower(o.words[0]);
        if (verb == "create") return create(o);
        if (verb == "delete") return remove(o);
        if (verb == "start") return start(o);
        if (verb == "stop") return stop(o);
        if (verb == "query") return query(o);
        if (verb == "list") return list(o);
        if (verb == "eventlog") return eventlog(o);
        return usage_error("unknown command " + o.words[0]);
    } catch (const UsageError& e) {
        return usage_error(e.what);
    }
}
