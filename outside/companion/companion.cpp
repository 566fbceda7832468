// twcompanion: a driver's companion program, as the status monitor's callers
// are: it loads the monitor library by its Windows name ("Vigilo.DLL", found
// as the loader finds any library: beside the program, in the system folder,
// or on TWPRINTER_LIBRARY_PATH) and calls its Pr exports by name.
//
//   twcompanion seed PRINTER DRIVER PORT MODEL [PROFILE]
//   twcompanion monitor PRINTER DRIVER PORT MODEL [--count N] [--interval-ms N] [--printing N]
//   twcompanion status PRINTER
//   twcompanion view PRINTER DRIVER PORT MODEL RESDLL [--type N]
//   twcompanion preferences PRINTER DRIVER PORT MODEL RESDLL
//   twcompanion print PRINTER DRIVER PORT MODEL [--count N] [--interval-ms N] [--printing N]
//                     [--com-status N] [--hold-ms N]
//
// "print" is the driver's print side while a job prints: it keeps the
// printing indicator ("K_VNTS_<printer>") open, so that a status window takes
// the status from the registry, and stores the printer's status there through
// PrGetStatus with a positive printing indicator. "--com-status 3" is the
// print side finding the printer is not the expected model: it writes
// "ComStatus" 3 and opens no channels, so each PrGetStatus says status 16.
//
// Exit codes: 0 the export(s) succeeded, 1 an export reported failure,
// 2 bad command line, 3 the monitor library or an export is missing.
#include <getopt.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "monitor/api/pr_exports.h"
#include "monitor/api/printing_indicator.h"
#include "monitor/api/settings_key.h"
#include "platform/base/handle_table.h"
#include "platform/kernel/file_mapping.h"
#include "platform/modules/library.h"
#include "platform/system/global_memory.h"
#include "platform/system/registry.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kNoLibrary = 3;
constexpr const char* kMonitorLibrary = "Vigilo.DLL";

void usage(std::FILE* out) {
    std::fputs(
        "usage: twcompanion COMMAND ARGS...\n"
        "  seed PRINTER DRIVER PORT MODEL [PROFILE]   write the printer's default settings\n"
        "  monitor PRINTER DRIVER PORT MODEL          start monitoring, read the status, end\n"
        "      --count N        status reads (default 1)\n"
        "      --interval-ms N  pause between reads (default 1000)\n"
        "      --printing N     the printing indicator passed with each read (default 0)\n"
        "  status PRINTER                              one-shot status reply\n"
        "  view PRINTER DRIVER PORT MODEL RESDLL [--type N]  open the status window (type 1 to 4)\n"
        "  preferences PRINTER DRIVER PORT MODEL RESDLL      open the preferences\n"
        "  print PRINTER DRIVER PORT MODEL            the print side of a job: hold the printing\n"
        "                                             indicator and store the status as monitor does\n"
        "      --printing N     the printing indicator passed with each read (default 1)\n"
        "      --com-status N   write \"ComStatus\" N first and open no channels (3: wrong model)\n"
        "      --hold-ms N      keep the indicator this long after the last read (default 0);\n"
        "                       SIGTERM or SIGINT ends the hold early\n"
        "The monitor library is loaded as \"Vigilo.DLL\".\n"
        "Exit codes: 0 success, 1 the library reported failure, 2 bad command line,\n"
        "3 the monitor library or one of its exports is missing.\n",
        out);
}

struct Library {
    platform::Handle module = platform::kNullHandle;
    ~Library() {
        if (module != platform::kNullHandle) (void)platform::free_library(module);
    }
    template <class F>
    F* get(const char* name) const {
        auto f = platform::get_proc_as<F>(module, name);
        if (!f) {
            std::fprintf(stderr, "twcompanion: %s has no export %s\n", kMonitorLibrary, name);
            return nullptr;
        }
        return *f;
    }
};

struct Options {
    int count = 1;
    int interval_ms = 1000;
    int printing = 0;
    int type = 1;
    bool printing_given = false;
    int com_status = -1;  // none
    int hold_ms = 0;
};

