// Prints the platform layer's speed figures: event set-to-wake latency within a
// process and between processes, waits on 64 objects, registry reads and writes
// per second, profile reads and writes, and named-object open/close per second.
// Each kernel-object figure stands beside its floor, measured in the same run:
// the same hand-off on bare futex words (bare_futex.h), or the bare system
// calls a named object needs. Runs in a machine root of its own, removed at
// the end.
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_futex.h"
#include "bench/bench_stats.h"
#include "platform/kernel/event.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/wait.h"
#include "platform/machine/machine_root.h"

extern char** environ;

using namespace platform;

namespace {

constexpr int kRounds = 20000;

// Shared between the two sides: the moment of each set, in monotonic nanoseconds.
struct Stamp {
    volatile std::int64_t set_ns;
};

// The answering side: waits for "ping", notes the delay since the stamp, sets "pong".
void pong_loop(const std::string& prefix, std::vector<double>* delays) {
    UniqueHandle ping(create_event(prefix + "Ping", EventReset::Auto, false));
    UniqueHandle pong(create_event(prefix + "Pong", EventReset::Auto, false));
    UniqueHandle map(create_file_mapping(prefix + "Stamp", 4096));
    auto* stamp = static_cast<Stamp*>(map_view_of_file(map.get(), 0, 0));
    for (int i = 0; i < kRounds; ++i) {
        wait_for_single_object(ping.get(), kInfinite);
        if (delays) delays->push_back(static_cast<double>(futex::monotonic_ns() - stamp->set_ns) / 1000.0);
        set_event(pong.get());
    }
    unmap_view_of_file(stamp);
}

// The asking side; returns the answering side's delays when it is a thread, or
// measures the round trip when it is another process.
std::vector<double> ping_loop(const std::string& prefix) {
    UniqueHandle ping(create_event(prefix + "Ping", EventReset::Auto, false));
    UniqueHandle pong(create_event(prefix + "Pong", EventReset::Auto, false));
    UniqueHandle map(create_file_mapping(prefix + "Stamp", 4096));
    auto* stamp = static_cast<Stamp*>(map_view_of_file(map.get(), 0, 0));
    std::vector<double> round_trip_halves;
    for (int i = 0; i < kRounds; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        stamp->set_ns = t0;
        set_event(ping.get());
        wait_for_single_object(pong.get(), kInfinite);
        round_trip_halves.push_back(static_cast<double>(futex::monotonic_ns() - t0) / 2000.0);
    }
    unmap_view_of_file(stamp);
    return round_trip_halves;
}

// The floor of both: the same ping-pong on two bare futex events and a stamp,
// in memory both sides see.
struct BarePingPong {
    twbench::BareEvent ping;
    twbench::BareEvent pong;
    volatile std::int64_t set_ns;
};

void bare_pong_loop(BarePingPong* p, std::vector<double>* delays) {
    for (int i = 0; i < kRounds; ++i) {
        p->ping.wait();
        if (delays) delays->push_back(static_cast<double>(futex::monotonic_ns() - p->set_ns) / 1000.0);
        p->pong.set();
    }
}

std::vector<double> bare_ping_loop(BarePingPong* p) {
    std::vector<double> round_trip_halves;
    round_trip_halves.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        p->set_ns = t0;
        p->ping.set();
        p->pong.wait();
        round_trip_halves.push_back(static_cast<double>(futex::monotonic_ns() - t0) / 2000.0);
    }
    return round_trip_halves;
}

void event_latency_in_process() {
    std::vector<double> delays, bare_delays;
    delays.reserve(kRounds);
    bare_delays.reserve(kRounds);
    {
        BarePingPong bare{};
        std::thread answer([&] { bare_pong_loop(&bare, &bare_delays); });
        bare_ping_loop(&bare);
        answer.join();
    }
    UniqueHandle ping(create_event("BenchThreadPing", EventReset::Auto, false));  // made before both sides
    std::thread answer([&] { pong_loop("BenchThread", &delays); });
    ping_loop("BenchThread");
    answer.join();
    twbench::print_against_floor("event set-to-wake, between threads", delays, "bare futex hand-off", bare_delays);
}

// Starts this program again with `mode` as its one argument.
bool start_self(const char* self, const char* mode, pid_t* pid) {
    char arg0[] = "platform_bench";
    char* argv[] = {arg0, const_cast<char*>(mode), nullptr};
    return posix_spawn(pid, self, nullptr, nullptr, argv, environ) == 0;
}

BarePingPong* map_bare_ping_pong(UniqueHandle& mapping) {
    mapping.reset(create_file_mapping("BenchBarePingPong", sizeof(BarePingPong)));
    return static_cast<BarePingPong*>(map_view_of_file(mapping.get(), 0, 0));
}

void event_latency_between_processes(const char* self) {
    std::vector<double> bare_halves;
    {
        UniqueHandle mapping;
        BarePingPong* bare = map_bare_ping_pong(mapping);
        pid_t pid;
        if (!bare || !start_self(self, "--bare-pong", &pid)) {
            std::printf("event set-to-wake, between processes: cannot start the other process\n");
            return;
        }
        bare_halves = bare_ping_loop(bare);
        int status = 0;
        waitpid(pid, &status, 0);
        unmap_view_of_file(bare);
    }
    // Hold the objects first so both processes meet on the same ones.
    UniqueHandle ping(create_event("BenchProcPing", EventReset::Auto, false));
    UniqueHandle pong(create_event("BenchProcPong", EventReset::Auto, false));
    pid_t pid;
    if (!start_self(self, "--pong", &pid)) {
        std::printf("event set-to-wake, between processes: cannot start the other process\n");
        return;
    }
    auto halves = ping_loop("BenchProc");
    int status = 0;
    waitpid(pid, &status, 0);
    twbench::print_against_floor("event set-to-wake, between processes (half round trip)", halves,
                                 "bare futex hand-off between processes", bare_halves);
}

