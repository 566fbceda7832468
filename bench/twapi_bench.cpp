// Status requests through TWAPI2, the local-port provider and simulated
// printers, and back, each figure beside the floor it stands on, measured in
// the same run:
// - one request at a time, against the hops it takes: one Unix stream socket
//   round trip to another process (the simulator) and two thread hand-offs
//   (the connection's reader to TWAPI2's receive thread, that thread to the
//   caller). The floor's quantiles are the sums of the hops' quantiles;
// - N threads on N printers at once (10 and 50), each request's latency
//   against one thread polling the same printers in turn: a sweep, the time
//   in which that thread has asked every printer once, is the floor a
//   caller per printer has to beat;
// - requests per second with 1 and 8 threads on one printer, and the
//   process's resident memory before and after 100 000 requests, which must
//   stay flat.
// Runs on a machine root of its own with its simulated printers, all removed
// at the end.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "contract/api_binding.h"
#include "platform/kernel/futex.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"

extern char** environ;

namespace {

constexpr int kPrinters = 50;
constexpr std::uint32_t kStatusChannel = 4;

using Api = contract::ApiBinding;

std::string printer_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Bench Printer %02d", index);
    return name;
}

double micros_since(std::int64_t start_ns) {
    return static_cast<double>(platform::futex::monotonic_ns() - start_ns) / 1000.0;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Voluntary and involuntary context switches of a process so far, all its
// threads (those still running) together.
long context_switches(pid_t pid) {
    long total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"})
                if (line.rfind(key, 0) == 0) total += std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
        }
    }
    return total;
}

int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Quiet: what it prints goes to /dev/null.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Floor: a round trip over a Unix stream socket to another process that
// echoes, with a request's and a status reply's sizes. Run before any thread
// exists, since it forks.
std::vector<double> socket_round_trips(int rounds) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    constexpr std::size_t kRequest = 24, kReply = 24 + 48;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        char in[kRequest], out[kReply] = {};
        while (::recv(pair[1], in, sizeof in, MSG_WAITALL) == static_cast<ssize_t>(sizeof in))
            if (::send(pair[1], out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) break;
        ::_exit(0);
    }
    ::close(pair[1]);
    std::vector<double> samples;
    char out[kRequest] = {}, in[kReply];
    for (int i = 0; i < rounds + 500; ++i) {
        const std::int64_t t0 = platform::futex::monotonic_ns();
        if (::send(pair[0], out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) break;
        if (::recv(pair[0], in, sizeof in, MSG_WAITALL) != static_cast<ssize_t>(sizeof in)) break;
        if (i >= 500) samples.push_back(micros_since(t0));  // the first ones warm up
    }
    ::close(pair[0]);
    ::waitpid(child, nullptr, 0);
    return samples;
}

// Floor: one thread waking another that sleeps on a futex, half of a
// ping-pong between two threads.
std::vector<double> thread_handoffs(int rounds) {
    std::atomic<std::uint32_t> turn{0};  // odd: the partner's move, even: ours
    auto await = [&turn](std::uint32_t value) {
        for (std::uint32_t now = turn.load(); now != value; now = turn.load()) {
            const platform::FutexWatch watch{&turn, now};
            platform::futex::wait_any({&watch, 1}, -1);
        }
    };
    const std::uint32_t total = static_cast<std::uint32_t>(rounds + 500);
    std::thread partner([&] {
        for (std::uint32_t i = 0; i < total; ++i) {
            await(2 * i + 1);
            turn.store(2 * i + 2);
            platform::futex::wake(&turn, 1);
        }
    });
    std::vector<double> samples;
    for (std::uint32_t i = 0; i < total; ++i) {
        const std::int64_t t0 = platform::futex::monotonic_ns();
        turn.store(2 * i + 1);
        platform::futex::wake(&turn, 1);
        await(2 * i + 2);
        if (i >= 500) samples.push_back(micros_since(t0) / 2);
    }
    partner.join();
    return samples;
}

