// twprinter: the CUPS backend for printers of this family on a twprinter
// computer (the machine root of TWPRINTER_ROOT, or the default one).
//
// Run without arguments it lists the devices it can print to, one line each,
// as cups-deviced asks backends. Run as the scheduler runs it
//
//   twprinter job-id user title copies options [file]    (DEVICE_URI=twprinter://PRINTER)
//
// it reads the printer's status through TWAPI2, as every application of the
// computer does, and reports it in the scheduler's words on standard error
// (ATTR marker-* lines, STATE +/- printer-state-reasons, INFO text); waits,
// for a bounded time, for a printer in an error state to become ready; sends
// the job's bytes the way the spooler sends a job: to the printer's port, which
// the local-port provider maps to the simulated printer; and reports the
// status once more after the job.
//
// Every wait on the printer is bounded by the URI's timeout: a printer that
// stops answering ends the backend with CUPS_BACKEND_RETRY and the
// offline-report reason, whatever call it was in.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "contract/api_binding.h"
#include "contract/channel_info.h"
#include "contract/result_codes.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/older_twapi/older_config.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"
#include "platform/system/spooler.h"
#include "tools/api_result_text.h"
#include "tools/cups_backend/backend_report.h"
#include "tools/cups_backend/device_uri.h"
#include "tools/printer_state.h"
#include "tools/tool_version.h"

using namespace contract;

