// The agents' packet layer between two computers (two processes, each with a
// machine root of its own on 127.0.0.2 and 127.0.0.3): a message's round trip
// over UDP and over mailslots to an echo (twnet echo), the first message of a
// connection with its name query, the throughput of messages of several
// packets, and an idle agent's processor time. The floor of the round trips
// and of the throughput is a raw UDP ping-pong between the same two addresses
// (plain sockets, no platform), measured in the same run.
//   agent_bench [--idle-seconds N]      (default 60)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/network.h"
#include "agent/settings.h"
#include "bench/bench_computers.h"
#include "bench/bench_stats.h"
#include "common/protocol_set.h"
#include "platform/kernel/wait.h"
#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kPortOffset = 29000;
constexpr std::uint16_t kRawPort = 5000;

double micros_since(Clock::time_point t) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
}

std::string make_root(const char* name, const char* address) {
    return twbench::make_computer(name, address, "127.0.0.2,127.0.0.3", kPortOffset);
}


// A program of the build on computer `root`, its output on /dev/null.
pid_t start_program(const std::string& root, const char* program, std::vector<std::string> args) {
    std::fflush(stdout);  // or the child's freopen prints this process's lines again
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        ::execv(program, argv.data());
        ::_exit(127);
    }
    return pid;
}

void stop_program(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

sockaddr_in raw_address(const char* dotted) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kRawPort + kPortOffset);
    ::inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

