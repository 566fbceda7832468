// The monitoring API's figures against a simulated printer, on a machine root
// of its own with the sample model installed:
//   - PrGetStatus calls per second (each asks the printer and writes the
//     printer's settings key), against a bare TWGetStatus on an open channel
//     through TWAPI2, the same request without the monitor;
//   - one PrGetPrinterStatus (it loads, initialises, releases and unloads its
//     own TWAPI2 each time), against the same bare TWGetStatus;
//   - resident memory before and after N PrGetStatus calls (N = the first
//     argument, 100000 by default).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "contract/api_binding.h"
#include "monitor/api/pr_exports.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/model_install/model_install.h"
#include "platform/modules/library.h"
#include "platform/system/global_memory.h"
#include "platform/system/spooler.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

constexpr const char* kPrinter = "Bench Desk";
constexpr const char* kDriver = "Kestrel Driver";
constexpr const char* kPort = "SIM3:";
constexpr const char* kSimulator = "Bench Monitor Kestrel";

template <class F>
std::vector<double> measure(int samples, F&& once) {
    std::vector<double> us;
    for (int s = 0; s < samples; ++s) {
        auto t0 = std::chrono::steady_clock::now();
        once();
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    return us;
}

long resident_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

template <class F>
F* export_of(platform::Handle module, const char* name) {
    auto f = platform::get_proc_as<F>(module, name);
    if (!f) {
        std::fprintf(stderr, "no export %s\n", name);
        std::exit(1);
    }
    return *f;
}

}  // namespace

int main(int argc, char** argv) {
    const long rounds = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
    twtest::TempMachineRoot root;
    modelinstall::InstallPlan plan;
    plan.vigilo = VIGILO_PATH;
    plan.twapi2 = TWAPI2_PATH;
    plan.resource_folder = MODEL_RES_FOLDER;
    plan.driver_name = kDriver;
    if (!modelinstall::install_sample_model(plan)) return 1;
    auto simulator = twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", kSimulator});
    if (simulator.read_line().rfind("ready", 0) != 0) return 1;
    if (!platform::add_printer({.printer_name = kPrinter, .port_name = kPort, .driver_name = kDriver}) ||
        !lptprov::map_port(kPort, kSimulator) || !lptprov::register_provider(TWP_LPT_PROVIDER_PATH))
        return 1;

    // The floor: TWGetStatus on an open status channel, straight through TWAPI2.
    auto twapi = platform::load_library(TWAPI2_PATH);
    if (!twapi) return 1;
    auto api = contract::bind_api(*twapi);
    if (!api) return 1;
    api->TWInitialize();
    const int handle = api->TWOpenChannel(1, kPrinter, 4);
    std::vector<char> buffer(4096);
    auto bare = measure(2000, [&] {
        int size = static_cast<int>(buffer.size());
        api->TWGetStatus(handle, buffer.data(), &size);
    });

    auto vigilo = platform::load_library("Vigilo.DLL");
    if (!vigilo) return 1;
    auto start = export_of<PrMonitoringStartFn>(*vigilo, "PrMonitoringStart");
    auto channel = export_of<PrGetChannelFn>(*vigilo, "PrGetChannel");
    auto status = export_of<PrGetStatusFn>(*vigilo, "PrGetStatus");
    auto end = export_of<PrMonitoringEndFn>(*vigilo, "PrMonitoringEnd");
    auto one_shot = export_of<PrGetPrinterStatusFn>(*vigilo, "PrGetPrinterStatus");
    if (start(0, kPrinter, kDriver, kPort, "K800", "", "", nullptr) != 0 || channel(nullptr, nullptr) != 0) return 1;
    std::int32_t n = 0, s = 0, r = 0, no = 0, g = 0;
    auto monitored = measure(2000, [&] { status(0, &n, &s, &r, &no, &g); });
    auto single = measure(300, [&] {
        char* out = nullptr;
        if (one_shot(kPrinter, &out) > 0) platform::global_free(out);
    });
    auto rate = [](const std::vector<double>& us) { return 1e6 / twbench::spread(us).median; };
    twbench::print_rate_against_floor("PrGetStatus (status read, settings key written)", rate(monitored),
                                      "TWGetStatus on an open channel", rate(bare));
    twbench::print_against_floor("PrGetPrinterStatus (own TWAPI2 loaded and released)", single,
                                 "TWGetStatus on an open channel", bare);

    const long before = resident_kib();
    for (long i = 0; i < rounds; ++i) status(0, &n, &s, &r, &no, &g);
    const long after = resident_kib();
    std::printf("resident memory: %ld KiB before, %ld KiB after %ld PrGetStatus calls (%+ld KiB)\n", before, after,
                rounds, after - before);
    end();
    api->TWCloseChannel(handle);
    api->TWRelease();
    (void)platform::free_library(*vigilo);
    (void)platform::free_library(*twapi);
    return 0;
}
