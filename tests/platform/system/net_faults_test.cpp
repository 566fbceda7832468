// The fault plan: fates that follow from the seed alone, datagrams that arrive
// exactly as the fates say, a plan at zero that changes nothing, and remote
// mailslot writes passing the same seam.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "platform/system/mailslot.h"
#include "platform/system/net_faults.h"
#include "platform/system/winsock.h"
#include "tests/platform/system/network_fixture.h"

using namespace platform;
using twtest::bytes_of;
using twtest::loopback;
using twtest::text_of;

namespace {

constexpr std::uint16_t kPort = 2051;

class NetFaultsTest : public ::testing::Test {
protected:
    // Winsock 1.1 is started before any socket call, and each test pairs it with a cleanup in
    // TearDown.
    void SetUp() override { ASSERT_TRUE(wsa_startup(make_word(1, 1))); }
    void TearDown() override { (void)wsa_cleanup(); }

    // Sends datagrams "0".."count-1" from one socket to another on this
    // computer, flushes what the plan holds, and returns what arrived, in order.
    std::vector<std::string> send_numbered(int count, std::size_t expected) {
        auto receiver = create_udp_socket();
        auto sender = create_udp_socket();
        EXPECT_TRUE(bind_socket(*receiver, loopback(2, kPort)));
        for (int i = 0; i < count; ++i) EXPECT_TRUE(send_to(*sender, bytes_of(std::to_string(i)), loopback(2, kPort)));
        // The flush sends what the plan still holds, so reordered datagrams that no later send
        // released still arrive.
        net_fault_flush();
        std::vector<std::string> got;
        std::byte buffer[64];
        // Stops after `expected` datagrams; a failed read ends the loop early and the shorter
        // result then fails the caller's comparison.
        while (got.size() < expected) {
            auto n = recv_from(*receiver, buffer, nullptr);
            if (!n) break;
            got.push_back(text_of(std::span(buffer, *n)));
        }
        (void)close_socket(*receiver);
        (void)close_socket(*sender);
        return got;
    }

    // What must arrive for these fates: held datagrams go after the next one
    // sent, and the flush sends the rest.
    static std::vector<std::string> predicted(const std::vector<NetFaultDecision>& fates) {
        // Example: fates 0 plain, 1 reordered, 2 duplicated, 3 dropped, 4 reordered give 0, 2, 2,
        // 1, then 4 from the flush; a reordered duplicate is held as two copies.
        std::vector<std::string> out, held;
        for (const auto& f : fates) {
            std::string id = std::to_string(f.sequence);
            // A drop wins over every other fate of the same datagram.
            if (f.drop) continue;
            int copies = f.duplicate ? 2 : 1;
            if (f.reorder) {
                for (int i = 0; i < copies; ++i) held.push_back(id);
                continue;
            }
            for (int i = 0; i < copies; ++i) out.push_back(id);
            out.insert(out.end(), held.begin(), held.end());
            held.clear();
        }
        out.insert(out.end(), held.begin(), held.end());
        return out;
    }

