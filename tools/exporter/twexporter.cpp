// twexporter: the printers of a simulated computer as Prometheus metrics, for
// monitoring and home automation. GET /metrics reads every printer through
// TWAPI2 (one probe process per printer, each held to --timeout), decodes each
// reply with the tools' status decoder, and answers in the text exposition
// format.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "tools/command_line.h"
#include "tools/exporter/http_server.h"
#include "tools/exporter/metrics_text.h"
#include "tools/exporter/printer_list.h"
#include "tools/exporter/printer_probe.h"
#include "tools/printer_state.h"
#include "tools/tool_version.h"

using namespace twexporter;

namespace {

constexpr const char* kSynopsis = "usage: twexporter [OPTIONS]\n";
constexpr const char* kDetails =
    "Serves the printers' state as Prometheus metrics at http://ADDRESS:PORT/metrics.\n"
    "  --listen=ADDR:PORT     where to listen (default 127.0.0.1:9632; [::1]:PORT for IPv6)\n"
    "  --printer=NAME         read this printer (repeatable); without --printer and\n"
    "                         --port, every printer of the computer's spooler and of the\n"
    "                         older two-way library, as `twspool list` shows them\n"
    "  --port=NAME            read this port name (\\\\SERVER\\share) (repeatable)\n"
    "  --timeout=MS           a printer that has not answered in MS ms is reported\n"
    "                         twprinter_up 0 (default 5000)\n"
    "  --request-timeout=MS   a client's request must arrive within MS ms (default 5000)\n"
    "  --max-clients=N        connections served at once; more get 503 (default 16)\n"
    "  --help, --version\n"
    "The computer is the machine root named by TWPRINTER_ROOT; TWAPI2 is found as\n"
    "every program of the system finds it (TWPRINTER_LIBRARY_PATH from a build tree).\n"
    "Stops on SIGTERM or SIGINT. Exit codes: 0 stopped, 1 failed (cannot listen),\n"
    "2 bad command line.\n";

// Matches the "1 failed" exit code that kDetails lists.
constexpr int kExitFailed = 1;

const twtools::CommandLineParser& parser() {
    using twtools::TakesValue;
    // Built once, on the first call, as a function-local static.
    static const twtools::CommandLineParser p = [] {
        twtools::CommandLineParser made("twexporter", kSynopsis,
                                        {{"listen", TakesValue::Yes},
                                         {"printer", TakesValue::Yes},
                                         {"port", TakesValue::Yes},
                                         {"timeout", TakesValue::Yes},
                                         {"request-timeout", TakesValue::Yes},
                                         {"max-clients", TakesValue::Yes}},
                                        kDetails);
        made.runs_bare();  // it serves with its defaults
        return made;
    }();
    return p;
}

int usage_error(const std::string& what) { return parser().usage_error(what); }

// A whole number from 1 to `max`.
bool parse_positive(const char* text, long max, long& out) {
    char* end = nullptr;
    // strtol sets errno only on overflow and never clears it, so errno is reset first to make the
    // ERANGE check refer to this call.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters ("50ms"), overflow, and values outside 1..max;
    // strtol still lets leading blanks and a '+' through. With max 4096, "16" gives 16, while "0"
    // and "5000" fail.
    if (end == text || *end != 0 || errno == ERANGE || v < 1 || v > max) return false;
    out = v;
    return true;
}

// The probe program lives beside this one.
std::string probe_program() {
    std::error_code error;
    // /proc/self/exe links to this running executable. If it cannot be read, the bare program name
    // is returned without a directory.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path("twexporter-probe") : self.parent_path() / "twexporter-probe").string();
}

const char* kIndexPage =
    "<!DOCTYPE html>\n<html><head><title>twexporter</title></head><body>\n"
    "<h1>twexporter</h1>\n<p>The printers' state as Prometheus metrics: <a href=\"/metrics\">/metrics</a></p>\n"
    "</body></html>\n";

class Exporter {
public:
    // The probe program's path is resolved once, here, and is not looked up again on each scrape.
    Exporter(std::vector<ProbeTarget> named, int timeout_ms)
        : named_(std::move(named)), timeout_ms_(timeout_ms), probe_(probe_program()) {}

    HttpResponse respond(const HttpRequest& request) {
        // The path is checked before the method, so a POST to an unknown path gets 404 rather than
        // 405. HEAD on /metrics runs a full scrape, the same as GET.
        const bool known = request.path == "/metrics" || request.path == "/";
        if (!known) return {404, "text/plain; charset=utf-8", "not found; the metrics are at /metrics\n", {}};
        if (request.method != "GET" && request.method != "HEAD")
            return {405, "text/plain; charset=utf-8", "only GET and HEAD\n", "GET, HEAD"};
        if (request.path == "/") return {200, "text/html; charset=utf-8", kIndexPage, {}};
        return scrape();
    }

private:
    HttpResponse scrape() {
        // Works on a copy of the names. When no name was given, the printers are listed again on
        // every scrape, so a printer added to the spooler shows up at the next scrape.
        std::vector<ProbeTarget> targets = named_;
        if (targets.empty()) {
            // The platform's registry is read by one thread at a time here.
            std::lock_guard lock(list_mutex_);
            // The lock covers only the listing; probing runs outside it, so scrapes that reach
            // this point together wait only for one another's listing.
            auto listed = spooler_printers();
            if (!listed)
                return {500, "text/plain; charset=utf-8", "cannot list the printers: " + listed.error().describe() + "\n",
                        {}};
            targets = std::move(*listed);
        }
        // One result comes back per target, in the same order, so index i refers to the same
        // printer in both vectors.
        const auto results = probe_printers(probe_, targets, timeout_ms_);
        std::vector<PrinterReading> readings;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            PrinterReading r;
            r.printer = targets[i].name;
            // up means only that the probe answered; a reply that does not decode still gives up
            // 1, but with no state.
            r.up = results[i].answer.answered;
            r.seconds = results[i].seconds;
            if (r.up) r.state = twtools::describe_status(results[i].answer.channel, results[i].answer.reply);
            // The failure text is empty for an answered probe, so a printer that answers with a
            // decodable reply reports no trouble.
            std::string trouble = results[i].answer.failure;
            if (r.up && !r.state) trouble = "its status reply does not decode";
            // Called for every printer on every scrape. An empty trouble string means the printer
            // is fine.
            report_change(r.printer, trouble);
            readings.push_back(std::move(r));
        }
        return {200, kMetricsContentType, render_metrics(readings, twtools::kVersion), {}};
    }

