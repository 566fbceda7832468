// Status round trips on the two roads to a printer, each beside its floors,
// measured in the same run:
// - the local road: TWAPI2 -> local-port provider -> simulated printer, on
//   the print server itself;
// - the share road, two computers (machine roots of their own on 127.0.0.2
//   and 127.0.0.3): TWAPI2 -> share provider -> its queues -> the client's
//   agent -> UDP -> the server's agent -> its TWAPI2 and the local road, and
//   back.
// For each: median and p99 of one request at a time, and requests per
// second with 1 and 8 channels. The share road is set beside the waits its
// parts impose (the provider thread's 100 ms pause after each entry it
// takes from its reply queue, the queues' 100 ms retry on a full slot, the
// agents' 500 ms wait slices, which bound a wait but do not delay an answer)
// and beside its hop floors: a UDP round trip between the two addresses, a
// cross-process futex hand-off round trip for each side's queues, and the
// local road it ends in. The aim: the share road within its waits plus twice
// the sum of its hop floors.
// Then many providers at once (processes, 100 by default, each asking 1000
// times): every request answered, none missed, and both agents' resident
// memory before and after.
//
// Usage: share_bench [--providers N] [--requests N]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

#include "agent/network.h"
#include "agent/settings.h"
#include "bench/bench_computers.h"
#include "bench/bench_stats.h"
#include "common/protocol_set.h"
#include "common/share_records.h"
#include "common/shared_queue.h"
#include "contract/api_binding.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kPortOffset = 27000;
constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";
constexpr const char* kShared = "\\\\SERVER\\KESTREL";
constexpr const char* kLocal = "Bench Kestrel";
constexpr int kStatusChannel = 4;

double micros_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// ---- the worker: this program again, in a computer's root ----

struct Api {
    contract::ApiBinding api;
    bool ok = false;
};

Api bind_twapi2() {
    Api a;
    auto module = platform::load_library(std::string(TWAPI2_FOLDER) + "/TWAPI2.so");
    if (!module) return a;
    auto bound = contract::bind_api(*module);
    if (!bound) return a;
    a.api = *bound;
    a.ok = a.api.TWInitialize() == 0;
    return a;
}

// One status request on its own channel; true when a status reply came.
bool ask_status(const contract::ApiBinding& api, int kind, const char* name) {
    const int handle = api.TWOpenChannel(kind, name, kStatusChannel);
    if (handle <= 0) return false;
    std::vector<unsigned char> reply(2048);
    int n = static_cast<int>(reply.size());
    const int r = api.TWGetStatus(handle, reply.data(), &n);
    api.TWCloseChannel(handle);
    return r >= 4 && std::memcmp(reply.data(), "@BDC", 4) == 0;
}

