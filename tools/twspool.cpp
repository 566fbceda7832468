// twspool: the printers of a simulated computer (its spooler), and the one
// command that puts a simulated printer on it: spooler entry, the local-port
// provider's port, the routing and provider keys TWAPI2 reads, and the
// simulator process itself; and the one that puts a printer behind the older
// two-way library: its printer mapping, the library in the computer's system
// folder, and the simulator.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "contract/provider.h"
#include "contract/provider_registration.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/older_twapi/older_config.h"
#include "outside/printer_sim/endpoint.h"
#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/system/spooler.h"
#include "tools/command_line.h"
#include "tools/watchdog.h"

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kUsage =
    "usage: twspool list [--json]            the printers of the computer, their ports, drivers\n"
    "                                        and (for simulated printers) whether they run\n"
    "       twspool show NAME                one printer's level-2 information\n"
    "       twspool add-sim NAME [--port PORT] [--model MODEL] [--share SHARE] [--no-start]\n"
    "                    [--timeout MS]\n"
    "                                        add a simulated printer: the spooler entry (port\n"
    "                                        SIMn: unless given; a port another printer\n"
    "                                        has is refused), the provider's port mapping,\n"
    "                                        the routing and provider keys, and start its\n"
    "                                        simulator unless it runs (or --no-start)\n"
    "       twspool add-older NAME [--sim SIMULATOR] [--model MODEL] [--no-start] [--timeout MS]\n"
    "                                        a printer only the older two-way library reaches:\n"
    "                                        NAME (a printer name, or a port name such as\n"
    "                                        \\\\SERVER\\share) leads to a simulated printer\n"
    "                                        (SIMULATOR, default NAME without its backslashes),\n"
    "                                        TWAPI.DLL goes into the system folder, and the\n"
    "                                        simulator starts unless it runs (or --no-start)\n"
    "       twspool add NAME --port PORT --driver DRIVER [--share SHARE]\n"
    "                                        a local printer on any port\n"
    "       twspool connect \\\\SERVER\\NAME [--port PORT] [--share SHARE] [--driver DRIVER]\n"
    "                                        the user's connection to another computer's printer\n"
    "       twspool route-shares             register the share provider with TWAPI2, so that\n"
    "                                        \\\\SERVER\\share (as a port name, or as a printer's\n"
    "                                        port) reaches another computer's shared printer\n"
    "                                        through this computer's status agent (add and\n"
    "                                        connect do it for such a port or printer)\n"
    "       twspool remove NAME              delete a printer or connection (and its port mapping)\n"
    "       twspool --help | --version\n"
    "add-sim and add-older wait for a running simulator's answer and for a new one to\n"
    "start at most --timeout MS (default 30000).\n"
    "The computer is the machine root named by TWPRINTER_ROOT (default:\n"
    "$XDG_DATA_HOME/twprinter or ~/.local/share/twprinter).\n"
    "Exit codes: 0 done, 1 failed, 2 bad command line, 5 the computer's registry is\n"
    "damaged, 6 the simulated printer did not answer within the timeout.\n";

// Built once, on the first call; every option takes a value except json and no-start.
const twtools::CommandLineParser& parser() {
    using twtools::TakesValue;
    static const twtools::CommandLineParser p("twspool", kUsage,
                                              {{"port", TakesValue::Yes},
                                               {"model", TakesValue::Yes},
                                               {"share", TakesValue::Yes},
                                               {"driver", TakesValue::Yes},
                                               {"sim", TakesValue::Yes},
                                               {"timeout", TakesValue::Yes},
                                               {"json"},
                                               {"no-start"}});
    return p;
}

// The commands return what this returns, so it also serves as the process exit code.
int usage_error(const std::string& what) { return parser().usage_error(what); }

constexpr int kExitFailed = 1;
constexpr int kExitDamagedRegistry = 5;

// A hive broken by hand has its own exit code: the computer, not the
// command, needs mending.
int fail(const platform::Error& e) {
    // ERROR_BADDB gives exit code 5 and every other error gives 1, as the usage text lists.
    std::fprintf(stderr, "twspool: %s\n", e.describe().c_str());
    return e.code == platform::ERROR_BADDB ? kExitDamagedRegistry : kExitFailed;
}

// The default for --timeout, 30 seconds, shared by every wait one command makes.
constexpr std::uint32_t kDefaultTimeoutMs = 30000;