// The floor of a path of several hops: each quantile the sum of the hops'
// same quantiles (the i-th smallest of each, added).
std::vector<double> sum_of_hops(const std::vector<std::vector<double>>& hops) {
    std::vector<std::vector<double>> sorted = hops;
    std::size_t n = SIZE_MAX;
    for (auto& h : sorted) {
        std::sort(h.begin(), h.end());
        n = std::min(n, h.size());
    }
    std::vector<double> sum(n == SIZE_MAX ? 0 : n, 0.0);
    for (const auto& h : sorted)
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += h[i * h.size() / sum.size()];
    return sum;
}

// One status request, answered; false on any failure.
bool status_once(const Api& api, int handle) {
    unsigned char reply[2048];
    int size = sizeof reply;
    return api.TWGetStatus(handle, reply, &size) > 0;
}

double rate(const Api& api, int threads, int per_thread) {
    std::vector<int> handles;
    for (int i = 0; i < threads; ++i) handles.push_back(api.TWOpenChannel(1, printer_name(0).c_str(), kStatusChannel));
    std::atomic<int> failures{0};
    std::int64_t t0 = platform::futex::monotonic_ns();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&, i] {
            for (int k = 0; k < per_thread; ++k)
                if (!status_once(api, handles[static_cast<size_t>(i)])) ++failures;
        });
    for (auto& w : workers) w.join();
    double seconds = static_cast<double>(platform::futex::monotonic_ns() - t0) / 1e9;
    for (int h : handles) api.TWCloseChannel(h);
    if (failures) std::printf("  (%d requests failed)\n", failures.load());
    return threads * per_thread / seconds;
}

// N threads, each on its own printer, against one thread polling the same N
// printers in turn.
void printers_at_once(const Api& api, int printers, int rounds) {
    std::vector<int> handles;
    for (int p = 0; p < printers; ++p)
        handles.push_back(api.TWOpenChannel(1, printer_name(p).c_str(), kStatusChannel));

    std::atomic<int> failures{0};
    std::vector<double> sweeps;
    const std::int64_t polled = platform::futex::monotonic_ns();
    for (int r = 0; r < rounds; ++r) {
        const std::int64_t t0 = platform::futex::monotonic_ns();
        for (int h : handles)
            if (!status_once(api, h)) ++failures;
        sweeps.push_back(micros_since(t0));
    }
    const double polled_seconds = micros_since(polled) / 1e6;

    std::vector<std::vector<double>> per_thread(static_cast<std::size_t>(printers));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int p = 0; p < printers; ++p)
        workers.emplace_back([&, p] {
            auto& mine = per_thread[static_cast<std::size_t>(p)];
            mine.reserve(static_cast<std::size_t>(rounds));
            ++ready;
            while (!go.load()) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                const std::int64_t t0 = platform::futex::monotonic_ns();
                if (!status_once(api, handles[static_cast<std::size_t>(p)])) ++failures;
                mine.push_back(micros_since(t0));
            }
        });
    while (ready.load() < printers) std::this_thread::yield();
    const std::int64_t together = platform::futex::monotonic_ns();
    go = true;
    for (auto& w : workers) w.join();
    const double together_seconds = micros_since(together) / 1e6;
    for (int h : handles) api.TWCloseChannel(h);

    std::vector<double> latencies;
    for (const auto& mine : per_thread) latencies.insert(latencies.end(), mine.begin(), mine.end());
    const double slowest = *std::max_element(latencies.begin(), latencies.end());
    const auto late = std::count_if(latencies.begin(), latencies.end(), [](double us) { return us >= 100000.0; });

    const std::string what = std::to_string(printers) + " threads on " + std::to_string(printers) + " printers, each request";
    const std::string floor = "one thread polling them in turn, one sweep";
    twbench::print_against_floor(what.c_str(), latencies, floor.c_str(), sweeps);
    const double p99_ratio = twbench::spread(latencies).p99 / twbench::spread(sweeps).p99;
    std::printf("  p99 against the sweep's p99 %.2fx; slowest request %.1f us; %ld of %zu at or over 100 ms\n",
                p99_ratio, slowest, static_cast<long>(late), latencies.size());
    const std::string rate_what = "  requests/s, " + std::to_string(printers) + " threads at once";
    twbench::print_rate(rate_what.c_str(), static_cast<double>(latencies.size()) / together_seconds);
    twbench::print_rate("  requests/s, one thread polling in turn",
                        static_cast<double>(sweeps.size() * handles.size()) / polled_seconds);
    if (failures) std::printf("  (%d requests failed)\n", failures.load());
}