// The floor: datagrams of `size` bytes to a plain echo on 127.0.0.3 and back.
std::vector<double> raw_ping_pong(std::size_t size, int rounds) {
    std::fflush(stdout);
    const pid_t echo = ::fork();
    if (echo == 0) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in self = raw_address("127.0.0.3");
        if (::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) ::_exit(1);
        std::vector<char> buffer(65536);
        for (;;) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n = ::recvfrom(s, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) ::sendto(s, buffer.data(), static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in self = raw_address("127.0.0.2");
    self.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&self), sizeof self);
    timeval limit{0, 200000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const sockaddr_in peer = raw_address("127.0.0.3");
    std::vector<char> out(size, 'x'), in(65536);
    std::vector<double> samples;
    for (int i = 0; i < rounds + 20; ++i) {
        const auto t = Clock::now();
        ::sendto(s, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
        if (::recv(s, in.data(), in.size(), 0) <= 0) continue;  // the echo was not up yet
        if (i >= 20) samples.push_back(micros_since(t));
    }
    ::close(s);
    stop_program(echo);
    return samples;
}

struct Trip {
    std::vector<double> micros;
    int failures = 0;
};

// Sends `rounds` messages of `size` bytes to the echo on SERVER and waits for
// each one's acknowledgement and its copy back.
Trip round_trips(agent::PacketConnection& c, std::size_t size, int rounds, std::uint32_t first_pid) {
    Trip trip;
    std::vector<std::uint8_t> message(size, 0x42);
    for (int i = 0; i < rounds; ++i) {
        const std::uint32_t pid = first_pid + static_cast<std::uint32_t>(i);
        const auto t = Clock::now();
        bool acked = false, echoed = false;
        if (!c.send(message, "SERVER", pid)) {
            ++trip.failures;
            continue;
        }
        while (!acked || !echoed) {
            const platform::Handle events[] = {c.send_state_event(), c.receive_event()};
            if (platform::wait_for_multiple_objects(events, 10000) == platform::WAIT_TIMEOUT) break;
            for (const auto& f : c.take_finished_sends()) acked |= f.pid == pid && f.delivered;
            for (const auto& m : c.take_received()) echoed |= m.pid == pid;
        }
        if (acked && echoed) {
            trip.micros.push_back(micros_since(t));
        } else {
            ++trip.failures;
        }
    }
    return trip;
}

agent::AgentSettings settings_via(std::uint32_t protocols) {
    agent::AgentSettings s = agent::read_agent_settings();
    s.protocols &= protocols;
    return s;
}

long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::string field;
    for (char ch : text.substr(close + 2)) {
        if (ch == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    // utime and stime are the 14th and 15th fields of the line, 12th and 13th after the name.
    return fields.size() > 12 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int idle_seconds = 60;
    if (argc == 3 && std::string(argv[1]) == "--idle-seconds") idle_seconds = std::atoi(argv[2]);
    const std::string server = make_root("SERVER", "127.0.0.3");
    const std::string client = make_root("CLIENT", "127.0.0.2");  // this process's computer from here on

    std::printf("agent packet layer, CLIENT (127.0.0.2) to an echo on SERVER (127.0.0.3)\n\n");
    constexpr int kRounds = 1000;
    const auto floor_small = raw_ping_pong(100, kRounds);
    const auto floor_large = raw_ping_pong(2048, kRounds);

    struct Transport {
        const char* name;
        std::uint32_t protocol;
        const char* via;
    };
    for (const Transport& t : {Transport{"UDP", common::kProtocolUdp, "udp"},
                               Transport{"mailslots", common::kProtocolMailslot, "mailslot"}}) {
        const pid_t echo = start_program(server, TWNET_PATH, {"echo", "--via", t.via});
        ::usleep(300000);
        {
            auto c = agent::open_connection(agent::Role::Client, settings_via(t.protocol), {});
            c->set_mailslot_reading(true);
            round_trips(*c, 100, 20, 1);  // warm up, and the name is in the cache
            const Trip small = round_trips(*c, 100, kRounds, 1000);
            const std::string what = std::string("round trip, 100-byte message, ") + t.name;
            twbench::print_against_floor(what.c_str(), small.micros, "raw UDP ping-pong, 100 bytes", floor_small);
            const auto t0 = Clock::now();
            const Trip large = round_trips(*c, 2048, kRounds / 2, 100000);
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            const std::string big = std::string("round trip, 2048-byte message (several packets), ") + t.name;
            twbench::print_against_floor(big.c_str(), large.micros, "raw UDP ping-pong, 2048 bytes", floor_large);
            const double floor_rate = 1e6 / twbench::spread(floor_large).median;
            const std::string rate = std::string("2048-byte messages echoed, ") + t.name;
            twbench::print_rate_against_floor(rate.c_str(), large.micros.size() / seconds,
                                              "raw UDP ping-pongs of 2048 bytes", floor_rate);
            std::printf("  %.2f MB/s each way; failures: %d + %d\n",
                        large.micros.size() * 2048.0 / seconds / 1e6, small.failures, large.failures);
        }
        if (std::string(t.via) == "udp") {
            // A fresh connection each time: an empty name cache, so the first
            // message waits for the answer to its name query.
            std::vector<double> first;
            for (int i = 0; i < 30; ++i) {
                auto c = agent::open_connection(agent::Role::Client, settings_via(t.protocol), {});
                const Trip one = round_trips(*c, 100, 1, 500000 + static_cast<std::uint32_t>(i));
                first.insert(first.end(), one.micros.begin(), one.micros.end());
            }
            twbench::print_against_floor("first message of a connection, with its name query, UDP", first,
                                         "raw UDP ping-pong, 100 bytes", floor_small);
        }
        stop_program(echo);
        std::printf("\n");
    }

    // An idle agent: nobody talks to it.
    const pid_t agent = start_program(server, HERALD2_PATH, {"-PtP"});
    ::sleep(1);
    const long before = cpu_ticks(agent);
    ::sleep(static_cast<unsigned>(idle_seconds));
    const long after = cpu_ticks(agent);
    const double ms = static_cast<double>(after - before) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::printf("%-52s %8.0f ms of CPU in %d s (%.3f %%)\n", "idle Herald2 (process mode)", ms, idle_seconds,
                ms / (idle_seconds * 10.0));
    stop_program(agent);
    twbench::remove_computer(server);
    twbench::remove_computer(client);
    return 0;
}