// Filled by take_options and read by every command; no command changes it afterwards.
struct Options {
    std::vector<std::string> words;  // after the command
    // model starts as the default; model_given tells model_for whether the user chose it, so a
    // running simulator's own model can be kept when nothing was asked for.
    std::string port, model = "kestrel-800", share, driver, sim;
    bool model_given = false;
    bool start = true;
    bool json = false;
    // add-sim and add-older wait for simulated printers until then, in all.
    std::uint32_t timeout_ms = kDefaultTimeoutMs;
    // Set once by take_options to the parse time plus timeout_ms; left_ms measures against it, so
    // the model check and the simulator start draw on one budget.
    std::chrono::steady_clock::time_point deadline;
};

// Time left until the deadline, clamped at zero: with a 30000 ms timeout and 1200 ms spent it
// gives 28800; past the deadline it gives 0 rather than a negative count cast to a huge unsigned
// value.
std::uint32_t left_ms(const Options& o) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(o.deadline - std::chrono::steady_clock::now());
    return static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// The options of the command line; false on a value refused (message printed).
bool take_options(const twtools::CommandLine& line, Options& o) {
    for (const auto& [name, value] : line.options) {
        if (name == "port") o.port = value;
        // The comma operator records both the model and the fact that it was given.
        if (name == "model") o.model = value, o.model_given = true;
        if (name == "share") o.share = value;
        if (name == "driver") o.driver = value;
        if (name == "sim") o.sim = value;
        if (name == "json") o.json = true;
        if (name == "no-start") o.start = false;
        // A bad --timeout prints its usage error here; main then exits with twtools::kExitUsage.
        if (name == "timeout") {
            auto ms = twtools::parse_milliseconds(value);
            if (!ms) {
                usage_error("--timeout is milliseconds, not \"" + value + "\"");
                return false;
            }
            o.timeout_ms = *ms;
        }
    }
    // Drops the command word; main has already checked that line.words is not empty.
    o.words.assign(line.words.begin() + 1, line.words.end());
    // The clock starts after parsing, so whatever ran earlier does not count against the timeout.
    o.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeout_ms);
    return true;
}

// Reports the full --timeout, not the part that was left when the wait began.
std::string no_answer(const std::string& simulator, std::uint32_t timeout_ms) {
    return "the simulated printer \"" + simulator + "\" did not answer within " + std::to_string(timeout_ms) + " ms";
}

// Attributes and status are printed in hex.
void print_info(const platform::PrinterInfo2& p) {
    std::printf("%s\n  server: %s\n  share:  %s\n  port:   %s\n  driver: %s\n  attributes: 0x%x  status: 0x%x\n",
                p.printer_name.c_str(), p.server_name.c_str(), p.share_name.c_str(), p.port_name.c_str(),
                p.driver_name.c_str(), p.attributes, p.status);
}

// "running", "stopped", or "no answer" for one that is there but takes no
// connection (stopped with a signal, or hung): never waited for long.
std::string simulator_state(const std::string& name) {
    // A connection that fails with ERROR_TIMEOUT is reported as "no answer"; any other failure
    // counts as stopped.
    auto c = twsim::SimulatorConnection::connect(name);
    if (c) return "running";
    return c.error().code == platform::ERROR_TIMEOUT ? "no answer" : "stopped";
}

// Only a successful connection counts; a timed-out one counts as not running.
bool simulator_running(const std::string& name) { return static_cast<bool>(twsim::SimulatorConnection::connect(name)); }