// Stops every simulator of the root and waits (up to 5 s) until they ended.
void stop_simulators(const std::filesystem::path& root) {
    std::vector<pid_t> stopped;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root / "objects" / "printers", ec)) {
        if (entry.path().extension() != ".pid") continue;
        std::ifstream pid_file(entry.path());
        long pid = 0;
        if (pid_file >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0)
            stopped.push_back(static_cast<pid_t>(pid));
    }
    for (int tries = 0; tries < 500; ++tries) {
        if (std::none_of(stopped.begin(), stopped.end(), [](pid_t pid) { return ::kill(pid, 0) == 0; })) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long simulator_pid(const std::filesystem::path& root, int index) {
    std::string file = printer_name(index);
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
    std::ifstream pid_file(root / "objects" / "printers" / (file + ".pid"));
    long pid = 0;
    pid_file >> pid;
    return pid;
}

}  // namespace

int main() {
    std::printf("twprinter TWAPI2 benchmark: status requests to simulated printers on local ports\n");
    // Floors first: the socket floor forks, which is safe only before any thread runs.
    const std::vector<double> round_trips = socket_round_trips(10000);
    const std::vector<double> handoffs = thread_handoffs(10000);
    twbench::print_spread("floor: Unix socket round trip to another process", round_trips);
    twbench::print_spread("floor: thread hand-off (futex wake of a sleeper)", handoffs);

    std::string root = (std::filesystem::temp_directory_path() / "twapibench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
    for (int p = 0; p < kPrinters; ++p) {
        if (run({TWSPOOL_PATH, "add-sim", printer_name(p)}) != 0) {
            std::printf("twapi benchmark: cannot add the simulated printer %s\n", printer_name(p).c_str());
            stop_simulators(root);
            return 1;
        }
    }
    auto module = platform::load_library("TWAPI2.DLL");
    if (!module) return 1;
    auto bound = contract::bind_api(*module);
    if (!bound) return 1;
    const Api& api = *bound;
    api.TWInitialize();

    int handle = api.TWOpenChannel(1, printer_name(0).c_str(), kStatusChannel);
    for (int i = 0; i < 500; ++i) status_once(api, handle);  // warm up
    const pid_t simulator = static_cast<pid_t>(simulator_pid(root, 0));
    const long own_before = context_switches(::getpid()), sim_before = context_switches(simulator);
    std::vector<double> latencies;
    for (int i = 0; i < 10000; ++i) {
        std::int64_t t0 = platform::futex::monotonic_ns();
        status_once(api, handle);
        latencies.push_back(micros_since(t0));
    }
    const long own_switches = context_switches(::getpid()) - own_before;
    const long sim_switches = context_switches(simulator) - sim_before;
    api.TWCloseChannel(handle);
    twbench::print_against_floor("status round trip, one at a time", latencies,
                                 "socket round trip + 2 thread hand-offs", sum_of_hops({round_trips, handoffs, handoffs}));
    std::printf("  context switches per request: %.1f in this process, %.1f in the simulator\n",
                static_cast<double>(own_switches) / static_cast<double>(latencies.size()),
                static_cast<double>(sim_switches) / static_cast<double>(latencies.size()));

    twbench::print_rate("status requests, 1 thread", rate(api, 1, 10000));
    twbench::print_rate("status requests, 8 threads on 8 channels of one printer", rate(api, 8, 2500));
    printers_at_once(api, 10, 1000);
    printers_at_once(api, kPrinters, 200);

    long before = resident_kib();
    rate(api, 8, 12500);  // 100 000 requests
    long after = resident_kib();
    std::printf("%-52s %8ld KiB before, %8ld KiB after 100 000 requests\n", "resident memory", before, after);

    api.TWRelease();
    stop_simulators(root);
    if (auto objects = platform::machine_objects_folder()) std::filesystem::remove_all(*objects);
    std::filesystem::remove_all(root);
    return 0;
}