// latency KIND NAME N: prints each request's microseconds, "miss" for a failure.
// rate KIND NAME THREADS MS: prints the requests answered in MS ms.
// load KIND NAME N: prints "ready", waits for a line on stdin, asks N times,
// prints "ok <answered> <missed>".
int worker(int argc, char** argv) {
    if (argc < 6) return 2;
    const std::string mode = argv[2];
    const int kind = std::atoi(argv[3]);
    const char* name = argv[4];
    const int n = std::atoi(argv[5]);
    Api a = bind_twapi2();
    if (!a.ok) {
        std::printf("no TWAPI2\n");
        return 1;
    }
    if (mode == "latency") {
        ask_status(a.api, kind, name);  // warms up: the connection, the name cache
        for (int i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            const bool ok = ask_status(a.api, kind, name);
            if (ok) {
                std::printf("%.1f\n", micros_since(t0));
            } else {
                std::printf("miss\n");
            }
        }
    } else if (mode == "rate") {
        const int threads = n;
        const int ms = std::atoi(argv[6]);
        std::atomic<long> answered{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                while (!stop) answered += ask_status(a.api, kind, name) ? 1 : 0;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        stop = true;
        for (auto& w : workers) w.join();
        std::printf("%ld\n", answered.load());
    } else if (mode == "load") {
        std::printf("ready\n");
        std::fflush(stdout);
        char go[8];
        if (!std::fgets(go, sizeof go, stdin)) return 1;
        int answered = 0, missed = 0;
        for (int i = 0; i < n; ++i) (ask_status(a.api, kind, name) ? answered : missed)++;
        std::printf("ok %d %d\n", answered, missed);
    }
    std::fflush(stdout);
    a.api.TWRelease();
    return 0;
}

// ---- the computers ----

std::string make_root(const char* name, const char* address) {
    return twbench::make_computer(name, address, "127.0.0.2,127.0.0.3,127.0.0.4", kPortOffset);
}


struct Child {
    pid_t pid = -1;
    FILE* out = nullptr;  // its standard output
    FILE* in = nullptr;   // its standard input
};

// A program on computer `root`, its output read through a pipe.
Child start(const std::string& root, const std::string& program, const std::vector<std::string>& args,
            bool quiet = false) {
    std::fflush(stdout);
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // nothing of the run outlives it
        ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
        ::dup2(quiet ? ::open("/dev/null", O_WRONLY) : out[1], STDOUT_FILENO);
        ::dup2(in[0], STDIN_FILENO);
        ::close(out[0]);
        ::close(in[1]);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    return {pid, ::fdopen(out[0], "r"), ::fdopen(in[1], "w")};
}

std::string read_line(const Child& c) {
    char line[256];
    if (!std::fgets(line, sizeof line, c.out)) return {};
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

int finish(Child& c) {
    if (c.out) std::fclose(c.out);
    if (c.in) std::fclose(c.in);
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run(const std::string& root, const std::string& program, const std::vector<std::string>& args) {
    Child c = start(root, program, args, true);
    return finish(c);
}

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Until the agent on `root` holds its global request queue.
void await_agent(const std::string& root) {
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    const auto name = common::queue_object_names(common::QueueKind::GlobalRequest, 0).mapping;
    for (int i = 0; i < 2000; ++i) {
        platform::Handle h = platform::open_file_mapping(name);
        if (h != platform::kNullHandle) {
            platform::close_handle(h);
            return;
        }
        ::usleep(5000);
    }
}

// ---- the floors ----

// A UDP round trip between the two computers' addresses.
std::vector<double> udp_round_trips(int rounds) {
    std::fflush(stdout);
    auto address = [](const char* dotted, int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, dotted, &a.sin_addr);
        return a;
    };
    const int port = 3999 + static_cast<int>(kPortOffset);
    const pid_t echo = ::fork();
    if (echo == 0) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in self = address("127.0.0.2", port);
        if (::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) ::_exit(1);
        char buffer[2048];
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) ::sendto(s, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
    ::usleep(100000);
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = address("127.0.0.3", 0);
    ::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self);
    sockaddr_in peer = address("127.0.0.2", port);
    timeval tv{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<double> samples;
    char buffer[2048] = {};
    for (int i = 0; i < rounds + 200; ++i) {
        const auto t0 = Clock::now();
        ::sendto(s, buffer, 120, 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
        if (::recv(s, buffer, sizeof buffer, 0) <= 0) continue;
        if (i >= 200) samples.push_back(micros_since(t0));
    }
    ::close(s);
    ::kill(echo, SIGKILL);
    ::waitpid(echo, nullptr, 0);
    return samples;
}

// A futex hand-off to another process and back, as a queue's event makes
// one each way.
std::vector<double> process_handoffs(int rounds) {
    auto* turn = static_cast<std::atomic<std::uint32_t>*>(
        ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (turn) std::atomic<std::uint32_t>(0);
    auto await = [turn](std::uint32_t value) {
        for (std::uint32_t now = turn->load(); now != value; now = turn->load()) {
            const platform::FutexWatch watch{turn, now};
            platform::futex::wait_any({&watch, 1}, -1);
        }
    };
    const std::uint32_t total = static_cast<std::uint32_t>(rounds + 200);
    std::fflush(stdout);
    const pid_t partner = ::fork();
    if (partner == 0) {
        for (std::uint32_t i = 0; i < total; ++i) {
            await(2 * i + 1);
            turn->store(2 * i + 2);
            platform::futex::wake(turn, 1);
        }
        ::_exit(0);
    }
    std::vector<double> samples;
    for (std::uint32_t i = 0; i < total; ++i) {
        const auto t0 = Clock::now();
        turn->store(2 * i + 1);
        platform::futex::wake(turn, 1);
        await(2 * i + 2);
        if (i >= 200) samples.push_back(micros_since(t0));
    }
    ::waitpid(partner, nullptr, 0);
    ::munmap(turn, 4096);
    return samples;
}

// The server's part of the share road, asked from a third computer
// (127.0.0.4) through a client connection of the packet layer: a status
// request record to SERVER's agent, until its reply record is back. What is
// left of the share road beyond this and the provider's waits is the client
// computer's own part: its queues and its agent.
std::vector<double> server_part(const std::string& root, int rounds) {
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    agent::AgentSettings settings = agent::read_agent_settings();
    settings.protocols &= common::kProtocolUdp;
    auto c = agent::open_connection(agent::Role::Client, settings, {});
    auto record = common::encode_record({1, "KESTREL", 36, kStatusChannel, {}});
    std::vector<double> samples;
    for (int i = 0; i < rounds + 20; ++i) {
        const std::uint32_t pid = 0x5000 + static_cast<std::uint32_t>(i);
        const auto t0 = Clock::now();
        if (!c->send(*record, "SERVER", pid)) continue;
        bool answered = false;
        while (!answered) {
            const platform::Handle events[] = {c->send_state_event(), c->receive_event()};
            if (platform::wait_for_multiple_objects(events, 10000) == platform::WAIT_TIMEOUT) break;
            (void)c->take_finished_sends();
            for (const auto& m : c->take_received()) answered |= m.pid == pid;
        }
        if (answered && i >= 20) samples.push_back(micros_since(t0));
    }
    return samples;
}

// ---- the measurements ----

std::vector<double> latencies(const std::string& root, int kind, const char* name, int n, int* missed) {
    Child c = start(root, "/proc/self/exe", {"--worker", "latency", std::to_string(kind), name, std::to_string(n)});
    std::vector<double> samples;
    for (std::string line; !(line = read_line(c)).empty();) {
        if (line == "miss") {
            ++*missed;
        } else {
            samples.push_back(std::atof(line.c_str()));
        }
    }
    finish(c);
    return samples;
}

double rate(const std::string& root, int kind, const char* name, int threads, int ms) {
    Child c = start(root, "/proc/self/exe",
                    {"--worker", "rate", std::to_string(kind), name, std::to_string(threads), std::to_string(ms)});
    const double answered = std::atof(read_line(c).c_str());
    finish(c);
    return answered * 1000.0 / ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--worker") return worker(argc, argv);
    int providers = 100, requests = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--providers") providers = std::atoi(argv[i + 1]);
        if (std::string(argv[i]) == "--requests") requests = std::atoi(argv[i + 1]);
    }
    ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);

    constexpr int kRounds = 2000;
    const auto udp_floor = udp_round_trips(kRounds);
    const auto handoff_floor = process_handoffs(kRounds);

    const std::string server = make_root("SERVER", "127.0.0.2");
    const std::string client = make_root("CLIENT", "127.0.0.3");
    const std::string asker = make_root("ASKER", "127.0.0.4");
    if (run(server, TWSPOOL_PATH, {"add-sim", kLocal, "--share", "KESTREL"}) != 0 ||
        run(client, TWSPOOL_PATH, {"route-shares"}) != 0) {
        std::fprintf(stderr, "share_bench: cannot set the computers up\n");
        return 1;
    }
    ::setenv("TWPRINTER_ROOT", server.c_str(), 1);
    {
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine, kAgentKey);
        (void)key->key.set_dword("AllowMonitoring", 1);
        auto env = platform::RegKey::create(platform::RootKey::LocalMachine, std::string(kAgentKey) + "\\Env");
        (void)env->key.set_string("SS_TWAPIDLLPath", "TWAPI2.DLL");
    }
    Child server_agent = start(server, HERALD2_PATH, {"-PtP"}, true);
    Child client_agent = start(client, HERALD2_PATH, {"-PtP"}, true);
    await_agent(server);
    await_agent(client);

    std::printf("status round trips, one request at a time (%d each)\n", 500);
    int local_missed = 0, share_missed = 0;
    const auto local = latencies(server, 1, kLocal, 500, &local_missed);
    const auto shared = latencies(client, 0, kShared, 300, &share_missed);
    const auto server_side = server_part(asker, 300);
    twbench::print_spread("local road: TWAPI2, local-port provider, simulator", local);
    twbench::print_spread("share road: two computers, both agents", shared);
    twbench::print_spread("  of it: the network and the server's agent", server_side);
    twbench::print_spread("  floor: UDP round trip 127.0.0.3 <-> 127.0.0.2", udp_floor);
    twbench::print_spread("  floor: futex hand-off round trip between processes", handoff_floor);
    const double floors = twbench::spread(udp_floor).median + 2 * twbench::spread(handoff_floor).median +
                          twbench::spread(local).median;
    // On the road of one status request the provider thread takes the
    // acknowledgement, pauses 100 ms and finds no second one; then it takes
    // the reply, which came meanwhile, pauses 100 ms again and finds no
    // second one before it hands the reply over. The queues' 100 ms retry
    // applies only to a full slot, the 500 ms slices only bound waits.
    // Measured as the platform's own two 100 ms sleeps, overshoot included.
    std::vector<double> pauses;
    for (int i = 0; i < 10; ++i) {
        const auto t0 = Clock::now();
        platform::sleep_ms(100);
        platform::sleep_ms(100);
        pauses.push_back(micros_since(t0));
    }
    const double waits = twbench::spread(pauses).median;
    const double aim = waits + 2 * floors;
    std::printf("  hop floors (UDP + 2 queue hand-offs + the local road): %.1f us\n", floors);
    std::printf("  imposed waits on the road: %.0f us (the provider's 100 ms pause after the acknowledgement and "
                "after the reply, as two of the platform's 100 ms sleeps take)\n",
                waits);
    std::printf("  where the time goes: waits %.0f us, network and server %.1f us, client computer %.1f us\n", waits,
                twbench::spread(server_side).median,
                twbench::spread(shared).median - waits - twbench::spread(server_side).median);
    std::printf("  aim: within waits + 2 x floors = %.1f us; share road median %.1f us: %s (%.1f us above the "
                "waits)\n",
                aim, twbench::spread(shared).median, twbench::spread(shared).median <= aim ? "met" : "NOT met",
                twbench::spread(shared).median - waits);
    std::printf("  missed: local %d, share %d\n\n", local_missed, share_missed);

    std::printf("requests per second, each channel asking in a loop for 3 s\n");
    for (int threads : {1, 8}) {
        char what[96];
        std::snprintf(what, sizeof what, "local road, %d channel%s", threads, threads == 1 ? "" : "s");
        twbench::print_rate(what, rate(server, 1, kLocal, threads, 3000));
        std::snprintf(what, sizeof what, "share road, %d channel%s", threads, threads == 1 ? "" : "s");
        twbench::print_rate(what, rate(client, 0, kShared, threads, 3000));
    }

    std::printf("\n%d providers (processes) x %d requests at once, share road\n", providers, requests);
    const long server_before = resident_kib(server_agent.pid), client_before = resident_kib(client_agent.pid);
    std::vector<Child> apps;
    for (int i = 0; i < providers; ++i) {
        apps.push_back(start(client, "/proc/self/exe",
                             {"--worker", "load", "0", kShared, std::to_string(requests)}));
    }
    for (auto& app : apps) read_line(app);  // "ready": attached
    const auto t0 = Clock::now();
    for (auto& app : apps) {
        std::fputs("go\n", app.in);
        std::fflush(app.in);
    }
    long answered = 0, missed = 0, lost = 0;
    for (auto& app : apps) {
        int a = 0, m = 0;
        if (std::sscanf(read_line(app).c_str(), "ok %d %d", &a, &m) == 2) {
            answered += a;
            missed += m;
        } else {
            ++lost;
        }
        finish(app);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%-52s %ld answered, %ld missed, %ld providers lost, in %.1f s (%.0f per second)\n", "requests",
                answered, missed, lost, seconds, answered / seconds);
    std::printf("%-52s server %ld KiB -> %ld KiB, client %ld KiB -> %ld KiB\n", "agents' resident memory",
                server_before, resident_kib(server_agent.pid), client_before, resident_kib(client_agent.pid));

    ::kill(server_agent.pid, SIGTERM);
    ::kill(client_agent.pid, SIGTERM);
    finish(server_agent);
    finish(client_agent);
    ::setenv("TWPRINTER_ROOT", server.c_str(), 1);
    std::ifstream pid_file(std::filesystem::path(server) / "objects" / "printers" / "bench kestrel.pid");
    long sim = 0;
    if (pid_file >> sim && sim > 0) ::kill(static_cast<pid_t>(sim), SIGTERM);
    twbench::remove_computer(server);
    twbench::remove_computer(client);
    twbench::remove_computer(asker);
    return missed == 0 && lost == 0 ? 0 : 1;
}
