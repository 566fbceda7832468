// twprinter-sim: runs a simulated printer of this printer family and changes
// its state while it runs. See README.md beside this file.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "outside/printer_sim/endpoint.h"
#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/sim_connection.h"
#include "outside/printer_sim/sim_server.h"
#include "tools/command_line.h"

namespace {

// The text printed by help, and the parser's usage text; the exit codes it lists are those main
// and start return.
constexpr const char* kUsage =
    "usage: twprinter-sim serve NAME [--model MODEL]  run printer NAME here until stopped\n"
    "       twprinter-sim start NAME [--model MODEL] [--timeout MS]\n"
    "                                                 the same in the background; returns once it\n"
    "                                                 answers, or ends it after MS (default 30000)\n"
    "       twprinter-sim set NAME KEY=VALUE...       change the running printer's state\n"
    "       twprinter-sim show NAME [--json]          print its state, status reply and device ID\n"
    "       twprinter-sim stop NAME                   end the printer's simulator\n"
    "       twprinter-sim list                        the simulated printers of this computer\n"
    "       twprinter-sim models                      the models it can simulate\n"
    "       twprinter-sim --help | --version\n"
    "Settings (numbers decimal or 0x-hex):\n"
    "  st=N|auto  er=N|none|auto (error=)  ink.NAME=0..252|NA|RE|WE|CI  (NAME: black,\n"
    "  cyan, ..., an index or all)  lowlevel=N  wr=auto|none|N,N..  rv=N|none  tc=N|none\n"
    "  rc=N|none  paperout=0|1  jam=0|1  printing=0|1  busy=MS  silent=0|1  hbm=N\n"
    "  remain.black|remain.color=N|navl|busy|auto\n"
    "  cart.black|cart.color.year|month|ic1|ic2|ik1|ik2|maker=VALUE\n"
    "The computer is the machine root named by TWPRINTER_ROOT; printer NAME listens\n"
    "at printers/<name>.sock in the computer's runtime folder (under $XDG_RUNTIME_DIR,\n"
    "else /dev/shm; <root>/objects links to it) and writes its pid to printers/<name>.pid.\n"
    "Exit codes: 0 done, 1 failed (e.g. the printer is not running), 2 bad command line,\n"
    "6 the started printer did not answer within the timeout.\n";

const twtools::CommandLineParser& parser() {
    using twtools::TakesValue;
    // Built once, on first use. Only model and timeout take a value; json is a plain switch.
    static const twtools::CommandLineParser p(
        "twprinter-sim", kUsage, {{"model", TakesValue::Yes}, {"json"}, {"timeout", TakesValue::Yes}});
    return p;
}

constexpr std::uint32_t kDefaultStartTimeoutMs = 30000;

int usage_error(const std::string& what) { return parser().usage_error(what); }

// Reports on stderr and gives exit code 1, the same for platform errors and simulator errors.
int fail(const platform::Error& e) {
    std::fprintf(stderr, "twprinter-sim: %s\n", e.describe().c_str());
    return 1;
}

int fail(const twsim::SimError& e) {
    std::fprintf(stderr, "twprinter-sim: %s\n", e.describe().c_str());
    return 1;
}

enum class Detach { No, Yes };

int serve(const std::string& name, const std::string& model_name, Detach detach = Detach::No) {
    // The name is checked before the model, so a bad name is reported even when the model is also
    // wrong; both are usage errors (exit 2).
    if (auto s = twsim::validate_printer_name(name); !s) return usage_error(s.error().describe());
    const twsim::PrinterModel* model = twsim::find_model(model_name);
    if (!model) return usage_error("unknown model '" + model_name + "' (twprinter-sim models lists them)");

    // Signals become readable bytes for the poll loop, so a stop by pid
    // still removes the socket and the pid file.
    sigset_t stop_signals;
    // Blocking has to come before the signalfd and before the socket exists. Otherwise a signal
    // arriving in between would end the process by default and leave the socket and pid file
    // behind. SIGHUP is included because the terminal's hangup would otherwise kill it.
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stop_signals, nullptr) != 0)
        return fail(platform::errno_error("sigprocmask", "stop signals", errno));
    twsim::UniqueFd signals(::signalfd(-1, &stop_signals, SFD_CLOEXEC));
    if (!signals) return fail(platform::errno_error("signalfd", "stop signals", errno));

    // Fails, among other reasons, when a simulator of this name already answers.
    auto server = twsim::SimulatorServer::create(name, *model);
    if (!server) return fail(server.error());
    // The line starting with "ready:" is the handshake start waits for. The flush is needed
    // because stdout is a pipe under start, where it is fully buffered.
    std::printf("ready: printer %s (%s) at %s, pid %ld\n", name.c_str(), model->device_id.model.c_str(),
                (*server)->socket_file().c_str(), static_cast<long>(::getpid()));
    std::fflush(stdout);
    if (detach == Detach::Yes) {
        // The starter has its answer; let go of its output so that nobody
        // reading it waits for this printer to end.
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    // Blocks until a client stop or a byte on the signalfd.
    platform::Status s = (*server)->run(signals.get());
    if (!s) return fail(s.error());
    return 0;
}