// Gathers rows from the spooler's local printers and connections at level 2, then from the older
// library's printer mappings, and prints them as JSON or as a table.
int list(const Options& o) {
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS, 2);
    if (!printers) return fail(printers.error());
    struct Row {
        std::string printer, port, driver, simulator, state;
    };
    std::vector<Row> rows;
    for (const auto& p : *printers) {
        // The state starts as local or connection; for a local printer whose port maps to a
        // simulator, it is replaced by that simulator's state.
        Row row{p.printer_name, p.port_name, p.driver_name, {}, p.server_name.empty() ? "local" : "connection"};
        if (p.server_name.empty()) {
            if (auto sim = lptprov::simulator_of_port(p.port_name)) {
                row.simulator = *sim;
                row.state = simulator_state(*sim);
            }
        }
        rows.push_back(std::move(row));
    }
    // Older-library printers have no port, so the port stays empty (shown as "-") and the driver
    // column carries a label.
    for (const auto& [name, simulator] : oldtwapi::mapped_printers())
        rows.push_back({name, "", "(older two-way library)", simulator, simulator_state(simulator)});
    if (o.json) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& r : rows) {
            // The port goes under device-uri and the driver under printer-make-and-model;
            // simulated-printer is added only when the row has one.
            nlohmann::json item{{"printer-name", r.printer}, {"device-uri", r.port}, {"printer-make-and-model", r.driver},
                                {"state", r.state}};
            if (!r.simulator.empty()) item["simulated-printer"] = r.simulator;
            out.push_back(item);
        }
        std::printf("%s\n", out.dump(2).c_str());
        return 0;
    }
    // printf pads but never truncates, so a value longer than its column pushes the following
    // columns right.
    std::printf("%-28s %-10s %-10s %-24s %s\n", "PRINTER", "PORT", "STATE", "DRIVER", "SIMULATED PRINTER");
    for (const auto& r : rows)
        std::printf("%-28s %-10s %-10s %-24s %s\n", r.printer.c_str(), r.port.empty() ? "-" : r.port.c_str(),
                    r.state.c_str(), r.driver.c_str(), r.simulator.empty() ? "-" : ("\"" + r.simulator + "\"").c_str());
    return 0;
}

// The model a running simulated printer is, by its model name; empty when it
// does not say.
std::string running_model(const std::string& name) {
    // Reads the model from the first line of the simulator's show output: "# printer X\n..." gives
    // "X". No connection, no text or another first line gives empty.
    auto c = twsim::SimulatorConnection::connect(name);
    if (!c) return {};
    auto text = (*c)->show();
    if (!text) return {};
    const std::string head = "# printer ";
    // rfind from position 0 serves as a starts-with test.
    if (text->rfind(head, 0) != 0) return {};
    // Without a newline, find returns npos, the count becomes huge, and substr takes the rest of
    // the text.
    return text->substr(head.size(), text->find('\n') - head.size());
}

// A printer already running keeps its model: another one asked for is
// refused before anything is written (its simulator must stop first); none
// asked for takes the running one's.
platform::Result<const twsim::PrinterModel*> model_for(const Options& o, const std::string& simulator) {
    // An unknown model becomes ERROR_INVALID_PARAMETER, which the callers turn into a usage error.
    const twsim::PrinterModel* model = twsim::find_model(o.model);
    if (!model) return platform::Error{platform::ERROR_INVALID_PARAMETER, "unknown model '" + o.model + "' (twprinter-sim models lists them)"};
    const std::string running = running_model(simulator);
    // The requested model is kept when nothing answers or the running model matches it, ignoring
    // case.
    if (running.empty() || platform::iequals(running, model->device_id.model)) return model;
    // When no model was asked for, the running one's model is used if it is known, and the default
    // otherwise.
    if (!o.model_given) {
        if (const twsim::PrinterModel* same = twsim::find_model(running)) return same;
        return model;
    }
    // ERROR_ALREADY_EXISTS makes the callers exit through fail, with code 1, rather than as a
    // usage error.
    return platform::Error{platform::ERROR_ALREADY_EXISTS,
                           "the simulated printer \"" + simulator + "\" runs as " + running + ", not " +
                               model->device_id.model + "; stop it first (twprinter-sim stop \"" + simulator + "\")"};
}

// model_for, asking a running printer at most --timeout.
platform::Result<const twsim::PrinterModel*> model_for_in_time(const Options& o, const std::string& simulator) {
    // The watchdog lives only for this call, covering both the connection and the show request in
    // running_model, and is given the time left.
    twtools::Watchdog watchdog("twspool", left_ms(o), no_answer(simulator, o.timeout_ms));
    return model_for(o, simulator);
}

// Runs "twprinter-sim start NAME --model MODEL --timeout MS", which returns
// once the printer answers, or gives up (and ends it) when MS have passed;
// its exit code.
int start_simulator(const std::string& name, const std::string& model, std::uint32_t timeout_ms) {
    // stdout is flushed before fork so that twspool's earlier lines come out before the
    // simulator's own output.
    const std::string timeout = std::to_string(timeout_ms);
    std::fflush(stdout);
    pid_t child = ::fork();
    // A fork failure gives -1, which ensure_simulator reports as a simulator that did not start.
    if (child < 0) return -1;
    if (child == 0) {
        std::vector<const char*> argv{TWPRINTER_SIM_PROGRAM, "start", name.c_str(), "--model", model.c_str(),
                                      "--timeout", timeout.c_str(), nullptr};
        ::execv(TWPRINTER_SIM_PROGRAM, const_cast<char* const*>(argv.data()));
        // Reached only if execv fails; _exit ends the child without running the parent's exit
        // handlers or flushing its copied buffers.
        std::perror("twspool: execv " TWPRINTER_SIM_PROGRAM);
        ::_exit(127);
    }
    int status = 0;
    // waitpid is retried for as long as it fails, for example when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0) {
    }
    // A signal is reported shell-style: a child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the simulated printer unless it runs (or says how, with --no-start).