bool number(const char* text, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end) return false;
    out = static_cast<int>(v);
    return true;
}

// The printer's settings key, which PrMonitoringStart made.
bool write_com_status(const std::string& printer, const std::string& port, int value) {
    std::string path;
    const bool by_port = printer.empty();
    if (monitor::GetTargetPrnKey(by_port ? port : printer, by_port ? monitor::ListBy::Port : monitor::ListBy::Printer,
                                 &path) != 0) {
        std::fprintf(stderr, "twcompanion: no settings key for %s\n", (by_port ? port : printer).c_str());
        return false;
    }
    auto key = platform::RegKey::open(platform::RootKey::CurrentUser, path);
    if (!key || !key->set_dword("ComStatus", static_cast<std::uint32_t>(value))) {
        std::fprintf(stderr, "twcompanion: cannot write ComStatus under %s\n", path.c_str());
        return false;
    }
    return true;
}

int monitor(const Library& lib, const std::vector<std::string>& a, const Options& o, bool print_side) {
    auto start = lib.get<PrMonitoringStartFn>("PrMonitoringStart");
    auto channel = lib.get<PrGetChannelFn>("PrGetChannel");
    auto status = lib.get<PrGetStatusFn>("PrGetStatus");
    auto end = lib.get<PrMonitoringEndFn>("PrMonitoringEnd");
    if (!start || !channel || !status || !end) return kNoLibrary;
    int rc = start(0, a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), "", "", nullptr);
    std::printf("start %d\n", rc);
    if (rc != 0) {
        (void)end();
        return kFailed;
    }
    if (print_side && o.com_status >= 0) {
        if (!write_com_status(a[0], a[2], o.com_status)) {
            (void)end();
            return kFailed;
        }
        std::printf("comstatus %d\n", o.com_status);
    } else {
        std::uint32_t status_channel = 0, command_channel = 0;
        rc = channel(&status_channel, &command_channel);
        std::printf("channels %d status 0x%08x command 0x%08x\n", rc, status_channel, command_channel);
    }
    for (int i = 0; i < o.count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.interval_ms));
        std::int32_t notify = 0, sound = 0, reply = 0, number = 0, group = 0;
        const int got = status(o.printing, &notify, &sound, &reply, &number, &group);
        std::printf("status %d notify %d sound %d reply %d number %d group %d\n", got, notify, sound, reply, number,
                    group);
        std::fflush(stdout);
    }
    std::printf("end %d\n", end());
    return rc == 0 ? kOk : kFailed;
}

// The print side of one job: the printing indicator exists from before the
// first status read until after the hold.
int print_side(const Library& lib, const std::vector<std::string>& a, Options o) {
    const std::string name = monitor::printing_indicator_name(a[0], a[2]);
    const platform::Handle indicator = platform::create_file_mapping(name, 4096);
    if (indicator == platform::kNullHandle) {
        std::fprintf(stderr, "twcompanion: cannot make the printing indicator %s\n", name.c_str());
        return kFailed;
    }
    // A stop request ends the hold early and still closes the indicator. It is
    // blocked before the monitor library starts its threads, so that they
    // inherit the block and only the wait below takes it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::printf("printing %s\n", name.c_str());
    std::fflush(stdout);
    if (!o.printing_given) o.printing = 1;
    const int rc = monitor(lib, a, o, true);
    std::fflush(stdout);
    const timespec hold{o.hold_ms / 1000, (o.hold_ms % 1000) * 1000000L};
    while (sigtimedwait(&stop, nullptr, &hold) < 0 && errno == EINTR) {
    }
    (void)platform::close_handle(indicator);
    std::printf("printed\n");
    return rc;
}

// The command is known and has its number of words.
bool well_formed(const std::string& command, std::size_t words) {
    if (command == "seed") return words == 4 || words == 5;
    if (command == "monitor") return words == 4;
    if (command == "status") return words == 1;
    if (command == "view" || command == "preferences") return words == 5;
    if (command == "print") return words == 4;
    return false;
}

