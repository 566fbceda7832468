// Prints the speed of one request/reply queue pair between two processes, as
// the share provider and the status agent use it: round-trip latency (median,
// p99) of a request entry answered by a reply entry, and entries per second.
// Beside it, its floor: the same two one-entry slots in shared memory, each
// guarded by a bare futex lock and announced by a bare futex event, with the
// same entries encoded, copied and decoded; what the queue costs above that
// is the platform's named mutex, event and handles. The answering side is
// this program started again with "--agent" or "--bare-agent".
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bare_futex.h"
#include "bench/bench_stats.h"
#include "common/queue_entries.h"
#include "common/shared_queue.h"
#include "platform/kernel/event.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/wait.h"
#include "platform/machine/machine_root.h"

extern char** environ;

using namespace common;
using namespace platform;

namespace {

constexpr std::int32_t kTwpid = 777;
constexpr int kRounds = 20000;
// The two kinds are measured in turns, so that a change in the machine's load
// during the run falls on both alike.
constexpr int kTurns = 4;
constexpr int kRoundsPerTurn = kRounds / kTurns;

// The floor's slot: what SharedQueue keeps in three named objects, in one
// piece of shared memory, synchronised by nothing but futexes.
struct BareSlot {
    twbench::BareLock lock;
    twbench::BareEvent event;
    EntrySlot data;
};
struct BareQueues {
    BareSlot requests;
    BareSlot replies;
};

void bare_write(BareSlot& s, const void* data, std::size_t length) {
    while (true) {
        s.lock.lock();
        if (s.data[0] == 0) {
            std::memcpy(s.data.data(), data, length);
            s.lock.unlock();
            s.event.set();
            return;
        }
        s.lock.unlock();
        ::sched_yield();  // never in this benchmark: each entry is taken before the next is written
    }
}

void bare_read_all(BareSlot& s, EntrySlot& out) {
    s.lock.lock();
    out = s.data;
    std::memset(s.data.data(), 0, s.data.size());
    s.lock.unlock();
}

bool bare_read_matching(BareSlot& s, EntrySlot& out, std::uint32_t key, std::size_t key_offset) {
    s.lock.lock();
    std::uint32_t word = 0;
    std::memcpy(&word, s.data.data() + key_offset, 4);
    if (word != key) {
        s.lock.unlock();
        return false;
    }
    out = s.data;
    std::memset(s.data.data(), 0, s.data.size());
    s.lock.unlock();
    return true;
}

// The agent's answer to one request: a reply of the same PID.
EntrySlot answer(const EntrySlot& in) {
    auto request = decode_request(in);
    return *encode_reply_queue_entry({kAgentWriter, kReply, request->pid, 0, "BENCH", request->data});
}

EntrySlot request_entry(int i, const std::vector<std::uint8_t>& data) {
    return *encode_request({kProviderWriter, static_cast<std::uint32_t>(i + 1), kTwpid, kCmdStatus, "BENCH", data});
}

// The agent's part: take each request, answer it with a reply of the same PID.
int agent() {
    SharedQueue requests, replies;
    requests.open(QueueKind::Request, kTwpid);
    replies.open(QueueKind::Reply, kTwpid);
    UniqueHandle ready(open_event("QueueBenchReady"));
    set_event(ready.get());
    EntrySlot in{};
    std::uint32_t length = 0;
    for (int i = 0; i < kRoundsPerTurn; ++i) {
        while (true) {
            wait_for_single_object(requests.event(), kInfinite);
            if (requests.read_all(in.data(), in.size(), &length) == 0 && writer_name(in) == kProviderWriter) break;
        }
        auto reply = answer(in);
        replies.write(reply.data(), static_cast<std::uint32_t>(reply.size()));
    }
    return 0;
}

BareQueues* map_bare_queues(UniqueHandle& mapping) {
    mapping.reset(create_file_mapping("QueueBenchBare", sizeof(BareQueues)));
    return static_cast<BareQueues*>(map_view_of_file(mapping.get(), 0, 0));
}

int bare_agent() {
    UniqueHandle mapping;
    BareQueues* q = map_bare_queues(mapping);
    if (!q) return 1;
    UniqueHandle ready(open_event("QueueBenchReady"));
    set_event(ready.get());
    EntrySlot in{};
    for (int i = 0; i < kRoundsPerTurn; ++i) {
        while (true) {
            q->requests.event.wait();
            bare_read_all(q->requests, in);
            if (writer_name(in) == kProviderWriter) break;
        }
        auto reply = answer(in);
        bare_write(q->replies, reply.data(), reply.size());
    }
    unmap_view_of_file(q);
    return 0;
}

class Agent {
public:
    Agent(const char* self, const char* mode) {
        reset_event(ready_.get());
        char arg0[] = "queue_bench";
        char* args[] = {arg0, const_cast<char*>(mode), nullptr};
        started_ = posix_spawn(&pid_, self, nullptr, nullptr, args, environ) == 0;
        if (started_) wait_for_single_object(ready_.get(), kInfinite);
    }
    ~Agent() {
        int status = 0;
        if (started_) waitpid(pid_, &status, 0);
    }
    bool started() const { return started_; }

private:
    UniqueHandle ready_{create_event("QueueBenchReady", EventReset::Manual, false)};
    pid_t pid_ = -1;
    bool started_ = false;
};

// Returns the seconds the round trips took.
double queue_turn(const char* self, std::vector<double>& round_trips) {
    SharedQueue requests, replies;
    requests.open(QueueKind::Request, kTwpid);
    replies.open(QueueKind::Reply, kTwpid);
    Agent agent(self, "--agent");
    if (!agent.started()) return 0;
    std::vector<std::uint8_t> data(64, 0x42);
    EntrySlot out{};
    std::uint32_t length = 0;
    const std::int64_t begin = futex::monotonic_ns();
    for (int i = 0; i < kRoundsPerTurn; ++i) {
        auto request = request_entry(i, data);
        std::int64_t t0 = futex::monotonic_ns();
        requests.write(request.data(), static_cast<std::uint32_t>(request.size()));
        while (replies.read_matching(out.data(), out.size(), &length, kReply, kOffsetKind) != 0)
            wait_for_single_object(replies.event(), kInfinite);
        round_trips.push_back(static_cast<double>(futex::monotonic_ns() - t0) / 1000.0);
    }
    return static_cast<double>(futex::monotonic_ns() - begin) / 1e9;
}

void bare_turn(const char* self, std::vector<double>& round_trips) {
    UniqueHandle mapping;
    BareQueues* q = map_bare_queues(mapping);
    if (!q) return;
    {
        Agent agent(self, "--bare-agent");
        if (!agent.started()) return;
        std::vector<std::uint8_t> data(64, 0x42);
        EntrySlot out{};
        for (int i = 0; i < kRoundsPerTurn; ++i) {
            auto request = request_entry(i, data);
            std::int64_t t0 = futex::monotonic_ns();
            bare_write(q->requests, request.data(), request.size());
            while (!bare_read_matching(q->replies, out, kReply, kOffsetKind)) q->replies.event.wait();
            round_trips.push_back(static_cast<double>(futex::monotonic_ns() - t0) / 1000.0);
        }
    }
    unmap_view_of_file(q);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--agent") == 0) return agent();
    if (argc > 1 && std::strcmp(argv[1], "--bare-agent") == 0) return bare_agent();
    std::string tmpl = (std::filesystem::temp_directory_path() / "twqbench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    ::setenv("TWPRINTER_ROOT", tmpl.c_str(), 1);
    if (!ensure_machine_root()) return 1;

    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;

    std::vector<double> round_trips, bare_round_trips;
    round_trips.reserve(kRounds);
    bare_round_trips.reserve(kRounds);
    double queue_seconds = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        bare_turn(self, bare_round_trips);
        queue_seconds += queue_turn(self, round_trips);
    }
    std::printf("twprinter queue benchmark: one request/reply queue pair between two processes\n");
    twbench::print_against_floor("request entry -> reply entry, round trip", round_trips,
                                 "bare futex slots of the same shape", bare_round_trips);
    twbench::print_rate("entries through the queues (requests + replies)",
                        2.0 * static_cast<double>(round_trips.size()) / queue_seconds);
    if (auto objects = machine_objects_folder()) std::filesystem::remove_all(*objects);
    std::filesystem::remove_all(tmpl);
    return 0;
}