void wait_on_64() {
    constexpr int rounds = 5000;
    auto target = [](int i) { return static_cast<std::size_t>((i * 37) % 64); };
    // The floor: one thread sleeps on 64 bare futex words at once.
    std::vector<double> bare_delays;
    {
        std::vector<twbench::BareEvent> events(64);
        twbench::BareEvent done;
        volatile std::int64_t stamp = 0;
        std::thread waiter([&] {
            for (int i = 0; i < rounds; ++i) {
                std::size_t r = twbench::wait_any(events);
                bare_delays.push_back(static_cast<double>(futex::monotonic_ns() - stamp) / 1000.0);
                if (r != target(i)) std::abort();
                done.set();
            }
        });
        for (int i = 0; i < rounds; ++i) {
            stamp = futex::monotonic_ns();
            events[target(i)].set();
            done.wait();
        }
        waiter.join();
    }
    std::vector<UniqueHandle> events;
    std::vector<Handle> handles;
    for (int i = 0; i < 64; ++i) {
        events.emplace_back(create_event("", EventReset::Auto, false));
        handles.push_back(events.back().get());
    }
    UniqueHandle done(create_event("", EventReset::Auto, false));
    std::vector<double> delays;
    volatile std::int64_t stamp = 0;
    std::thread waiter([&] {
        for (int i = 0; i < rounds; ++i) {
            std::uint32_t r = wait_for_multiple_objects(handles, kInfinite);
            delays.push_back(static_cast<double>(futex::monotonic_ns() - stamp) / 1000.0);
            if (r != WAIT_OBJECT_0 + static_cast<std::uint32_t>(target(i))) std::abort();
            set_event(done.get());
        }
    });
    for (int i = 0; i < rounds; ++i) {
        stamp = futex::monotonic_ns();
        set_event(handles[target(i)]);
        wait_for_single_object(done.get(), kInfinite);
    }
    waiter.join();
    twbench::print_against_floor("wait on 64 events, set-to-wake", delays, "futex_waitv on 64 bare words",
                                 bare_delays);
}

// The floor of a named object that nobody else holds: what any shared named
// memory with a holder count costs on Linux: a file made, locked shared, sized,
// mapped, then unmapped, removed and closed.
double bare_named_object_us(const std::string& file) {
    std::int64_t t0 = futex::monotonic_ns();
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    ::flock(fd, LOCK_SH);
    void* base = MAP_FAILED;
    if (::ftruncate(fd, 4096) == 0) base = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base != MAP_FAILED) ::munmap(base, 4096);
    ::unlink(file.c_str());
    ::close(fd);
    return static_cast<double>(futex::monotonic_ns() - t0) / 1000.0;
}

void named_open_close() {
    constexpr int rounds = 20000;
    auto objects = machine_objects_folder();
    std::vector<double> fresh, bare;
    fresh.reserve(rounds);
    bare.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        close_handle(create_event("BenchOpenClose", EventReset::Auto, false));
        fresh.push_back(static_cast<double>(futex::monotonic_ns() - t0) / 1000.0);
        if (objects) bare.push_back(bare_named_object_us(objects->string() + "/BenchBareObject"));
    }
    UniqueHandle holder(create_event("BenchOpenClose", EventReset::Auto, false));
    std::int64_t t0 = futex::monotonic_ns();
    for (int i = 0; i < rounds; ++i) close_handle(open_event("BenchOpenClose"));
    double held = rounds / (static_cast<double>(futex::monotonic_ns() - t0) / 1e9);
    twbench::print_against_floor("named event create+close, nobody else holding it", fresh,
                                 "file made, locked, mapped, removed", bare);
    // Held by this process, an open finds the object in the process's own
    // table: no system call, so no floor below it.
    twbench::print_rate("named event open+close, held meanwhile", held);
}

}  // namespace

void registry_figures();  // registry_bench.cpp
void profile_figures();   // profile_bench.cpp

namespace {

// The message-queue figures come from message_bench, built beside this program.
void message_figures(const char* self) {
    std::fflush(stdout);
    std::string program = (std::filesystem::path(self).parent_path() / "message_bench").string();
    char* argv[] = {program.data(), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::printf("message post-to-dispatch: %s did not start\n", program.c_str());
        return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--pong") == 0) {
        pong_loop("BenchProc", nullptr);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--bare-pong") == 0) {
        UniqueHandle mapping;
        BarePingPong* bare = map_bare_ping_pong(mapping);
        if (!bare) return 1;
        bare_pong_loop(bare, nullptr);
        unmap_view_of_file(bare);
        return 0;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "twbench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    ::setenv("TWPRINTER_ROOT", tmpl.c_str(), 1);
    if (!ensure_machine_root()) return 1;

    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;

    std::printf("twprinter platform benchmark (%d rounds per latency figure)\n", kRounds);
    event_latency_in_process();
    event_latency_between_processes(self);
    wait_on_64();
    named_open_close();
    registry_figures();
    profile_figures();
    message_figures(self);
    if (auto objects = machine_objects_folder()) std::filesystem::remove_all(*objects);
    std::filesystem::remove_all(tmpl);
    return 0;
}