int run(const Library& lib, const std::string& command, const std::vector<std::string>& a, const Options& o) {
    if (command == "seed" && (a.size() == 4 || a.size() == 5)) {
        auto f = lib.get<PrSetRegDefaultValueFn>("PrSetRegDefaultValue");
        if (!f) return kNoLibrary;
        const int rc = f(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a.size() == 5 ? a[4].c_str() : "");
        std::printf("seed %d\n", rc);
        return rc == 0 ? kOk : kFailed;
    }
    if (command == "monitor" && a.size() == 4) return monitor(lib, a, o, false);
    if (command == "print" && a.size() == 4) return print_side(lib, a, o);
    if (command == "status" && a.size() == 1) {
        auto f = lib.get<PrGetPrinterStatusFn>("PrGetPrinterStatus");
        if (!f) return kNoLibrary;
        char* reply = nullptr;
        const int rc = f(a[0].c_str(), &reply);
        std::printf("status %d", rc);
        if (rc > 0 && reply) std::printf(" %.*s", rc, reply);
        std::printf("\n");
        (void)platform::global_free(reply);
        return rc > 0 ? kOk : kFailed;
    }
    if (command == "view" && a.size() == 5) {
        auto f = lib.get<PrStartViewFn>("PrStartView");
        if (!f) return kNoLibrary;
        const int rc = f(o.type, a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), "", a[4].c_str(), 0, 0);
        std::printf("view %d\n", rc);
        return rc == 0 ? kOk : kFailed;
    }
    if (command == "preferences" && a.size() == 5) {
        auto f = lib.get<PrStartPreferenceFn>("PrStartPreference");
        if (!f) return kNoLibrary;
        const int rc = f(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), "", a[4].c_str());
        std::printf("preferences %d\n", rc);
        return rc == 0 ? kOk : kFailed;
    }
    std::fprintf(stderr, "twcompanion: bad command line for '%s'\n", command.c_str());
    usage(stderr);
    return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    static const option longs[] = {{"help", no_argument, nullptr, 'h'},
                                   {"count", required_argument, nullptr, 'c'},
                                   {"interval-ms", required_argument, nullptr, 'i'},
                                   {"printing", required_argument, nullptr, 'p'},
                                   {"type", required_argument, nullptr, 't'},
                                   {"com-status", required_argument, nullptr, 's'},
                                   {"hold-ms", required_argument, nullptr, 'o'},
                                   {nullptr, 0, nullptr, 0}};
    int opt;
    while ((opt = getopt_long(argc, argv, "h", longs, nullptr)) != -1) {
        bool ok = true;
        switch (opt) {
            case 'h': usage(stdout); return kOk;
            case 'c': ok = number(optarg, o.count) && o.count >= 0; break;
            case 'i': ok = number(optarg, o.interval_ms) && o.interval_ms >= 0; break;
            case 'p':
                ok = number(optarg, o.printing);
                o.printing_given = true;
                break;
            case 's': ok = number(optarg, o.com_status) && o.com_status >= 0; break;
            case 'o': ok = number(optarg, o.hold_ms) && o.hold_ms >= 0; break;
            case 't': ok = number(optarg, o.type); break;
            default: ok = false;
        }
        if (!ok) {
            usage(stderr);
            return kUsage;
        }
    }
    // GNU getopt takes options wherever they stand, before or after the words.
    std::vector<std::string> words(argv + optind, argv + argc);
    if (words.empty()) {
        usage(stderr);
        return kUsage;
    }
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (!well_formed(words[0], args.size())) {
        std::fprintf(stderr, "twcompanion: bad command line for '%s'\n", words[0].c_str());
        usage(stderr);
        return kUsage;
    }
    Library lib;
    auto module = platform::load_library(kMonitorLibrary);
    if (!module) {
        std::fprintf(stderr, "twcompanion: cannot load %s: %s\n", kMonitorLibrary, module.error().describe().c_str());
        return kNoLibrary;
    }
    lib.module = *module;
    return run(lib, words[0], args, o);
}