    // A person reads why a printer is down once, when it goes down or its
    // reason changes, and once when it answers again; not at every scrape.
    void report_change(const std::string& printer, const std::string& trouble) {
        // Guards the trouble map against calls of respond that run at the same time.
        std::lock_guard lock(trouble_mutex_);
        // The first sight of a printer records it as fine. A printer that is fine at first sight
        // therefore prints nothing, and one that is down at first sight prints its reason once.
        // Example: "timed out" prints down, a second "timed out" prints nothing, and then an empty
        // trouble prints answers again.
        auto [it, added] = trouble_.try_emplace(printer, std::string());
        if (it->second == trouble) return;
        if (!trouble.empty())
            std::fprintf(stderr, "twexporter: %s: down: %s\n", printer.c_str(), trouble.c_str());
        else if (!added)
            std::fprintf(stderr, "twexporter: %s: answers again\n", printer.c_str());
        it->second = trouble;
    }

    std::vector<ProbeTarget> named_;
    int timeout_ms_;
    std::string probe_;
    std::mutex list_mutex_;
    std::mutex trouble_mutex_;
    std::map<std::string, std::string> trouble_;  // by printer: why it is down, or empty
};

}  // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:9632";
    std::vector<ProbeTarget> named;
    long timeout = 5000;
    ServerLimits limits;
    twtools::CommandLine line;
    // When parse returns a code, the run ends with that code.
    if (auto code = parser().parse(argc, argv, line)) return *code;
    if (!line.words.empty()) return usage_error("unexpected argument " + line.words.front());
    // Options are taken in order, so the last --listen, --timeout, --request-timeout or
    // --max-clients given wins, while --printer and --port add up.
    for (const auto& [name, value] : line.options) {
        long number = 0;
        if (name == "listen") {
            listen = value;
        } else if (name == "printer") {
            named.push_back({NameKind::Printer, value});
        } else if (name == "port") {
            named.push_back({NameKind::Port, value});
        } else if (name == "timeout") {
            // The bound keeps the value within the int that the Exporter takes at construction.
            if (!parse_positive(value.c_str(), INT_MAX / 2, timeout)) return usage_error("not a timeout in ms: " + value);
        } else if (name == "request-timeout") {
            if (!parse_positive(value.c_str(), INT_MAX / 2, number)) return usage_error("not a timeout in ms: " + value);
            limits.request_timeout_ms = static_cast<int>(number);
        } else if (name == "max-clients") {
            if (!parse_positive(value.c_str(), 4096, number)) return usage_error("not a client count: " + value);
            limits.max_clients = static_cast<int>(number);
        }
    }
    // A printer named twice would be two series of the same labels.
    std::vector<ProbeTarget> unique;
    for (auto& t : named) {
        // An empty name is a usage error even when an earlier name was valid.
        if (t.name.empty()) return usage_error("an empty printer name");
        // Names are compared without case and without regard to kind, and the first spelling is
        // kept. "--printer=Laser --port=LASER" gives a single printer target named Laser.
        if (std::none_of(unique.begin(), unique.end(), [&](const ProbeTarget& u) { return platform::iequals(u.name, t.name); }))
            unique.push_back(std::move(t));
    }
    named = std::move(unique);
    const auto address = parse_listen_address(listen);
    if (!address) return usage_error("not ADDRESS:PORT with a numeric address: " + listen);

    // The stop signals are taken through a descriptor the server watches;
    // blocked before any thread starts, so every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // SFD_CLOEXEC keeps this descriptor out of the probe processes.
    const int stop_fd = ::signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (stop_fd < 0) {
        std::perror("twexporter: signalfd");
        return kExitFailed;
    }

    Exporter exporter(std::move(named), static_cast<int>(timeout));
    auto server = HttpServer::create(*address, limits, [&](const HttpRequest& r) { return exporter.respond(r); });
    if (!server) {
        std::fprintf(stderr, "twexporter: cannot listen on %s: %s\n", listen.c_str(), server.error().describe().c_str());
        return kExitFailed;
    }
    // A host containing ':' is IPv6 and is put in brackets in the URL. The port printed is the one
    // the server reports, not the one parsed from --listen.
    const bool v6 = address->host.find(':') != std::string::npos;
    std::printf("twexporter: listening on http://%s%s%s:%u/metrics\n", v6 ? "[" : "", address->host.c_str(),
                v6 ? "]" : "", static_cast<unsigned>((*server)->port()));
    // stdout is fully buffered when it is not a terminal, so the line is flushed before serving
    // blocks.
    std::fflush(stdout);
    (*server)->serve(stop_fd);
    ::close(stop_fd);
    return 0;
}
