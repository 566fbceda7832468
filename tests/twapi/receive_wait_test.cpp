// Callers waiting on their own threads for replies of one provider slot:
// each is woken by its own reply, or by the cancel of its own channel, and
// never sleeps on while its reply is already in. A provider whose replies
// the test releases one at a time shows who woke.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "twapi/globals.h"
#include "twapi/receive.h"

namespace twapi {
namespace {

using namespace std::chrono_literals;

// The provider's side: TWPReceive hands out what the test released.
struct Released {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<int, std::string>> ready;
    bool cancelled = false;
};

Released& released() {
    static Released instance;
    return instance;
}

int receive(int* request_id, void* buffer, int* size) {
    Released& r = released();
    std::unique_lock guard(r.lock);
    r.changed.wait(guard, [&] { return r.cancelled || !r.ready.empty(); });
    if (r.cancelled) return contract::kProviderStopping;
    auto [id, data] = std::move(r.ready.front());
    r.ready.pop_front();
    *request_id = id;
    std::memcpy(buffer, data.data(), data.size());  // the test's replies are short
    *size = static_cast<int>(data.size());
    return *size;
}

int receive_cancel() {
    Released& r = released();
    std::lock_guard guard(r.lock);
    r.cancelled = true;
    r.changed.notify_all();
    return 0;
}

ProviderRecord g_record = {0, 0, 6, nullptr, nullptr, nullptr, nullptr, receive, receive_cancel};

// What a waiting caller got, in the order the callers returned.
struct Outcome {
    int waiter = 0;
    int result = 0;
    std::string data;
};

class ReceiveWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard guard(released().lock);
            released().ready.clear();
            released().cancelled = false;
        }
        globals().receivers[kSlotLocal] = std::make_unique<CRcv>();
        ASSERT_TRUE(receiver().start(&g_record));
    }
    void TearDown() override {
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
        globals().receivers[kSlotLocal].reset();  // stops the receive thread
    }

    CRcv& receiver() { return *globals().receivers[kSlotLocal]; }

    void release(int request_id, const std::string& data) {
        std::lock_guard guard(released().lock);
        released().ready.emplace_back(request_id, data);
        released().changed.notify_all();
    }

    // Every waiter has a printer of its own, so that kept replies never mix.
    PrinterRecord& new_printer() {
        printers_.push_back(std::make_unique<PrinterRecord>());
        printers_.back()->slot = kSlotLocal;
        return *printers_.back();
    }

    std::shared_ptr<ChannelRecord> new_channel(std::int32_t handle, int request_id) {
        auto channel = std::make_shared<ChannelRecord>();
        channel->handle = handle;
        channel->printer = &new_printer();
        channel->slot = kSlotLocal;
        channel->request_id = request_id;
        channel->pending_kind = PendingKind::Send;
        return channel;
    }

    // Runs `fetch` on a thread of its own as waiter `waiter`.
    void start_waiter(int waiter, std::function<int(char*, int*)> fetch) {
        threads_.emplace_back([this, waiter, fetch = std::move(fetch)] {
            char buffer[64];
            int size = sizeof buffer;
            int result = fetch(buffer, &size);
            std::lock_guard guard(lock_);
            outcomes_.push_back({waiter, result, result > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : ""});
            returned_.notify_all();
        });
    }

    void wait_until_asleep(std::size_t waiters) {
        while (receiver().replies().waiter_count() < waiters) std::this_thread::sleep_for(1ms);
    }

    // The outcomes once `count` callers have returned (the limit only keeps a
    // broken build from hanging the run).
    std::vector<Outcome> outcomes_once(std::size_t count) {
        std::unique_lock guard(lock_);
        returned_.wait_for(guard, 60s, [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }

    std::vector<std::unique_ptr<PrinterRecord>> printers_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable returned_;
    std::vector<Outcome> outcomes_;
};

TEST_F(ReceiveWaitTest, EachWaiterIsWokenByItsOwnReplyInWhateverOrderTheyCome) {
    // Channel reads and device-ID waits share the slot's reply list; the
    // replies come in the reverse order of the requests.
    constexpr int kWaiters = 8;
    for (int w = 0; w < kWaiters; ++w) {
        const int request_id = 100 + w;
        if (w % 2 == 0) {
            auto channel = new_channel(w + 1, request_id);
            start_waiter(w, [channel](char* buffer, int* size) {
                return fetch_channel_reply(*channel, KeptKind::Received, buffer, size, kNoTimeout, nullptr);
            });
        } else {
            PrinterRecord& printer = new_printer();
            start_waiter(w, [&printer, request_id](char* buffer, int* size) {
                return fetch_device_id(printer, [request_id] { return request_id; }, buffer, size);
            });
        }
    }
    wait_until_asleep(kWaiters);

    for (int w = kWaiters - 1; w >= 0; --w) {
        release(100 + w, "reply " + std::to_string(w));
        auto outcomes = outcomes_once(static_cast<std::size_t>(kWaiters - w));
        ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(kWaiters - w));
        EXPECT_EQ(outcomes.back().waiter, w) << "the reply for waiter " << w << " woke waiter " << outcomes.back().waiter;
    }
    for (const Outcome& o : outcomes_once(kWaiters)) {
        const std::string expected = "reply " + std::to_string(o.waiter);
        EXPECT_EQ(o.result, static_cast<int>(expected.size())) << "waiter " << o.waiter;
        EXPECT_EQ(o.data, expected) << "waiter " << o.waiter;
    }
    EXPECT_EQ(receiver().replies().missed_wakeups(), 0u) << "a waiter slept on with its reply in";
}

TEST_F(ReceiveWaitTest, CancelWakesTheWaiterOfThatChannelOnly) {
    constexpr int kWaiters = 3;
    std::vector<std::shared_ptr<ChannelRecord>> channels;
    for (int w = 0; w < kWaiters; ++w) {
        auto channel = new_channel(w + 1, 200 + w);
        channels.push_back(channel);
        start_waiter(w, [channel](char* buffer, int* size) {
            return fetch_channel_reply(*channel, KeptKind::Received, buffer, size, kNoTimeout, nullptr);
        });
    }
    wait_until_asleep(kWaiters);

    cancel_channel_waits(*channels[1]);
    auto outcomes = outcomes_once(1);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].waiter, 1);
    EXPECT_EQ(outcomes[0].result, contract::TW_TIMEOUT);

    // The others still wait, each for its own reply.
    release(202, "two");
    outcomes = outcomes_once(2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].waiter, 2);
    EXPECT_EQ(outcomes[1].data, "two");
    release(200, "zero");
    outcomes = outcomes_once(3);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2].waiter, 0);
    EXPECT_EQ(outcomes[2].data, "zero");
    EXPECT_EQ(receiver().replies().missed_wakeups(), 0u) << "the cancelled waiter slept on after its cancel";
}

}  // namespace
}  // namespace twapi