    twtest::TempMachineRoot root_;
};

TEST_F(NetFaultsTest, FatesFollowFromTheSeedAndTheSequenceAlone) {
    NetFaultPlan plan;
    plan.seed = 42;
    plan.drop_percent = 30;
    plan.duplicate_percent = 30;
    plan.reorder_percent = 30;
    NetFaultPlan other = plan;
    other.seed = 43;
    int differ = 0, dropped = 0;
    // Each decision is asked for twice to show it depends on the plan and sequence alone, not on
    // earlier calls; seed 43 must differ in more than 100 of the 1000.
    for (std::uint64_t i = 0; i < 1000; ++i) {
        NetFaultDecision d = net_fault_decide(plan, i);
        EXPECT_EQ(d, net_fault_decide(plan, i));
        if (!(net_fault_decide(other, i) == d)) ++differ;
        dropped += d.drop;
    }
    EXPECT_GT(differ, 100);
    EXPECT_GT(dropped, 200);  // about 300 of 1000
    EXPECT_LT(dropped, 400);

    // A plan at zero gives an empty decision, dropping at 100 percent leaves duplicate unset even
    // at 100 percent, and equal minimum and maximum delays give that delay every time.
    struct Case {
        const char* what;
        NetFaultPlan plan;
        NetFaultDecision expected;
    } cases[] = {
        {"a plan at zero", NetFaultPlan{.seed = 9}, NetFaultDecision{}},
        {"drop everything", NetFaultPlan{.seed = 9, .drop_percent = 100, .duplicate_percent = 100},
         NetFaultDecision{.drop = true}},
        {"a fixed delay", NetFaultPlan{.seed = 9, .delay_min_ms = 5, .delay_max_ms = 5},
         NetFaultDecision{.delay_ms = 5}},
    };
    for (const auto& c : cases)
        for (std::uint64_t i = 0; i < 50; ++i) {
            NetFaultDecision expected = c.expected;
            // The decision carries its sequence number, so the expected value takes i before the
            // comparison.
            expected.sequence = i;
            EXPECT_EQ(net_fault_decide(c.plan, i), expected) << c.what << " " << i;
        }
}

TEST_F(NetFaultsTest, ASeedGivesTheSameDropsDuplicatesAndReordersEveryRun) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 20000});
    NetFaultPlan plan;
    plan.seed = 20240601;
    plan.drop_percent = 20;
    plan.duplicate_percent = 20;
    plan.reorder_percent = 20;
    plan.reorder_hold_ms = 600000;  // released by the next send or the flush, never by time
    std::vector<std::vector<std::string>> runs;
    for (int run = 0; run < 2; ++run) {
        // Setting the plan again resets the sequence, trace and counters: the second run again
        // expects 60 sends and a trace starting at sequence 0.
        ASSERT_TRUE(set_net_fault_plan(plan));
        std::vector<NetFaultDecision> fates;
        for (std::uint64_t i = 0; i < 60; ++i) fates.push_back(net_fault_decide(plan, i));
        auto expected = predicted(fates);
        runs.push_back(send_numbered(60, expected.size()));
        EXPECT_EQ(runs.back(), expected);
        // With faults in the plan every send is traced, plain ones included; a plan at zero traces
        // nothing, as the next test checks.
        EXPECT_EQ(net_fault_trace(), fates);
        auto counters = net_fault_counters();
        EXPECT_EQ(counters.sends, 60u);
        // transmitted counts datagrams put on the wire, a duplicate twice and a drop not at all,
        // which is exactly the predicted list's length.
        EXPECT_EQ(counters.transmitted, expected.size());
        EXPECT_GT(counters.dropped, 0u);
        EXPECT_GT(counters.duplicated, 0u);
        EXPECT_GT(counters.reordered, 0u);
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(NetFaultsTest, APlanAtZeroChangesNothing) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 20100});
    // Only the seed is set, so every percentage and delay stays zero and all 100 datagrams must
    // arrive in order, none traced.
    ASSERT_TRUE(set_net_fault_plan(NetFaultPlan{.seed = 77}));
    std::vector<std::string> all;
    for (int i = 0; i < 100; ++i) all.push_back(std::to_string(i));
    EXPECT_EQ(send_numbered(100, 100), all);
    EXPECT_TRUE(net_fault_trace().empty());
    auto counters = net_fault_counters();
    EXPECT_EQ(counters.sends, 100u);
    EXPECT_EQ(counters.transmitted, 100u);
    EXPECT_EQ(counters.dropped + counters.duplicated + counters.reordered + counters.delayed, 0u);
}

TEST_F(NetFaultsTest, DelayedDatagramsArriveLaterWithoutHoldingTheSender) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 20200});
    // Delays run from 30 to 60 ms; send_to must still return at once, and even the first datagram
    // cannot arrive before the 30 ms minimum.
    ASSERT_TRUE(set_net_fault_plan(NetFaultPlan{.seed = 3, .delay_min_ms = 30, .delay_max_ms = 60}));
    auto receiver = create_udp_socket();
    auto sender = create_udp_socket();
    ASSERT_TRUE(bind_socket(*receiver, loopback(2, kPort)));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(send_to(*sender, bytes_of(std::to_string(i)), loopback(2, kPort)));
    // A multiset, since different delays may change the order but not the contents.
    std::multiset<std::string> got;
    std::byte buffer[16];
    for (int i = 0; i < 5; ++i) {
        auto n = recv_from(*receiver, buffer, nullptr);
        ASSERT_TRUE(n);
        if (i == 0) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
        }
        got.insert(text_of(std::span(buffer, *n)));
    }
    EXPECT_EQ(got, (std::multiset<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(net_fault_counters().delayed, 5u);
}

TEST_F(NetFaultsTest, RemoteMailslotWritesPassTheSeam) {
    twtest::become_computer({"ALPHA", "127.0.0.2", "127.0.0.2", 20300});
    UniqueHandle slot(create_mailslot("\\\\.\\mailslot\\FAULTS", 0, MAILSLOT_WAIT_FOREVER));
    ASSERT_TRUE(slot);
    // With a 100 percent drop plan the remote write still succeeds, yet the counter shows the one
    // datagram thrown away on the way out.
    ASSERT_TRUE(set_net_fault_plan(NetFaultPlan{.seed = 1, .drop_percent = 100}));
    UniqueHandle w(open_mailslot("\\\\*\\mailslot\\FAULTS"));  // every computer, this one included
    ASSERT_TRUE(write_mailslot(w.get(), bytes_of("lost")));
    EXPECT_EQ(net_fault_counters().dropped, 1u);
    // With the plan cleared, the same handle's next write reaches this computer's own slot, and
    // the read gets "kept", never "lost".
    ASSERT_TRUE(clear_net_fault_plan());
    ASSERT_TRUE(write_mailslot(w.get(), bytes_of("kept")));
    std::byte buffer[16];
    auto n = read_mailslot(slot.get(), buffer);
    ASSERT_TRUE(n);
    EXPECT_EQ(text_of(std::span(buffer, *n)), "kept");
}

}  // namespace