int ensure_simulator(const std::string& name, const twsim::PrinterModel& model, const Options& o) {
    // The check runs inside its own block so its watchdog ends before the start, which gets its
    // own --timeout from left_ms.
    bool running = false;
    {
        twtools::Watchdog watchdog("twspool", left_ms(o), no_answer(name, o.timeout_ms));
        running = simulator_running(name);
    }
    if (running) {
        std::printf("The simulated printer is running.\n");
        return 0;
    }
    // With --no-start, the command to run is printed and the result still counts as success.
    if (!o.start) {
        std::printf("Start its simulator with:\n  %s start \"%s\" --model %s\n", TWPRINTER_SIM_PROGRAM, name.c_str(),
                    model.key.c_str());
        return 0;
    }
    // Only the remaining budget is passed, so the time spent checking comes out of the same
    // --timeout.
    int rc = start_simulator(name, model.key, left_ms(o));
    // The simulator's timeout exit code passes through unchanged as twspool's own.
    if (rc == twtools::kExitTimedOut) {
        std::fprintf(stderr, "twspool: %s\n", no_answer(name, o.timeout_ms).c_str());
        return twtools::kExitTimedOut;
    }
    if (rc != 0) {
        std::fprintf(stderr, "twspool: the simulator did not start (exit code %d); try:\n  %s serve \"%s\" --model %s\n", rc,
                     TWPRINTER_SIM_PROGRAM, name.c_str(), model.key.c_str());
        return 1;
    }
    return 0;
}

