/*
 * Exercises the thread and tick calls of the platform kernel layer, with each fixture test running
 * against its own temporary machine root. Threads are created from lambdas with a stack size, a
 * start state and an optional id out-parameter. The test then waits on the returned handle with
 * wait_for_single_object and reads the result with get_exit_code_thread. Child roles registered at
 * namespace scope run in fresh processes that spawn_child starts under the same name. That lets
 * tests check behaviour that depends on a process's first tick read or on facts shared through the
 * machine root.
 */
#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/version.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

// Prints the tick count a freshly started process reads, so the parent can check that a tick bias
// stored as a machine fact applies from that first read.
twtest::ChildRole print_tick("print-tick", [](const std::vector<std::string>&) {
    std::printf("%u\n", get_tick_count());
    return 0;
});

// Calls itself `depth` times, each frame holding 4 KiB.
[[gnu::noinline]] std::uint32_t deep_call(int depth) {
    // Volatile so the 4 KiB array is kept in every frame; with depth 128 the recursion needs 129
    // frames, a little over 512 KiB.
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth & 1);
    frame[sizeof frame - 1] = 1;
    // Depth 0 stops the recursion and adds nothing to the sum.
    if (depth == 0) return 0;
    // Each level from 1 to depth adds (depth & 1) + 1, so deep_call(128) returns 128 ones plus one
    // more for each of the 64 odd levels: 192.
    return deep_call(depth - 1) + static_cast<std::uint32_t>(frame[0] + frame[sizeof frame - 1]);
}

// Runs one stack-hungry body on a thread created with 16 KiB, in a fresh
// process (whose first tick read has not happened yet), and prints what the
// thread returned.
twtest::ChildRole on_small_stack("on-small-stack", [](const std::vector<std::string>& args) {
    // args.at(0) throws if the parent passed no body.
    const std::string body = args.at(0);
    UniqueHandle t(create_thread(
        [&]() -> std::uint32_t {
            if (body == "deep-call") return deep_call(128);  // half a megabyte of frames
            // A 2 KiB buffer under the process's first tick read, which reads
            // the machine's facts first.
            volatile char buffer[2048];
            buffer[0] = 1;
            // Returning buffer[0], which is 1, keeps the buffer live across the tick read; the 0
            // branch is taken only if the tick itself reads 0.
            return get_tick_count() == 0 ? 0u : static_cast<std::uint32_t>(buffer[0]);
        },
        16 * 1024, ThreadStart::Running, nullptr));
    // A failed create or wait exits with 1 before printing, so the parent reads no "returned" line
    // and sees a non-zero status.
    if (!t || wait_for_single_object(t.get(), kInfinite) != WAIT_OBJECT_0) return 1;
    std::uint32_t code = 0;
    get_exit_code_thread(t.get(), &code);
    std::printf("returned %u\n", code);
    return 0;
});

// Each test gets its own TempMachineRoot for as long as the fixture lives.
class ThreadTest : public ::testing::Test {
protected:
    twtest::TempMachineRoot root_;
};

