// Events, mutexes and file mappings, within a process and across real processes
// of one computer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/file_mapping.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

// Child roles. Each prints "ready" once its objects exist, then waits to be
// told (on stdin-less children: by an event) or killed.
twtest::ChildRole hold_event("hold-event", [](const std::vector<std::string>&) {
    Handle e = create_event("Global\\TestHeldEvent", EventReset::Manual, false);
    if (!e) return 1;
    std::printf("ready\n");
    sleep_ms(kInfinite);
    return 0;
});

twtest::ChildRole wait_event("wait-event", [](const std::vector<std::string>&) {
    // The event exists before "ready" is printed, so the parent's open_event finds it. Because it
    // is auto-reset, a set that arrives before this wait starts stays pending until the wait takes
    // it. Any result other than WAIT_OBJECT_0 gives exit code 1.
    Handle e = create_event("TestWakeEvent", EventReset::Auto, false);
    std::printf("ready\n");
    if (wait_for_single_object(e, kInfinite) != WAIT_OBJECT_0) return 1;
    std::printf("woke\n");
    return 0;
});

twtest::ChildRole own_mutex("own-mutex", [](const std::vector<std::string>&) {
    // The child asks for initial ownership and requires ERROR_SUCCESS. It therefore quits if the
    // mutex already existed, so when "ready" is printed this process is its sole owner. The
    // endless sleep keeps the mutex owned until the kill.
    Handle m = create_mutex("TestOwnedMutex", true);
    if (!m || last_error() != ERROR_SUCCESS) return 1;
    std::printf("ready\n");
    sleep_ms(kInfinite);
    return 0;
});

twtest::ChildRole write_mapping("write-mapping", [](const std::vector<std::string>&) {
    // The child requires ERROR_ALREADY_EXISTS: the parent made the 2340-byte mapping first, so
    // this call opens that same mapping rather than a new one.
    Handle m = create_file_mapping("TestSharedSlot", 2340);
    if (!m || last_error() != ERROR_ALREADY_EXISTS) return 1;
    auto* p = static_cast<char*>(map_view_of_file(m, 0, 0));
    if (!p) return 2;
    std::strcpy(p + 100, "written by the child");
    // The parent creates this event before spawning the child, so the open finds it. The set tells
    // the parent that the string is already in place at offset 100.
    Handle done = open_event("TestMappingWritten");
    set_event(done);
    return 0;
});

class KernelObjectTest : public ::testing::Test {
protected:
    // gtest builds a fresh instance before each test body and destroys it afterwards.
    twtest::TempMachineRoot root_;
};

TEST_F(KernelObjectTest, AutoResetEventReleasesOneWaitPerSet) {
    UniqueHandle e(create_event("", EventReset::Auto, false));
    ASSERT_TRUE(e);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (wait_for_single_object(e.get(), kInfinite) == WAIT_OBJECT_0) ++woken;
        });
    // After each set, the loop waits until exactly i waiters have counted themselves before
    // setting again. An auto-reset event holds at most one signal, so a second set made before the
    // first was taken would be lost and leave a waiter hanging.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(set_event(e.get()));
        while (woken.load() < i) std::this_thread::yield();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 3);
    // Every set was taken by exactly one wait: nothing is left signalled.
    EXPECT_EQ(wait_for_single_object(e.get(), 0), WAIT_TIMEOUT);
}

TEST_F(KernelObjectTest, ManualResetEventReleasesEveryWaitUntilReset) {
    UniqueHandle e(create_event("", EventReset::Manual, false));
    std::vector<std::thread> waiters;
    std::atomic<int> woken{0};
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (wait_for_single_object(e.get(), kInfinite) == WAIT_OBJECT_0) ++woken;
        });
    // One set releases all four waiters, including any that start waiting after it, because the
    // event stays signalled until reset_event.
    set_event(e.get());
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
    // A zero-timeout wait still succeeds here, which shows that no waiter consumed the state.
    EXPECT_EQ(wait_for_single_object(e.get(), 0), WAIT_OBJECT_0);
    reset_event(e.get());
    EXPECT_EQ(wait_for_single_object(e.get(), 0), WAIT_TIMEOUT);
}

