// The worker on its own, against a TWAPI2 made of test functions: a receive
// that runs until the test lets it go shows what a late call may and may not
// write into client memory, whatever the window thread does meanwhile.
#include "host16/host_worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/kernel/segment16.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/support/test_root.h"

using namespace host16;

namespace {

// A receive that blocks until released, then answers 3 bytes "abc".
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
} g_gate;

// Records that it was entered, then blocks until the test sets open; a null buffer or a size below
// 3 gets -4, with the 3 bytes needed put in size.
int held_receive(int, void* buffer, int* size, int) {
    std::unique_lock guard(g_gate.lock);
    g_gate.entered = true;
    g_gate.changed.notify_all();
    g_gate.changed.wait(guard, [] { return g_gate.open; });
    if (!buffer || *size < 3) {
        *size = 3;
        return -4;
    }
    std::memcpy(buffer, "abc", 3);
    *size = 3;
    return 3;
}
int get_option(int, int option, int* value, unsigned int*) {
    *value = option * 100;
    return 0;
}
int zero() { return 0; }

// Only the four functions this test reaches are set; the rest stay null from the value-initialised
// binding.
TwapiBinding fake_api() {
    TwapiBinding api{};
    api.TWInitialize = zero;
    api.TWRelease = zero;
    api.TWReceive = held_receive;
    api.TWGetOption = get_option;
    return api;
}

class HostWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::WNDCLASS wc;
        wc.lpfnWndProc = platform::def_window_proc;
        wc.lpszClassName = "HostWorkerTest";
        platform::register_class(wc);
        window_ = platform::create_window_ex(0, "HostWorkerTest", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        ASSERT_NE(window_, 0u);
        segment_ = platform::allocate_segment16(64);
        ASSERT_NE(segment_, 0);
        // g_gate is global, so each test starts with it closed and not entered.
        std::lock_guard guard(g_gate.lock);
        g_gate.entered = g_gate.open = false;
    }
    void TearDown() override {
        platform::free_segment16(segment_);
        platform::destroy_window(window_);
        platform::unregister_class("HostWorkerTest", 0);
    }
    // Host pointer to the segment's 64 bytes, where the test lays out records and reads back what
    // the worker wrote.
    std::uint8_t* memory() { return static_cast<std::uint8_t*>(platform::wow_get_vdm_pointer(platform::make_pointer16(segment_, 0), 64)); }
    // The worker's next notice to the window: (message, result).
    std::pair<std::uint32_t, long> next_notice() {
        platform::MSG msg;
        // Skips messages that are not the worker's notice; {0, 0} comes back once get_message
        // stops returning a message.
        while (platform::get_message(&msg, window_, 0, 0) > 0)
            if (msg.wParam == kWorkerDone) return {msg.message, static_cast<long>(msg.lParam)};
        return {0, 0};
    }

    twtest::TempMachineRoot root_;
    platform::HWND window_ = 0;
    platform::Selector16 segment_ = 0;
};

TEST_F(HostWorkerTest, AGivenUpCallWritesNothingAndTheNextRequestRunsOnItsOwnRecord) {
    HostWorker worker(fake_api(), nullptr, window_);
    ASSERT_TRUE(worker.start());

    // The receive's record at offset 0, its buffer at 32.
    Request receive{WorkerCode::Receive, platform::make_pointer16(segment_, 0)};
    ReceiveRecord r{7, platform::make_pointer16(segment_, 32), 16, -1, 0};
    r.encode(receive.record.data());
    std::memcpy(memory(), receive.record.data(), 16);
    worker.submit(receive);
    {
        std::unique_lock guard(g_gate.lock);
        // Waiting until the receive is inside TWReceive makes the time-out below land while that
        // call is still running.
        g_gate.changed.wait(guard, [] { return g_gate.entered; });
    }
    worker.time_out();  // the client gave up, and reuses its record for the next request
    Request next{WorkerCode::GetOption, platform::make_pointer16(segment_, 0)};
    GetOptionRecord g{7, 2, platform::make_pointer16(segment_, 48), 2, 0};
    std::memset(next.record.data(), 0, 16);
    g.encode(next.record.data());
    // Zeroing the whole segment after the receive began means any byte the late receive wrote
    // afterwards shows up in the checks at the end.
    std::memset(memory(), 0, 64);
    std::memcpy(memory(), next.record.data(), 16);
    worker.submit(next);
    {
        std::lock_guard guard(g_gate.lock);
        // Only now can the held receive finish, after its request was given up and a new one
        // submitted on the same record.
        g_gate.open = true;
    }
    g_gate.changed.notify_all();

    // The receive's notice still comes first, carrying TWReceive's 3; its finished record is then
    // marked swallowed.
    EXPECT_EQ(next_notice(), std::make_pair(kMsgReceive, 3L));
    std::optional<Finished> late = worker.take_finished(kMsgReceive);
    ASSERT_TRUE(late);
    EXPECT_TRUE(late->swallowed);
    EXPECT_EQ(late->count_before, 1u);
    EXPECT_EQ(next_notice(), std::make_pair(kMsgGetOption, 0L));
    std::optional<Finished> answered = worker.take_finished(kMsgGetOption);
    ASSERT_TRUE(answered);
    EXPECT_FALSE(answered->swallowed);

    // get_option answers option times 100, so option 2 gives 200; the receive's result and its
    // buffer bytes stay zero.
    EXPECT_EQ(wire::i16(memory() + 48), 200) << "the get-option value";
    EXPECT_EQ(wire::i16(memory() + GetOptionRecord::kResultOffset), 0);
    EXPECT_EQ(wire::i16(memory() + ReceiveRecord::kResultOffset), 0) << "no late receive result";
    EXPECT_EQ(std::memcmp(memory() + 32, "\0\0\0", 3), 0) << "no late receive data";
    EXPECT_TRUE(worker.stop(10000));
}

}  // namespace
