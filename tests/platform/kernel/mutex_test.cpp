// One named mutex handed from waiter to waiter, many times over, between
// threads of several real processes.
#include "platform/kernel/mutex.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/futex.h"
#include "platform/kernel/wait.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

constexpr int kProcesses = 4;
constexpr int kThreadsPerProcess = 2;
constexpr int kContenders = kProcesses * kThreadsPerProcess;
constexpr int kRounds = 2100;
constexpr int kTakesPerRound = 8;
// A wait that should be served: far longer than any owner keeps the mutex,
// so only a waiter asleep on a free mutex runs it out.
constexpr std::uint32_t kServedTimeoutMs = 5000;

// In the test's mapping. The hand-off count is guarded by the mutex itself,
// so a race detector in each process checks the mutex's exclusion too.
struct Contention {
    std::atomic<std::uint32_t> arrived;
    std::atomic<std::uint32_t> round;  // the barrier's futex word
    std::atomic<std::uint32_t> stop;
    std::atomic<std::uint32_t> inside;
    std::atomic<std::uint32_t> overlaps;
    std::atomic<std::uint32_t> served_waits_timed_out;
    std::atomic<std::uint32_t> abandoned;
    std::uint64_t hand_offs;
};

// Everybody meets here after each round. Once a round's last take is over
// nobody touches the mutex until all have met, so a waiter that missed its
// wake-up is not rescued by somebody else's next take: it sleeps until its
// time-out, and says so.
void meet(Contention* c) {
    const std::uint32_t round = c->round.load(std::memory_order_acquire);
    if (c->arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == kContenders) {
        c->arrived.store(0, std::memory_order_relaxed);
        c->round.fetch_add(1, std::memory_order_acq_rel);
        futex::wake_all(&c->round);
        return;
    }
    while (c->round.load(std::memory_order_acquire) == round && !c->stop.load(std::memory_order_acquire)) {
        FutexWatch w{&c->round, round};
        futex::wait_any(std::span(&w, 1), -1);
    }
}

// One contender: each take uses one of the ways the system waits for a
// mutex: alone or beside an event, with a long time-out, or with a short or
// no time-out that may well run out (a waiter woken for nothing passes the
// wake-up on).
void contend(Handle mutex, Handle never_set, Contention* c, int who) {
    for (int round = 0; round < kRounds && !c->stop.load(std::memory_order_acquire); ++round) {
        for (int take = 0; take < kTakesPerRound; ++take) {
            std::uint32_t r = 0;
            bool must_be_served = true;
            switch ((round * kTakesPerRound + take + who) % 8) {
            case 0:
                r = wait_for_single_object(mutex, 0);
                must_be_served = false;
                break;
            case 1:
                r = wait_for_single_object(mutex, 1);
                must_be_served = false;
                break;
            case 2: {
                Handle both[] = {never_set, mutex};
                r = wait_for_multiple_objects(both, kServedTimeoutMs);
                if (r == WAIT_OBJECT_0 + 1) r = WAIT_OBJECT_0;
                if (r == WAIT_ABANDONED_0 + 1) r = WAIT_ABANDONED_0;
                break;
            }
            default: r = wait_for_single_object(mutex, kServedTimeoutMs); break;
            }
            if (r == WAIT_TIMEOUT) {
                if (must_be_served) {
                    c->served_waits_timed_out.fetch_add(1);
                    c->stop.store(1);
                    futex::wake_all(&c->round);
                }
                continue;
            }
            if (r == WAIT_ABANDONED_0) c->abandoned.fetch_add(1);
            if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED_0) {
                c->stop.store(1);
                futex::wake_all(&c->round);
                return;
            }
            if (c->inside.exchange(1) != 0) c->overlaps.fetch_add(1);
            ++c->hand_offs;
            // Every other holder gives up the processor, so that the others
            // come and sleep on the held mutex: real hand-offs.
            if ((round + take + who) % 2 == 0) sched_yield();
            c->inside.store(0);
            release_mutex(mutex);
        }
        meet(c);
    }
}

twtest::ChildRole contender("mutex-contender", [](const std::vector<std::string>& args) {
    const int process = std::stoi(args.at(0));
    UniqueHandle mutex(open_mutex("TestContendedMutex"));
    UniqueHandle never_set(open_event("TestContendedNeverSet"));
    UniqueHandle mapping(create_file_mapping("TestContention", sizeof(Contention)));
    if (!mutex || !never_set || !mapping) return 1;
    auto* c = static_cast<Contention*>(map_view_of_file(mapping.get(), 0, 0));
    if (!c) return 2;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreadsPerProcess; ++t)
        threads.emplace_back(contend, mutex.get(), never_set.get(), c, process * kThreadsPerProcess + t);
    for (auto& t : threads) t.join();
    unmap_view_of_file(c);
    return 0;
});

TEST(MutexTest, ContendedNamedMutexReachesEveryWaiterAcrossProcesses) {
    twtest::TempMachineRoot root;
    UniqueHandle mutex(create_mutex("TestContendedMutex", false));
    UniqueHandle never_set(create_event("TestContendedNeverSet", EventReset::Manual, false));
    UniqueHandle mapping(create_file_mapping("TestContention", sizeof(Contention)));
    ASSERT_TRUE(mutex && never_set && mapping);
    auto* c = static_cast<Contention*>(map_view_of_file(mapping.get(), 0, 0));
    ASSERT_NE(c, nullptr);

    std::vector<twtest::ChildProcess> children;
    for (int p = 0; p < kProcesses; ++p) children.push_back(twtest::spawn_child("mutex-contender", {std::to_string(p)}));
    for (auto& child : children) {
        int code = child.wait();
        EXPECT_EQ(code, 0);
        if (code != 0) {
            // A contender that failed leaves the others waiting at the barrier.
            c->stop.store(1);
            futex::wake_all(&c->round);
        }
    }

    EXPECT_EQ(c->served_waits_timed_out.load(), 0u) << "a waiter slept through the release of its mutex";
    EXPECT_EQ(c->overlaps.load(), 0u);
    EXPECT_EQ(c->abandoned.load(), 0u);
    // Short waits may find the mutex taken; the rest are served.
    EXPECT_GE(c->hand_offs, std::uint64_t{kContenders} * kRounds * kTakesPerRound * 3 / 4);
    unmap_view_of_file(c);
}

}  // namespace