TEST_F(KernelObjectTest, NamedCreateReportsExistingObjectAsWindowsDoes) {
    UniqueHandle first(create_event("Local\\Shared", EventReset::Manual, true));
    ASSERT_TRUE(first);
    EXPECT_EQ(last_error(), ERROR_SUCCESS);
    // Same name, other arguments: the existing event, state kept.
    UniqueHandle second(create_event("Shared", EventReset::Auto, false));
    ASSERT_TRUE(second);
    EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
    // Both zero-timeout waits succeed. The existing manual-reset event is returned, and the Auto
    // reset and unsignalled start asked for at 106 are ignored.
    EXPECT_EQ(wait_for_single_object(second.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_for_single_object(second.get(), 0), WAIT_OBJECT_0) << "manual reset kept";
    // Names are case-sensitive; a name held by an event is no mutex.
    EXPECT_EQ(open_event("shared"), kNullHandle);
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    // The name is taken by an event, so creating a mutex under it fails with ERROR_INVALID_HANDLE
    // instead of returning a handle.
    EXPECT_EQ(create_mutex("Shared", false), kNullHandle);
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    // Gone with the last handle.
    first.reset();
    second.reset();
    EXPECT_EQ(open_event("Shared"), kNullHandle);
}

// Any name is a name: those that look like the objects folder's own entries
// or like path parts make objects of their own, each found again by its name,
// and the namespace goes on working after them.
TEST_F(KernelObjectTest, NamesLikeFolderEntriesAreObjectsOfTheirOwn) {
    const char* names[] = {".", "..", ".namespace.lock", "../escape", "a/../b", "..."};
    std::vector<UniqueHandle> held;
    for (const char* name : names) {
        UniqueHandle event(create_event(name, EventReset::Manual, false));
        ASSERT_TRUE(event) << name;
        EXPECT_EQ(last_error(), ERROR_SUCCESS) << name << " is new";
        held.push_back(std::move(event));
    }
    // Only index 2 is signalled. If any name resolved to another name's object, the reopen loop
    // would see a signalled state on the wrong name.
    ASSERT_TRUE(set_event(held[2].get()));  // ".namespace.lock" alone
    for (std::size_t i = 0; i < std::size(names); ++i) {
        UniqueHandle again(open_event(names[i]));
        ASSERT_TRUE(again) << names[i];
        EXPECT_EQ(wait_for_single_object(again.get(), 0), i == 2 ? WAIT_OBJECT_0 : WAIT_TIMEOUT) << names[i];
    }
    // A create after all those odd names still works, which shows they did not disturb the
    // namespace.
    UniqueHandle later(create_event("Later", EventReset::Auto, true));
    ASSERT_TRUE(later);
    EXPECT_EQ(wait_for_single_object(later.get(), 0), WAIT_OBJECT_0);
}

TEST_F(KernelObjectTest, NamedObjectLivesWhileAnyProcessHoldsIt) {
    auto child = twtest::spawn_child("hold-event");
    ASSERT_TRUE(child.wait_for_line("ready"));
    UniqueHandle e(open_event("TestHeldEvent"));
    ASSERT_TRUE(e) << "made as Global\\TestHeldEvent in the child";
    // Killing the child drops its handle. The one held here keeps the event alive.
    child.kill();
    // The child is gone but we hold it.
    UniqueHandle again(create_event("TestHeldEvent", EventReset::Manual, false));
    // ERROR_ALREADY_EXISTS shows the event outlived the child that created it.
    EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
    again.reset();
    e.reset();
    // Once the last two handles are closed, no process holds the event and the name is gone.
    EXPECT_EQ(open_event("TestHeldEvent"), kNullHandle);
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelObjectTest, KilledLastHolderTakesTheObjectWithIt) {
    auto child = twtest::spawn_child("hold-event");
    ASSERT_TRUE(child.wait_for_line("ready"));
    child.kill();
    // The killed child was the event's only holder, so its death removes the name. The
    // ERROR_SUCCESS at 167 then confirms the object created at 165 is new, not the old one.
    EXPECT_EQ(open_event("TestHeldEvent"), kNullHandle);
    UniqueHandle fresh(create_event("TestHeldEvent", EventReset::Manual, false));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(last_error(), ERROR_SUCCESS);
}

TEST_F(KernelObjectTest, SetInOneProcessWakesWaitInAnother) {
    auto child = twtest::spawn_child("wait-event");
    ASSERT_TRUE(child.wait_for_line("ready"));
    UniqueHandle e(open_event("TestWakeEvent"));
    ASSERT_TRUE(e);
    // The set may come before the child is actually waiting. The auto-reset event keeps the signal
    // until the child's wait takes it, so there is no race.
    set_event(e.get());
    EXPECT_EQ(child.read_line(), "woke");
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(KernelObjectTest, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
    // Created with initial ownership: recursion count 1.
    UniqueHandle m(create_mutex("", true));
    ASSERT_TRUE(m);
    EXPECT_EQ(wait_for_single_object(m.get(), 0), WAIT_OBJECT_0);  // owner again: count 2
    // A thread that does not own the mutex can neither acquire it nor release it.
    std::thread([&] {
        EXPECT_EQ(wait_for_single_object(m.get(), 0), WAIT_TIMEOUT);
        EXPECT_FALSE(release_mutex(m.get()));
        EXPECT_EQ(last_error(), ERROR_NOT_OWNER);
    }).join();
    // Count goes from 2 to 1. The mutex is still owned, as the next thread confirms.
    EXPECT_TRUE(release_mutex(m.get()));
    std::thread([&] { EXPECT_EQ(wait_for_single_object(m.get(), 0), WAIT_TIMEOUT) << "still held once"; }).join();
    // Count reaches 0, so another thread can now take the mutex. It must release it again.
    EXPECT_TRUE(release_mutex(m.get()));
    std::thread([&] {
        EXPECT_EQ(wait_for_single_object(m.get(), 0), WAIT_OBJECT_0);
        EXPECT_TRUE(release_mutex(m.get()));
    }).join();
}

TEST_F(KernelObjectTest, EveryOneOfSeveralSleepingWaitersGetsTheMutexInTurn) {
    UniqueHandle m(create_mutex("", true));
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            EXPECT_EQ(wait_for_single_object(m.get(), kInfinite), WAIT_OBJECT_0);
            ++taken;
            EXPECT_TRUE(release_mutex(m.get()));
        });
    // Let all three fall asleep on the held mutex before it is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Every waiter is blocked because the creating thread still owns the mutex.
    EXPECT_EQ(taken.load(), 0);
    // The creating thread owns the mutex, so its release starts the chain. Each waiter releases
    // after taking, which lets the next sleeper in, so taken reaches 3.
    EXPECT_TRUE(release_mutex(m.get()));
    for (auto& t : waiters) t.join();
    EXPECT_EQ(taken.load(), 3);
}