// A simulated printer's name from a printer or port name: "\\ATTIC\Old"
// gives "ATTIC Old".
std::string simulator_name_of(const std::string& name) {
    // Each run of backslashes becomes one space, leading ones are dropped, and trailing spaces are
    // trimmed: "\\\\SERVER\\share" gives "SERVER share", and a name made only of backslashes gives
    // empty.
    std::string out;
    for (char c : name) {
        if (c == '\\') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The printer name as the spooler has it and the port it sits on; for an existing printer both
// come from the spooler, not from the command line.
struct Placed {
    std::string printer, port;
};

// Puts printer `name` on a port of the local-port provider: the spooler's
// printer, the port's mapping, the routing and provider keys. Choosing the
// port and writing them is one step for the whole computer: another twspool
// waits until it is done, so no two printers get one port, and a port that
// is taken is refused rather than pointed elsewhere.
platform::Result<Placed> place_on_port(const Options& o, const std::string& name, const twsim::PrinterModel& model) {
    // The lock is held until return, covering both the choice of port and every write.
    auto lock = lptprov::PortsLock::acquire();
    if (!lock) return lock.error();
    Placed placed{name, o.port};
    // An existing printer is kept; only its name and port are taken from the spooler.
    if (auto existing = platform::Printer::open(name)) {
        auto info = existing->get_printer(2);
        if (!info) return info.error();
        // A connection belongs to another computer and cannot be put on a local port.
        if (!info->server_name.empty()) return platform::Error{platform::ERROR_INVALID_PRINTER_NAME, name + " is a connection"};
        placed = {info->printer_name, info->port_name};
        // A --port given for an existing printer must match its port, ignoring case.
        if (!o.port.empty() && !platform::iequals(o.port, placed.port))
            return platform::Error{platform::ERROR_ALREADY_EXISTS, "printer \"" + placed.printer +
                                                                       "\" is already there, on port " + placed.port +
                                                                       ", not " + o.port};
        // The printer's own name is passed, so a port used only by this printer passes the check.
        if (auto s = lptprov::check_port_free(placed.port, placed.printer); !s) return s.error();
        std::printf("Printer \"%s\" is already there, on port %s.\n", placed.printer.c_str(), placed.port.c_str());
    } else if (existing.error().code != platform::ERROR_INVALID_PRINTER_NAME) {
        return existing.error();
    } else {
        if (placed.port.empty()) {
            // With no --port, a free SIMn: port is chosen.
            auto free = lptprov::free_sim_port();
            if (!free) return free.error();
            placed.port = *free;
        } else if (auto s = lptprov::check_port_free(placed.port, name); !s) {
            return s.error();
        }
        // The driver name is the model's device-id description.
        platform::Status added = platform::add_printer({.printer_name = name, .share_name = o.share,
                                                        .port_name = placed.port,
                                                        .driver_name = model.device_id.description});
        if (!added) return added.error();
        std::printf("Added printer \"%s\" on port %s (driver %s).\n", name.c_str(), placed.port.c_str(),
                    model.device_id.description.c_str());
    }
    // The port mapping and the provider registration are written for existing printers too, so
    // running add-sim again restores them.
    if (auto s = lptprov::map_port(placed.port, placed.printer); !s) return s.error();
    if (auto s = lptprov::register_provider(TWP_LPT_PROVIDER); !s) return s.error();
    return placed;
}

// Checks the name, prepares the machine root and settles the model first; nothing is written to
// the spooler until place_on_port.
int add_sim(const Options& o) {
    if (o.words.size() != 1) return usage_error("add-sim takes one printer name");
    const std::string& name = o.words[0];
    // Everything is checked before the first write: no half-made printers.
    if (auto s = twsim::validate_printer_name(name); !s) return usage_error(s.error().describe());
    if (auto root = platform::ensure_machine_root(); !root) return fail(root.error());
    auto chosen = model_for_in_time(o, name);
    // Errors other than a model conflict can only mean an unknown model here, which counts as a
    // bad command line.
    if (!chosen)
        return chosen.error().code == platform::ERROR_ALREADY_EXISTS ? fail(chosen.error())
                                                                     : usage_error(chosen.error().describe());
    const twsim::PrinterModel* model = *chosen;

    auto placed = place_on_port(o, name, *model);
    if (!placed) return fail(placed.error());
    std::printf("Port %s leads to the simulated printer \"%s\"; the local-port provider is\n"
                "registered for TWAPI2 (%s).\n",
                placed->port.c_str(), placed->printer.c_str(), TWP_LPT_PROVIDER);
    // The simulator takes the spooler's printer name, so an existing printer's name is used as the
    // spooler spells it.
    return ensure_simulator(placed->printer, *model, o);
}

int add_older(const Options& o) {
    if (o.words.size() != 1) return usage_error("add-older takes one printer or port name");
    const std::string& name = o.words[0];
    // --sim overrides the name derived from the printer or port name.
    const std::string simulator = o.sim.empty() ? simulator_name_of(name) : o.sim;
    if (simulator.empty()) return usage_error("add-older needs --sim for that name");
    if (auto s = twsim::validate_printer_name(simulator); !s) return usage_error(s.error().describe());
    if (auto root = platform::ensure_machine_root(); !root) return fail(root.error());
    auto chosen = model_for_in_time(o, simulator);
    if (!chosen)
        return chosen.error().code == platform::ERROR_ALREADY_EXISTS ? fail(chosen.error())
                                                                     : usage_error(chosen.error().describe());
    const twsim::PrinterModel* model = *chosen;

    // The mapping is written before the library is installed.
    if (auto s = oldtwapi::map_printer(name, simulator); !s) return fail(s.error());
    auto system = platform::system_directory_host_path();
    if (!system) return fail(system.error());
    // TWAPI2 loads the older library from the system folder only.
    std::filesystem::path installed = *system / "TWAPI.so";
    std::error_code ec;
    // The old file is removed first, ignoring errors, because create_symlink fails on a path that
    // exists; create_symlink clears ec on success, so only its own failure is reported.
    std::filesystem::remove(installed, ec);
    std::filesystem::create_symlink(TWP_OLDER_LIBRARY, installed, ec);
    // Any install failure is reported as access denied, with exit code 1.
    if (ec) return fail({platform::ERROR_ACCESS_DENIED, "cannot install " + installed.string() + ": " + ec.message()});
    std::printf("\"%s\" is a printer of the older two-way library, the simulated printer \"%s\";\n"
                "the library is installed as %s.\n",
                name.c_str(), simulator.c_str(), installed.c_str());
    return ensure_simulator(simulator, *model, o);
}

// A printer of another computer is reached through the share provider.
platform::Status route_shares() {
    // Registers the share provider under the share router word; add and connect call this after a
    // write succeeds.
    return contract::register_provider_route(contract::kShareRouterWord, contract::kShareProviderKey,
                                             TWP_SHARE_PROVIDER);
}

int add(const Options& o) {
    if (o.words.size() != 1) return usage_error("add takes one printer name");
    platform::Status s = platform::add_printer(
        {.printer_name = o.words[0], .share_name = o.share, .port_name = o.port, .driver_name = o.driver});
    // Routing is registered only when the printer was added and its port starts with two
    // backslashes.
    if (s && o.port.rfind("\\\\", 0) == 0) s = route_shares();
    return s ? 0 : fail(s.error());
}

int connect(const Options& o) {
    if (o.words.size() != 1) return usage_error("connect takes one \\\\SERVER\\NAME");
    const std::string& full = o.words[0];
    // The search starts at index 2 to skip the leading backslashes: "\\\\ATTIC\\Old" gives the
    // server "\\\\ATTIC", which keeps its backslashes, and the printer "Old".
    auto slash = full.find('\\', 2);
    if (full.rfind("\\\\", 0) != 0 || slash == std::string::npos) return usage_error("connect takes \\\\SERVER\\NAME");
    platform::Status s = platform::add_printer_connection({.server_name = full.substr(0, slash),
                                                            .printer_name = full.substr(slash + 1),
                                                            .share_name = o.share,
                                                            .port_name = o.port,
                                                            .driver_name = o.driver,
                                                            .attributes = o.share.empty() ? 0u : platform::PRINTER_ATTRIBUTE_SHARED});
    if (s) s = route_shares();
    return s ? 0 : fail(s.error());
}

// A connection is deleted by name alone; a local printer is deleted under the ports lock, and its
// port mapping goes with it when nothing else uses that port.
int remove(const Options& o) {
    if (o.words.size() != 1) return usage_error("remove takes one printer name");
    const std::string& name = o.words[0];
    auto open = platform::Printer::open(name);
    if (!open) return fail(open.error());
    auto info = open->get_printer(2);
    if (!info) return fail(info.error());
    if (!info->server_name.empty()) {
        platform::Status s = platform::delete_printer_connection(info->printer_name);
        return s ? 0 : fail(s.error());
    }
    // The port is freed under the lock add-sim takes its ports under.
    auto lock = lptprov::PortsLock::acquire();
    if (!lock) return fail(lock.error());
    platform::Status s = platform::delete_printer(info->printer_name);
    if (!s) return fail(s.error());
    // The port goes with the printer only when no other printer uses it.
    auto others = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    if (!others) return fail(others.error());
    bool shared_port = false;
    // The printer is already gone, so any local printer still listed on the port, matched ignoring
    // case, keeps the port mapped.
    for (const auto& p : *others) shared_port = shared_port || platform::iequals(p.port_name, info->port_name);
    // Only ports that map to a simulator are unmapped; an unmap failure is ignored, since the
    // printer is already deleted.
    if (!shared_port && lptprov::simulator_of_port(info->port_name)) (void)lptprov::unmap_port(info->port_name);
    return 0;
}

}  // namespace

// The parser may finish the run itself with an exit code; otherwise the first word picks the
// command, list and route-shares must have no other words, show needs exactly one, and the other
// commands check their own word counts.
int main(int argc, char** argv) {
    twtools::CommandLine line;
    if (auto code = parser().parse(argc, argv, line)) return *code;
    if (line.words.empty()) return usage_error("missing command");
    // Copied, because take_options reads line.words again to fill o.words.
    const std::string command = line.words[0];
    if (command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Options o;
    // Option errors were already printed by take_options; only the exit code is left to return.
    if (!take_options(line, o)) return twtools::kExitUsage;
    if (command == "list" && o.words.empty()) return list(o);
    if (command == "show" && o.words.size() == 1) {
        auto p = platform::Printer::open(o.words[0]);
        if (!p) return fail(p.error());
        auto info = p->get_printer(2);
        if (!info) return fail(info.error());
        print_info(*info);
        return 0;
    }
    if (command == "add-sim") return add_sim(o);
    if (command == "add-older") return add_older(o);
    if (command == "add") return add(o);
    if (command == "connect") return connect(o);
    if (command == "remove") return remove(o);
    if (command == "route-shares" && o.words.empty()) {
        platform::Status s = route_shares();
        if (!s) return fail(s.error());
        std::printf("The share provider is registered for TWAPI2 (%s).\n", TWP_SHARE_PROVIDER);
        return 0;
    }
    return usage_error("bad command line for '" + command + "'");
}
