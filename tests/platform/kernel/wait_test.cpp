#include "platform/kernel/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/kernel/event.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/waitable.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

class WaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 64; ++i) events_.emplace_back(create_event("", EventReset::Auto, false));
        for (auto& e : events_) handles_.push_back(e.get());
    }
    twtest::TempMachineRoot root_;
    std::vector<UniqueHandle> events_;
    std::vector<Handle> handles_;
};

TEST_F(WaitTest, WaitOnSixtyFourWakesForTheOneSetFromAnotherThread) {
    for (int target : {0, 37, 63}) {
        std::thread setter([&] {
            sleep_ms(20);
            set_event(handles_[target]);
        });
        EXPECT_EQ(wait_for_multiple_objects(handles_, kInfinite), WAIT_OBJECT_0 + target);
        setter.join();
    }
}

TEST_F(WaitTest, LowestReadyIndexWinsAndOnlyItIsTaken) {
    set_event(handles_[50]);
    set_event(handles_[9]);
    EXPECT_EQ(wait_for_multiple_objects(handles_, 0), WAIT_OBJECT_0 + 9);
    EXPECT_EQ(wait_for_multiple_objects(handles_, 0), WAIT_OBJECT_0 + 50);
    EXPECT_EQ(wait_for_multiple_objects(handles_, 0), WAIT_TIMEOUT);
}

TEST_F(WaitTest, BadArgumentsFail) {
    std::vector<Handle> too_many = handles_;
    too_many.push_back(handles_[0]);
    EXPECT_EQ(wait_for_multiple_objects(too_many, 0), WAIT_FAILED);
    EXPECT_EQ(wait_for_multiple_objects({}, 0), WAIT_FAILED);
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    Handle with_bad[] = {handles_[0], 0x7777770};
    EXPECT_EQ(wait_for_multiple_objects(with_bad, 0), WAIT_FAILED);
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

TEST_F(WaitTest, TimedOutWaitLastsItsTimeAndSleepsMeanwhile) {
    auto start = std::chrono::steady_clock::now();
    double cpu_before = thread_cpu_ms();
    EXPECT_EQ(wait_for_multiple_objects(handles_, 400), WAIT_TIMEOUT);
    double cpu_used = thread_cpu_ms() - cpu_before;
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    // A spinning or polling wait would burn most of the 400 ms on this thread.
    EXPECT_LT(cpu_used, 100.0);
}

// Runs tasks on a thread of its own, each to its end before run() returns:
// "another thread" that a test can make act at an exact moment.
class OtherThread {
public:
    OtherThread() : thread_([this] { loop(); }) {}
    ~OtherThread() {
        run(nullptr);
        thread_.join();
    }
    void run(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !pending_; });
    }

private:
    void loop() {
        while (true) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return pending_; });
            if (!task_) {
                pending_ = false;
                changed_.notify_all();
                return;
            }
            task_();
            pending_ = false;
            changed_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    std::thread thread_;
};

// Stands between a wait and the object it waits on, and lets another thread
// act at the two moments of the wait's first look: after it noted the
// object's word, and after its try, before it sleeps. It also notes whether
// that first sleep would really sleep: whether the word still holds what the
// wait expects, which is what the kernel checks before putting it to sleep.
class Interleaved final : public Waitable {
public:
    Interleaved(Waitable* object, std::function<void()> after_watch, std::function<void()> after_try)
        : object_(object), after_watch_(std::move(after_watch)), after_try_(std::move(after_try)) {}
    FutexWatch watch() override {
        watched_ = object_->watch();
        if (look_ == Look::First) after_watch_();
        return watched_;
    }
    Acquire try_acquire() override {
        Acquire got = object_->try_acquire();
        if (look_ == Look::First) {
            after_try_();
            look_ = Look::FirstSleep;
        }
        return got;
    }
    Acquire try_acquire_after_sleep() override { return object_->try_acquire_after_sleep(); }
    void wait_ended_without_it() override { object_->wait_ended_without_it(); }
    void sleeping(bool now_asleep) override {
        if (now_asleep && look_ == Look::FirstSleep) {
            first_sleep_would_block_ = watched_.word->load() == watched_.expected;
            look_ = Look::Later;
        }
        object_->sleeping(now_asleep);
    }
    bool first_sleep_would_block() const { return first_sleep_would_block_; }

private:
    enum class Look { First, FirstSleep, Later };
    Waitable* object_;
    std::function<void()> after_watch_;
    std::function<void()> after_try_;
    Look look_ = Look::First;
    FutexWatch watched_;
    bool first_sleep_would_block_ = false;
};

// The object is ready when the wait looks at it, another thread takes it
// before the wait's try, and gives it back before the wait sleeps: the
// give-back wakes nobody, as nobody sleeps yet, and the object's word reads
// as it did at the look. The wait must go on to take the object, not sleep
// on it while it is free (until its time-out, after which it would take it
// all the same).
TEST(WaitRaceTest, ObjectTakenAndGivenBackBeforeTheSleepIsNotSleptThrough) {
    twtest::TempMachineRoot root;
    struct Case {
        const char* what;
        Handle object;
        std::function<void(Handle)> take;
        std::function<void(Handle)> give_back;  // also what the waiting thread does once served
    };
    auto take = [](Handle h) { EXPECT_EQ(wait_for_single_object(h, 0), WAIT_OBJECT_0); };
    const Case cases[] = {
        {"free mutex", create_mutex("", false), take, [](Handle h) { EXPECT_TRUE(release_mutex(h)); }},
        {"set auto-reset event", create_event("", EventReset::Auto, true), take,
         [](Handle h) { EXPECT_TRUE(set_event(h)); }},
    };
    for (const Case& c : cases) {
        UniqueHandle object(c.object);
        OtherThread other;
        Interleaved waited(
            lookup_handle(c.object)->waitable(), [&] { other.run([&] { c.take(c.object); }); },
            [&] { other.run([&] { c.give_back(c.object); }); });
        Waitable* objects[] = {&waited};
        EXPECT_EQ(wait_for_waitables(objects, 2000), WAIT_OBJECT_0) << c.what;
        EXPECT_FALSE(waited.first_sleep_would_block()) << c.what << ": asleep on a ready object";
        c.give_back(c.object);
    }
}

}  // namespace