// Runs serve in a new session in the background and returns once the printer
// answers (0) or the background process gave up (its exit code). One that has
// not answered within timeout_ms is ended: nobody would know it was there.
int start(const std::string& name, const std::string& model_name, std::uint32_t timeout_ms) {
    // The pipe carries the child's "ready:" line back. O_CLOEXEC does not affect the child's
    // stdout copy, since dup2 clears it on the new descriptor.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return fail(platform::errno_error("pipe2", "start", errno));
    pid_t child = ::fork();
    if (child < 0) return fail(platform::errno_error("fork", "start", errno));
    // The child runs serve with the pipe as stdout. setsid takes it out of the caller's session so
    // terminal signals and hangup no longer reach it. std::exit flushes stdio before ending.
    if (child == 0) {
        ::close(ready[0]);
        ::setsid();
        ::dup2(ready[1], STDOUT_FILENO);
        ::close(ready[1]);
        // stdin from /dev/null, so the background printer never reads the caller's terminal.
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        std::exit(serve(name, model_name, Detach::Yes));
    }
    ::close(ready[1]);
    // One deadline for the whole wait; each poll gets only what is left of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    for (bool more = true; more;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{ready[0], POLLIN, 0};
        // The clamp matters: a negative timeout would make poll wait forever. For example, with
        // 30000 ms and 29990 elapsed, poll waits 10 ms; past the deadline it waits 0 and reports a
        // timeout.
        const int n = ::poll(&fd, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (n < 0 && errno == EINTR) continue;
        // On timeout the child is killed and reaped so no half-started printer lingers. timed_out
        // gives the timeout exit code (6 in the usage text).
        if (n == 0) {
            ::close(ready[0]);
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return parser().timed_out("printer " + name + " did not answer within " + std::to_string(timeout_ms) +
                                      " ms; it was ended");
        }
        char c;
        // Reads one byte at a time so nothing past the first line is taken. The loop ends on
        // newline, end of file, a read error or a poll error other than EINTR.
        more = n > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n';
        if (more) line += c;
    }
    ::close(ready[0]);
    // A prefix match: the whole "ready:" line is passed on to the caller's stdout.
    if (line.rfind("ready:", 0) == 0) {
        std::printf("%s\n", line.c_str());
        return 0;
    }
    // No ready line means serve gave up. Its exit code is passed on, for example 2 for a bad name
    // or model, and a child ended by a signal gives 1.
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Checking the name here lets main tell a bad name (exit 2) from a printer that cannot be reached
// (exit 1).
platform::Result<std::unique_ptr<twsim::SimulatorConnection>> connect(const std::string& name) {
    if (auto s = twsim::validate_printer_name(name); !s) return s.error();
    return twsim::SimulatorConnection::connect(name);
}

// The show text ("# printer MODEL", KEY=VALUE lines, "# status reply: ...",
// "# device ID: ...") as one JSON object: the settings by their keys, the
// rest by name.
nlohmann::json show_json(const std::string& name, const std::string& text) {
    nlohmann::json settings = nlohmann::json::object();
    nlohmann::json out{{"printer-name", name}};
    const std::pair<const char*, const char*> comments[] = {
        {"# printer ", "printer-make-and-model"}, {"# status reply: ", "status-reply"}, {"# device ID: ", "printer-device-id"}};
    // Splits on '\n'; a last line without one is still read, and a trailing newline adds no empty
    // line.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        bool comment = false;
        // Each of the three known comment lines becomes its named field with the prefix removed. A
        // repeated one keeps its last value.
        for (const auto& [head, key] : comments)
            if (line.rfind(head, 0) == 0) {
                out[key] = line.substr(std::strlen(head));
                comment = true;
            }
        // Other '#' lines, empty lines and lines without '=' are dropped.
        if (comment || line.empty() || line[0] == '#') continue;
        // Splits at the first '=', so "wr=1,2" gives key "wr" and value "1,2". Values stay
        // strings, and a repeated key keeps the last one.
        if (auto eq = line.find('='); eq != std::string::npos) settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    out["settings"] = settings;
    return out;
}

// Only an error coded ERROR_INVALID_NAME counts as a command-line mistake; any other failure is
// exit 1.
int bad_name_or_fail(const platform::Error& e) {
    return e.code == platform::ERROR_INVALID_NAME ? usage_error(e.describe()) : fail(e);
}

}  // namespace