namespace {

// The scheduler's backend exit codes (CUPS_BACKEND_*), by their meaning.
enum BackendExit : int {
    kBackendOk = 0,            // the job was printed
    kBackendFailed = 1,        // the job failed; the queue's error policy decides
    kBackendAuthRequired = 2,  // not used: the computer asks nobody for a password
    kBackendHold = 3,          // not used
    kBackendStop = 4,          // the queue cannot work until a person mends it: stop it
    kBackendCancel = 5,        // not used
    kBackendRetry = 6,         // try the job again later
    kBackendRetryCurrent = 7,  // not used
};

constexpr const char* kUsage =
    "usage: twprinter                        list the printers it reaches (CUPS device discovery)\n"
    "       twprinter JOB USER TITLE COPIES OPTIONS [FILE]\n"
    "                                        print FILE (or standard input) on DEVICE_URI, as\n"
    "                                        the CUPS scheduler runs it; reports on standard error\n"
    "       twprinter --help | --version\n"
    "DEVICE_URI is twprinter://PRINTER[?timeout=MS][&wait=SECONDS], PRINTER being a\n"
    "printer of the computer named by TWPRINTER_ROOT, percent-encoded (Desk%20Printer).\n"
    "timeout bounds every wait on the printer (default 10000 ms); wait is how long a job\n"
    "waits for a printer in an error state before the scheduler retries it (default 300 s).\n"
    "Exit codes are the CUPS backend codes: 0 printed, 1 failed, 4 stop the queue (no such\n"
    "printer, or the computer cannot reach it), 6 retry later (the printer does not answer,\n"
    "or stayed in an error state).\n";

// How often a printer in an error state is asked again.
constexpr auto kErrorPoll = std::chrono::milliseconds(1000);
// How much of the job is read and sent at a time.
constexpr std::size_t kChunk = 64 * 1024;

// One line to the scheduler, whole.
void say(const std::string& line) {
    std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// Holds one wait on the printer to its time. TWAPI2's status request and the
// simulator's answer have no time limit of their own, so when the time is up
// the backend says so and ends with `code`, whatever call it is in.
class Deadline {
public:
    Deadline(int ms, std::string message, BackendExit code) : message_(std::move(message)) {
        thread_ = std::thread([this, ms, code] {
            std::unique_lock lock(mutex_);
            if (cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) return;
            // Not through stdio: the main thread may be anywhere.
            ssize_t ignored = ::write(STDERR_FILENO, message_.data(), message_.size());
            (void)ignored;
            ::_exit(code);
        });
    }
    // A printer that stops answering: reported offline, the job retried later.
    static std::string offline(int ms, const std::string& printer) {
        return "STATE: -connecting-to-device\nSTATE: +offline-report\nERROR: " + printer + " did not answer within " +
               std::to_string(ms) + " ms; the job will be tried again\n";
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::string message_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// Whether the printer was there to answer when the backend gave up.
enum class Reached { Yes, No };

// A failure that ends the backend: its ERROR text and exit code.
struct Stop {
    std::string error;
    BackendExit code;
    Reached reached = Reached::Yes;
};

// Where the printer's data goes: the simulated printer behind its port (or
// behind the older two-way library's mapping).
std::variant<std::string, Stop> simulator_of(const twcups::DeviceUri& uri) {
    const std::string& name = uri.printer;
    for (const auto& [mapped, simulator] : oldtwapi::mapped_printers())
        if (platform::iequals(mapped, name)) return simulator;
    if (uri.is_port) {
        if (auto sim = lptprov::simulator_of_port(name)) return *sim;
        return Stop{"no port \"" + name + "\" on this computer", kBackendStop};
    }
    auto printer = platform::Printer::open(name);
    if (!printer) {
        if (printer.error().code == platform::ERROR_INVALID_PRINTER_NAME)
            return Stop{"no printer \"" + name + "\" on this computer (twspool list shows them)", kBackendStop};
        return Stop{"the printers of this computer cannot be read: " + printer.error().describe(), kBackendStop};
    }
    auto info = printer->get_printer(2);
    if (!info) return Stop{"printer \"" + name + "\": " + info.error().describe(), kBackendStop};
    if (!info->server_name.empty())
        return Stop{
            "printer \"" + name + "\" belongs to " + info->server_name + "; print to it on that computer's queue",
            kBackendStop};
    if (auto sim = lptprov::simulator_of_port(info->port_name)) return *sim;
    return Stop{"printer \"" + name + "\" is on port " + info->port_name + ", which leads to no printer of this family",
                kBackendStop};
}

// The printer's status channel, open through TWAPI2 for the whole job.
class StatusSource {
public:
    static std::variant<std::unique_ptr<StatusSource>, Stop> open(const twcups::DeviceUri& uri) {
        auto module = platform::load_library("TWAPI2.DLL");
        if (!module)
            return Stop{
                "cannot load TWAPI2 (set TWPRINTER_LIBRARY_PATH for the scheduler): " + module.error().describe(),
                kBackendStop};
        auto bound = bind_api(*module);
        if (!bound) return Stop{"TWAPI2: " + bound.error().describe(), kBackendStop};
        std::unique_ptr<StatusSource> s(new StatusSource(*bound, uri));
        Deadline deadline(uri.timeout_ms, Deadline::offline(uri.timeout_ms, uri.printer), kBackendRetry);
        if (int r = s->api_.TWInitialize(); r != 0)
            return Stop{"TWAPI2 did not start (" + std::to_string(r) + ")", kBackendStop};
        s->outcome_ = kBackendStop;  // what the failures below end with, unless they say otherwise
        s->initialised_ = true;
        const int kind = uri.is_port ? 0 : 1;
        int size = 0;
        int r = s->api_.TWGetAvailableChannel(kind, uri.printer.c_str(), nullptr, &size);
        std::vector<unsigned char> table(static_cast<std::size_t>(std::max(size, 0)));
        if (r == TW_BUFFER_TOO_SMALL) r = s->api_.TWGetAvailableChannel(kind, uri.printer.c_str(), table.data(), &size);
        if (r < 0) return s->refused("the channel table", r);
        const std::size_t listed = std::min(table.size(), static_cast<std::size_t>(r) * kChannelInfoSize);
        auto channels = decode_channel_table(std::span(table).first(listed));
        if (!channels) return s->refused("the channel table", TW_PROVIDER_MINUS2);
        for (const auto& c : *channels)
            if (c.mode & kModeStatus) {
                s->channel_ = static_cast<std::uint32_t>(c.channel);
                break;
            }
        if (!s->channel_) return Stop{uri.printer + " offers no status channel", kBackendStop};
        s->handle_ = s->api_.TWOpenChannel(kind, uri.printer.c_str(), static_cast<int>(*s->channel_));
        if (s->handle_ <= 0) return s->refused("opening its status channel", s->handle_);
        return s;
    }

    // Closes the channel and releases TWAPI2. The outcome is known by now,
    // so a release that does not come back in time ends the backend with it.
    void close(BackendExit outcome) {
        Deadline deadline(uri_.timeout_ms, "DEBUG: TWAPI2 did not release in time\n", outcome);
        if (handle_ > 0) api_.TWCloseChannel(handle_);
        if (initialised_) api_.TWRelease();
        handle_ = 0;
        initialised_ = false;
    }
    ~StatusSource() { close(outcome_); }
    StatusSource(const StatusSource&) = delete;
    StatusSource& operator=(const StatusSource&) = delete;

    // The printer's state now; nothing when its reply does not decode.
    std::variant<std::optional<twtools::PrinterState>, Stop> read() {
        Deadline deadline(uri_.timeout_ms, Deadline::offline(uri_.timeout_ms, uri_.printer), kBackendRetry);
        std::vector<unsigned char> reply(2048);
        int n = static_cast<int>(reply.size());
        int r = api_.TWGetStatus(handle_, reply.data(), &n);
        if (r == TW_BUFFER_TOO_SMALL) {
            reply.resize(static_cast<std::size_t>(n));
            r = api_.TWGetStatus(handle_, reply.data(), &n);
        }
        if (r < 0) return refused("its status", r);
        reply.resize(static_cast<std::size_t>(r));
        return twtools::describe_status(*channel_, reply);
    }

private:
    StatusSource(ApiBinding api, twcups::DeviceUri uri) : api_(api), uri_(std::move(uri)) {}

    // The printer was found on this computer (its simulator answered), so a
    // refusal now is the printer's or its route's for the moment.
    Stop refused(const std::string& what, int code) {
        outcome_ = kBackendRetry;
        return Stop{uri_.printer + ": " + what + ": " + twtools::api_result_words(code) + "; the job will be tried again",
                    kBackendRetry, Reached::No};
    }

    ApiBinding api_;
    twcups::DeviceUri uri_;
    bool initialised_ = false;
    BackendExit outcome_ = kBackendFailed;  // the exit code should releasing hang
    std::optional<std::uint32_t> channel_;
    int handle_ = 0;
};

int stop_with(const Stop& s) {
    say("STATE: -connecting-to-device");
    if (s.reached == Reached::No) say("STATE: +offline-report");
    say("ERROR: " + s.error);
    return s.code;
}

void report(const std::optional<twtools::PrinterState>& state) {
    if (!state) {
        say("WARNING: the printer's status reply does not decode; its state is not known");
        return;
    }
    for (const auto& line : twcups::report_lines(*state)) say(line);
}

bool same_report(const std::optional<twtools::PrinterState>& a, const std::optional<twtools::PrinterState>& b) {
    if (!a || !b) return !a && !b;
    return twcups::report_lines(*a) == twcups::report_lines(*b);
}

// Discovery: a line for the scheme, so a person can type a URI, and one per
// printer of the computer that this backend reaches.
int list_devices() {
    std::printf("network %s \"Unknown\" \"twprinter simulated printer\"\n", std::string(twcups::kScheme).c_str());
    // A computer that was never set up has no printers; asking would create it.
    if (!std::filesystem::exists(platform::machine_root_path())) return kBackendOk;
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    if (printers)
        for (const auto& p : *printers) {
            if (!lptprov::simulator_of_port(p.port_name)) continue;
            std::printf("direct %s \"%s\" \"%s (twprinter)\"\n", twcups::make_device_uri(p.printer_name).c_str(),
                        p.driver_name.empty() ? "Unknown" : p.driver_name.c_str(), p.printer_name.c_str());
        }
    for (const auto& [name, simulator] : oldtwapi::mapped_printers())
        std::printf("direct %s \"Unknown\" \"%s (twprinter, older two-way library)\"\n",
                    twcups::make_device_uri(name).c_str(), name.c_str());
    return kBackendOk;
}

// Sends the job: the file `copies` times, or standard input once (the
// filters made the copies then). Each piece is held to the timeout.
std::optional<Stop> send_job(twsim::SimulatorConnection& printer, const twcups::DeviceUri& uri, int fd, int copies,
                             long long& sent) {
    std::vector<std::uint8_t> buffer(kChunk);
    for (int copy = 0; copy < copies; ++copy) {
        if (copy > 0 && ::lseek(fd, 0, SEEK_SET) != 0)
            return Stop{std::string("cannot read the job again: ") + std::strerror(errno), kBackendFailed};
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Stop{std::string("cannot read the job: ") + std::strerror(errno), kBackendFailed};
            if (n == 0) break;
            Deadline deadline(uri.timeout_ms, Deadline::offline(uri.timeout_ms, uri.printer), kBackendRetry);
            auto taken = printer.print(std::span(buffer).first(static_cast<std::size_t>(n)));
            if (!taken)
                return Stop{uri.printer + " went away while printing (" + taken.error().describe() +
                                "); the job will be tried again",
                            kBackendRetry, Reached::No};
            sent += *taken;
        }
    }
    return std::nullopt;
}

int print_on(StatusSource& status, twsim::SimulatorConnection& printer, const twcups::DeviceUri& uri, int fd,
             int copies);

int print_job(int argc, char** argv) {
    const char* env_uri = std::getenv("DEVICE_URI");
    std::string text = env_uri ? env_uri : (std::strstr(argv[0], "://") ? argv[0] : "");
    if (text.empty()) {
        say("ERROR: no DEVICE_URI; the scheduler names the printer there (twprinter://PRINTER)");
        return kBackendFailed;
    }
    auto parsed = twcups::parse_device_uri(text);
    if (auto* why = std::get_if<std::string>(&parsed)) {
        say("ERROR: bad device URI \"" + text + "\": " + *why);
        return kBackendFailed;
    }
    const twcups::DeviceUri uri = std::get<twcups::DeviceUri>(parsed);

    int copies = 1;
    int fd = STDIN_FILENO;
    if (argc == 7) {
        copies = std::max(1, std::atoi(argv[4]));
        fd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            say("ERROR: cannot open the job file " + std::string(argv[6]) + ": " + std::strerror(errno));
            return kBackendFailed;
        }
    }
    say("DEBUG: job " + std::string(argv[1]) + " of " + argv[2] + " (\"" + argv[3] + "\") to " + uri.printer);

    say("STATE: +connecting-to-device");
    auto simulator = simulator_of(uri);
    if (auto* s = std::get_if<Stop>(&simulator)) return stop_with(*s);
    const std::string& sim_name = std::get<std::string>(simulator);
    auto connection = twsim::SimulatorConnection::connect(sim_name);
    if (!connection)
        return stop_with({"the printer " + uri.printer + " is not running (twprinter-sim start \"" + sim_name +
                              "\"); the job will be tried again",
                          kBackendRetry, Reached::No});
    auto opened = StatusSource::open(uri);
    if (auto* s = std::get_if<Stop>(&opened)) return stop_with(*s);
    StatusSource& status = *std::get<std::unique_ptr<StatusSource>>(opened);
    const int code = print_on(status, **connection, uri, fd, copies);
    status.close(static_cast<BackendExit>(code));
    return code;
}

// The job on a printer that answered: its state reported, waited for while
// it cannot print, the data sent, the state reported again.
int print_on(StatusSource& status, twsim::SimulatorConnection& printer, const twcups::DeviceUri& uri, int fd,
             int copies) {
    auto now = status.read();
    if (auto* s = std::get_if<Stop>(&now)) return stop_with(*s);
    auto state = std::get<std::optional<twtools::PrinterState>>(now);
    say("STATE: -connecting-to-device");
    report(state);

    // A printer that cannot print (paper, ink, jam) is waited for, within
    // the URI's wait; the scheduler shows its reasons meanwhile.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(uri.wait_seconds);
    while (state && state->state == "stopped") {
        const auto left = give_up - std::chrono::steady_clock::now();
        if (left.count() <= 0)
            return stop_with({uri.printer + ": " + state->message + "; the job will be tried again", kBackendRetry});
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kErrorPoll));
        auto again = status.read();
        if (auto* s = std::get_if<Stop>(&again)) return stop_with(*s);
        auto next = std::get<std::optional<twtools::PrinterState>>(again);
        if (!same_report(state, next)) report(next);
        state = std::move(next);
    }

    say("INFO: printing on " + uri.printer);
    long long sent = 0;
    if (auto failed = send_job(printer, uri, fd, copies, sent)) return stop_with(*failed);
    if (fd != STDIN_FILENO) ::close(fd);
    say("DEBUG: " + std::to_string(sent) + " bytes sent");

    auto after = status.read();
    if (auto* s = std::get_if<Stop>(&after)) return stop_with(*s);
    report(std::get<std::optional<twtools::PrinterState>>(after));
    return kBackendOk;
}

}  // namespace

int main(int argc, char** argv) {
    // A printer that goes away while data is on its way is a result, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    if (argc == 1) return list_devices();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return kBackendOk;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("twprinter %s\n", twtools::kVersion);
        return kBackendOk;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "twprinter: bad command line\n%s", kUsage);
        return kBackendFailed;
    }
    return print_job(argc, argv);
}