TEST_F(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    std::atomic<std::uint32_t> seen_id{0};
    std::uint32_t id = 0;
    // Created suspended, with the id written at creation so it can be compared with what the
    // thread later reports for itself.
    UniqueHandle t(create_thread(
        [&] {
            ran = true;
            seen_id = current_thread_id();
            return 42u;
        },
        0, ThreadStart::Suspended, &id));
    ASSERT_TRUE(t);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(get_thread_id(t.get()), id);
    // The 100 ms timeout shows the thread has not finished, and ran staying false shows its body
    // has not even started.
    EXPECT_EQ(wait_for_single_object(t.get(), 100), WAIT_TIMEOUT);
    EXPECT_FALSE(ran.load());
    std::uint32_t code = 0;
    ASSERT_TRUE(get_exit_code_thread(t.get(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // resume_thread returns the suspend count from before the call: 1 for a thread created
    // suspended.
    EXPECT_EQ(resume_thread(t.get()), 1u);
    EXPECT_EQ(wait_for_single_object(t.get(), kInfinite), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(seen_id.load(), id);
    ASSERT_TRUE(get_exit_code_thread(t.get(), &code));
    EXPECT_EQ(code, 42u);
    // Resuming a thread that has already finished reports a previous count of 0.
    EXPECT_EQ(resume_thread(t.get()), 0u);
}

TEST_F(ThreadTest, StackSizeIsHonouredAndIdsAreDistinct) {
    // Seeded with the caller's own id, so three entries mean both new threads got ids distinct
    // from each other and from the test thread.
    std::set<std::uint32_t> ids{current_thread_id()};
    for (std::size_t requested : {std::size_t(64 * 1024), std::size_t(1024 * 1024)}) {
        std::atomic<std::size_t> got{0};
        std::uint32_t id = 0;
        UniqueHandle t(create_thread(
            [&] {
                pthread_attr_t attr;
                // Reads the stack size the thread really got, which may be rounded up, hence
                // EXPECT_GE rather than equality.
                pthread_getattr_np(pthread_self(), &attr);
                std::size_t size = 0;
                pthread_attr_getstacksize(&attr, &size);
                pthread_attr_destroy(&attr);
                got = size;
                return 0u;
            },
            requested, ThreadStart::Running, &id));
        ASSERT_EQ(wait_for_single_object(t.get(), kInfinite), WAIT_OBJECT_0);
        EXPECT_GE(got.load(), requested);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ThreadTest, ThreadAskedForASmallStackCanStillGoDeep) {
    struct Case {
        const char* body;
        const char* printed;
    } cases[] = {
        {"deep-call", "returned 192"},
        {"first-tick-under-a-buffer", "returned 1"},
    };
    for (const Case& c : cases) {
        // Each case runs in a process of its own, so the tick read in the second body really is
        // that process's first.
        auto child = twtest::spawn_child("on-small-stack", {c.body});
        EXPECT_EQ(child.read_line(), c.printed) << c.body;
        EXPECT_EQ(child.wait(), 0) << c.body << ": 139 is a stack overflow";
    }
}

TEST_F(ThreadTest, ClosedHandleLeavesTheThreadRunning) {
    std::atomic<bool> finished{false};
    Handle t = create_thread(
        [&] {
            sleep_ms(50);
            finished = true;
            return 0u;
        },
        0, ThreadStart::Running, nullptr);
    // Closing the only handle succeeds while the thread is still asleep; the loop that follows
    // shows the thread goes on to finish.
    EXPECT_TRUE(close_handle(t));
    while (!finished) sleep_ms(5);
    // The handle is stale after the first close, so a second close fails and sets
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(close_handle(t));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
}

TEST_F(ThreadTest, TickDifferencesHoldAcrossTheWrap) {
    // Puts the count 101 short of 2^32 - 1, so start reads 0xFFFFFF9B and a 250 ms sleep wraps it
    // to about 149.
    set_tick_count_for_testing(0xFFFFFFFFu - 100);
    std::uint32_t start = get_tick_count();
    sleep_ms(250);
    std::uint32_t now = get_tick_count();
    EXPECT_LT(now, start) << "the count wrapped";
    // Unsigned subtraction modulo 2^32 still yields the elapsed time: 149 - 0xFFFFFF9B wraps to
    // 250.
    EXPECT_GE(static_cast<std::uint32_t>(now - start), 250u);
}

TEST_F(ThreadTest, ComputerWideTickBiasReachesNewProcesses) {
    // tick_bias_for is given the count a process should read, 60000 ms short of the wrap; only the
    // child, started after the fact was set, is checked.
    ASSERT_TRUE(set_machine_fact("TickBias", std::to_string(tick_bias_for(0xFFFFFFFFu - 60000))).ok());
    std::uint32_t before = 0xFFFFFFFFu - 60000;
    auto child = twtest::spawn_child("print-tick");
    std::uint32_t child_tick = static_cast<std::uint32_t>(std::stoul(child.read_line()));
    EXPECT_EQ(child.wait(), 0);
    // Ordered after `before`, modulo 2^32, whether or not it has wrapped yet.
    EXPECT_LT(static_cast<std::uint32_t>(child_tick - before), 0x80000000u);
    // Also requires the child to have read its tick before the count wrapped.
    EXPECT_GE(child_tick, before) << "a minute is ample to start a child";
}

TEST_F(ThreadTest, VersionQueryAnswersFromTheFacts) {
    struct Case {
        const char *platform, *major, *minor, *build;
        std::uint32_t packed;
    } cases[] = {
        {"2", "5", "0", "2195", 0x08930005u},
        {"2", "4", "0", "1381", 0x05650004u},
        {"1", "4", "10", "1998", 0x80000A04u},
    };
    // Major goes in the low byte, minor in the next byte and the build in the high word. 2195 is
    // 0x0893, which gives 0x08930005 for 5.0. With platform 1 the high word is 0x8000 instead of
    // the build, so 4.10 packs as 0x80000A04.
    for (const auto& c : cases) {
        ASSERT_TRUE(set_machine_fact("PlatformId", c.platform).ok());
        ASSERT_TRUE(set_machine_fact("MajorVersion", c.major).ok());
        ASSERT_TRUE(set_machine_fact("MinorVersion", c.minor).ok());
        ASSERT_TRUE(set_machine_fact("BuildNumber", c.build).ok());
        EXPECT_EQ(get_version(), c.packed) << c.platform << " " << c.major << "." << c.minor;
        auto v = get_version_ex();
        ASSERT_TRUE(v.ok());
        // get_version_ex reports the platform id as the number parsed from the same fact.
        EXPECT_EQ(v->platform_id, static_cast<std::uint32_t>(std::stoul(c.platform)));
    }
}

}  // namespace