int main(int argc, char** argv) {
    twtools::CommandLine cl;
    // A present code means the parser has already finished the run itself (help, version or a
    // parse error).
    if (auto code = parser().parse(argc, argv, cl)) return *code;
    const std::vector<std::string>& args = cl.words;
    if (args.empty()) return usage_error("missing command");
    const std::string& command = args[0];
    if (command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Each option belongs to its commands.
    const bool json = cl.has("json");
    // Options are checked against the command before any dispatch, so a misplaced option is
    // refused even for a command that would fail anyway.
    if (json && command != "show") return usage_error("--json is for show");
    if (cl.has("model") && command != "serve" && command != "start") return usage_error("--model is for serve and start");
    if (cl.has("timeout") && command != "start") return usage_error("--timeout is for start");
    // Handled first, so the plain show branch below never sees --json.
    if (command == "show" && args.size() == 2 && json) {
        auto c = connect(args[1]);
        if (!c) return bad_name_or_fail(c.error());
        auto text = (*c)->show();
        if (!text) return fail(text.error());
        // Indent 2 with non-ASCII kept as it is. The replace handler substitutes invalid UTF-8
        // from the printer's text instead of letting dump throw.
        std::printf("%s\n", show_json(args[1], *text).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        return 0;
    }
    if (command == "serve" || command == "start") {
        // Without --model the first model of printer_models() is used.
        const std::string model = cl.value("model").value_or(twsim::printer_models().front().key);
        if (args.size() != 2) return usage_error(command + " takes one printer NAME");
        if (command == "serve") return serve(args[1], model);
        std::uint32_t timeout_ms = kDefaultStartTimeoutMs;
        // An unparsable timeout is a usage error rather than a silent fallback to the default.
        if (auto text = cl.value("timeout")) {
            auto ms = twtools::parse_milliseconds(*text);
            if (!ms) return usage_error("--timeout is milliseconds, not \"" + *text + "\"");
            timeout_ms = *ms;
        }
        return start(args[1], model, timeout_ms);
    }
    if (command == "models" && args.size() == 1) {
        for (const auto& m : twsim::printer_models())
            std::printf("%-12s %s, %zu inks\n", m.key.c_str(), m.device_id.model.c_str(), m.inks.size());
        return 0;
    }
    if (command == "list" && args.size() == 1) {
        auto printers = twsim::list_printers();
        if (!printers) return fail(printers.error());
        for (const auto& p : *printers)
            std::printf("%-24s pid %-8ld %s\n", p.name.c_str(), p.pid, p.answering ? "running" : "not answering");
        return 0;
    }
    if (command == "set") {
        if (args.size() < 3) return usage_error("usage: twprinter-sim set NAME KEY=VALUE...");
        // Every argument is checked before connecting, so one malformed assignment means nothing
        // is sent.
        for (std::size_t i = 2; i < args.size(); ++i)
            if (args[i].find('=') == std::string::npos) return usage_error("'" + args[i] + "' is not KEY=VALUE");
        auto c = connect(args[1]);
        if (!c) return bad_name_or_fail(c.error());
        twsim::SimStatus s = (*c)->set({args.begin() + 2, args.end()});
        if (!s) {
            // A refused assignment is the caller's input error, so it gives exit 2. Other
            // failures, such as losing the connection, give 1.
            const bool refused = s.error().refusal() == twsim::WireResult::BadControl;
            return refused ? usage_error(s.error().describe()) : fail(s.error());
        }
        return 0;
    }
    if ((command == "show" || command == "stop") && args.size() == 2) {
        auto c = connect(args[1]);
        if (!c) return bad_name_or_fail(c.error());
        if (command == "stop") {
            twsim::SimStatus s = (*c)->stop();
            return s ? 0 : fail(s.error());
        }
        auto text = (*c)->show();
        if (!text) return fail(text.error());
        std::fputs(text->c_str(), stdout);
        return 0;
    }
    // Reached for unknown commands and for known ones with the wrong number of words.
    return usage_error("bad command line for '" + command + "'");
}