TEST_F(KernelObjectTest, MutexOfKilledProcessIsTakenOverAsAbandoned) {
    auto child = twtest::spawn_child("own-mutex");
    ASSERT_TRUE(child.wait_for_line("ready"));
    // On an existing mutex, the call returns a handle with ERROR_ALREADY_EXISTS. The child stays
    // the owner, as the zero-timeout wait shows.
    UniqueHandle m(create_mutex("TestOwnedMutex", true));
    EXPECT_EQ(last_error(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(wait_for_single_object(m.get(), 0), WAIT_TIMEOUT) << "initial ownership is not granted on an existing mutex";
    std::atomic<std::uint32_t> result{0};
    // result is atomic because the waiter thread writes it and the main thread reads it after
    // join.
    std::thread waiter([&] { result = wait_for_single_object(m.get(), kInfinite); });
    child.kill();
    waiter.join();
    // The owner died while holding the mutex, so the blocked wait returns WAIT_ABANDONED_0 instead
    // of WAIT_OBJECT_0.
    EXPECT_EQ(result.load(), WAIT_ABANDONED_0);
}

TEST_F(KernelObjectTest, MutexOfEndedThreadIsAbandonedAndThenOwnedNormally) {
    UniqueHandle m(create_mutex("", false));
    // The thread takes the mutex and ends without releasing it.
    std::thread([&] { EXPECT_EQ(wait_for_single_object(m.get(), kInfinite), WAIT_OBJECT_0); }).join();
    // The next wait reports the abandonment and also grants ownership, which is why release_mutex
    // at 233 succeeds. After that release the mutex behaves normally.
    EXPECT_EQ(wait_for_single_object(m.get(), kInfinite), WAIT_ABANDONED_0);
    EXPECT_TRUE(release_mutex(m.get()));
    EXPECT_EQ(wait_for_single_object(m.get(), kInfinite), WAIT_OBJECT_0);
    EXPECT_TRUE(release_mutex(m.get()));
}

TEST_F(KernelObjectTest, WaitOnMutexAndEventWakesForWhicheverComesFirst) {
    UniqueHandle m(create_mutex("", false));
    UniqueHandle e(create_event("", EventReset::Auto, false));
    std::atomic<bool> held{false};
    UniqueHandle release_now(create_event("", EventReset::Auto, false));
    // The owner thread holds m until release_now is set, so m cannot be the signalled handle in
    // the first multi-wait.
    std::thread owner([&] {
        wait_for_single_object(m.get(), kInfinite);
        held = true;
        wait_for_single_object(release_now.get(), kInfinite);
        release_mutex(m.get());
    });
    while (!held) std::this_thread::yield();
    Handle both[] = {e.get(), m.get()};
    set_event(e.get());
    // The result is WAIT_OBJECT_0 plus the index of the handle that woke the wait. Here the event
    // is at index 0, and the wait consumes its auto-reset signal.
    EXPECT_EQ(wait_for_multiple_objects(both, kInfinite), WAIT_OBJECT_0);
    set_event(release_now.get());
    // With the event no longer signalled, only the mutex at index 1 can satisfy the wait, once the
    // owner releases it. The main thread then owns m and releases it at 255.
    EXPECT_EQ(wait_for_multiple_objects(both, kInfinite), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(release_mutex(m.get()));
    owner.join();
}

TEST_F(KernelObjectTest, MappingIsZeroFilledAndSharedBetweenProcesses) {
    UniqueHandle m(create_file_mapping("TestSharedSlot", 2340));
    ASSERT_TRUE(m);
    EXPECT_EQ(last_error(), ERROR_SUCCESS);
    // The size reported is exactly the size requested, not rounded up.
    EXPECT_EQ(file_mapping_size(m.get()), 2340u);
    auto* p = static_cast<const char*>(map_view_of_file(m.get(), 0, 0));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 2340; ++i) ASSERT_EQ(p[i], 0);
    // The event is created before the child starts, because the child only opens it.
    UniqueHandle written(create_event("TestMappingWritten", EventReset::Manual, false));
    auto child = twtest::spawn_child("write-mapping");
    // The wait is capped at 20 seconds so that a stuck child fails the test instead of hanging it.
    ASSERT_EQ(wait_for_single_object(written.get(), 20000), WAIT_OBJECT_0);
    // The child's strcpy shows up through this process's own view at the same offset, so both
    // processes share the memory.
    EXPECT_STREQ(p + 100, "written by the child");
    EXPECT_EQ(child.wait(), 0);
    // A view keeps the mapping after its handle is closed.
    m.reset();
    UniqueHandle again(open_file_mapping("TestSharedSlot"));
    EXPECT_TRUE(again);
    again.reset();
    // Unmapping the last view, with no handle left open, removes the mapping and its name. A
    // second unmap of the same address then fails.
    EXPECT_TRUE(unmap_view_of_file(p));
    EXPECT_EQ(open_file_mapping("TestSharedSlot"), kNullHandle);
    EXPECT_FALSE(unmap_view_of_file(p));
}

TEST_F(KernelObjectTest, ViewsOutsideTheMappingAreRefused) {
    UniqueHandle m(create_file_mapping("", 8192));
    // Offset 4096 plus 8192 bytes runs 4096 bytes past the 8192-byte mapping, so the view is
    // refused.
    EXPECT_EQ(map_view_of_file(m.get(), 4096, 8192), nullptr);
    // Offset 100 is refused with ERROR_INVALID_PARAMETER even though 110 bytes fit, while offsets
    // 0 and 4096 are accepted.
    EXPECT_EQ(map_view_of_file(m.get(), 100, 10), nullptr);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    // A length of 0 maps from the offset to the end of the mapping, which here is the last 4096
    // bytes.
    void* tail = map_view_of_file(m.get(), 4096, 0);
    ASSERT_NE(tail, nullptr);
    EXPECT_TRUE(unmap_view_of_file(tail));
    // A mapping of size zero cannot be created.
    EXPECT_EQ(create_file_mapping("", 0), kNullHandle);
}

}  // namespace
