/*
 * Tests ReceiveList, which collects the numbered slices of each message under its PID and sender
 * and hands whole messages over through take_complete. Each store returns an outcome, Stored,
 * Duplicate, Completed, Reacknowledge or Refused with a reason, and play checks these step by
 * step. The second argument to store is the current tick; expire compares it against a time-out,
 * with wrapping at 2^32. The list also keeps the number of messages it holds under a bound.
 */
#include "agent/receive_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using agent::StoreOutcome;

// Builds a data packet from a string slice; the sender defaults to PC1.
agent::TransferPacket data(std::uint32_t pid, std::uint32_t index, std::uint32_t count, std::string slice,
                           std::string sender = "PC1") {
    agent::TransferPacket p;
    p.pid = pid;
    p.index = index;
    p.count = count;
    p.sender = std::move(sender);
    p.data.assign(slice.begin(), slice.end());
    return p;
}

std::string text(const agent::Bytes& b) { return std::string(b.begin(), b.end()); }

// A sequence of packets and what each store must answer.
struct Step {
    agent::TransferPacket packet;
    StoreOutcome outcome;
};

// Stores each packet at tick 1000 and checks its outcome, naming the failing step.
void play(agent::ReceiveList& list, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(list.store(steps[i].packet, 1000).outcome, steps[i].outcome) << "step " << i;
    }
}

TEST(ReceiveListTest, ReassemblesOutOfOrderAndStoresDuplicatesOnce) {
    agent::ReceiveList list;
    // Slices arrive as 2, 0, 0, 1. The repeated 0 is Duplicate, and the last missing slice
    // completes the message, joined in index order as AABBC.
    play(list, {
                   {data(7, 2, 3, "C"), StoreOutcome::Stored},
                   {data(7, 0, 3, "AA"), StoreOutcome::Stored},
                   {data(7, 0, 3, "AA"), StoreOutcome::Duplicate},
                   {data(7, 1, 3, "BB"), StoreOutcome::Completed},
               });
    auto taken = list.take_complete();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].pid, 7u);
    EXPECT_EQ(taken[0].sender, "PC1");
    EXPECT_EQ(text(taken[0].data), "AABBC");
    EXPECT_TRUE(list.take_complete().empty()) << "a message is handed over once";
}

TEST(ReceiveListTest, OnePidFromTwoComputersIsTwoMessages) {
    agent::ReceiveList list;
    // PID 5 from PC1 and PID 5 from PC2 are kept as two messages. pc2 joins PC2's message, and
    // PC1's is taken first although PC2's completed first.
    play(list, {
                   {data(5, 0, 2, "a1", "PC1"), StoreOutcome::Stored},
                   {data(5, 0, 2, "b1", "PC2"), StoreOutcome::Stored},
                   {data(5, 1, 2, "b2", "pc2"), StoreOutcome::Completed},
                   {data(5, 1, 2, "a2", "PC1"), StoreOutcome::Completed},
               });
    auto taken = list.take_complete();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(text(taken[0].data), "a1a2");
    EXPECT_EQ(text(taken[1].data), "b1b2");
}

TEST(ReceiveListTest, AResendOfACompleteMessageIsAcknowledgedAgainButNotDeliveredAgain) {
    agent::ReceiveList list;
    play(list, {{data(9, 0, 2, "xx"), StoreOutcome::Stored}, {data(9, 1, 2, "y"), StoreOutcome::Completed}});
    EXPECT_EQ(list.take_complete().size(), 1u);
    // After the hand-over, a resent slice is answered with Reacknowledge, so the sender still gets
    // its acknowledgement, but nothing is handed over again.
    play(list, {{data(9, 0, 2, "xx"), StoreOutcome::Reacknowledge}, {data(9, 1, 2, "y"), StoreOutcome::Reacknowledge}});
    EXPECT_TRUE(list.take_complete().empty());
}

TEST(ReceiveListTest, RefusesIndexAndCountThatCannotBeTrusted) {
    struct Case {
        const char* what;
        agent::TransferPacket packet;
    };
    // Six slices of 410 would be 2460 bytes, and a first slice plus a 2048-byte last slice exceed
    // 2048; both are refused before anything is allocated.
    const std::vector<Case> cases = {
        {"count 0", data(1, 0, 0, "a")},
        {"index at the count", data(1, 3, 3, "a")},
        {"index beyond the count", data(1, 0xFFFFFFFF, 3, "a")},
        {"a huge count", data(1, 0, 0xFFFFFFFF, "a")},
        {"count and slice beyond 2048 bytes", data(1, 0, 6, std::string(410, 'a'))},
        {"last slice beyond 2048 bytes", data(1, 1, 2, std::string(2048, 'a'))},
        {"no data", data(1, 0, 1, "")},
    };
    for (const auto& c : cases) {
        agent::ReceiveList list;
        auto r = list.store(c.packet, 0);
        EXPECT_EQ(r.outcome, StoreOutcome::Refused) << c.what;
        EXPECT_FALSE(r.why.empty()) << c.what;
        // A refused packet leaves no entry behind.
        EXPECT_EQ(list.size(), 0u) << c.what << ": nothing allocated";
    }
    // The largest message agents exchange still passes: 2048 bytes in slices of 380.
    agent::ReceiveList list;
    // Five slices of 380 plus a last slice of 148 make 1900 + 148 = 2048, exactly the limit.
    EXPECT_EQ(list.store(data(1, 0, 6, std::string(380, 'a')), 0).outcome, StoreOutcome::Stored);
    EXPECT_EQ(list.store(data(1, 5, 6, std::string(148, 'a')), 0).outcome, StoreOutcome::Stored);
    // Count 5 for a PID and sender already stored with count 6 is refused rather than mixed in.
    EXPECT_EQ(list.store(data(1, 1, 5, std::string(380, 'a')), 0).outcome, StoreOutcome::Refused)
        << "a count unlike its message's";
}

TEST(ReceiveListTest, ForgetsHandedOverAndIncompleteMessagesButKeepsUntakenOnes) {
    agent::ReceiveList list;
    list.store(data(1, 0, 1, "done"), 100);             // complete, handed over below
    list.store(data(2, 0, 2, "half"), 100);             // never completes
    list.take_complete();
    list.store(data(3, 0, 1, "waiting"), 100);          // complete, not taken
    // At 5000 ticks after the store nothing expires; only an age above the time-out counts.
    EXPECT_TRUE(list.expire(100 + 5000, 5000).empty()) << "not older than the time-out yet";
    auto expired = list.expire(100 + 5001, 5000);
    // The handed-over message 1 and the incomplete message 2 come back with their complete flags,
    // while the complete but untaken message 3 stays.
    ASSERT_EQ(expired.size(), 2u);
    EXPECT_EQ(expired[0].pid, 1u);
    EXPECT_TRUE(expired[0].complete);
    EXPECT_EQ(expired[1].pid, 2u);
    EXPECT_FALSE(expired[1].complete);
    auto taken = list.take_complete();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].pid, 3u);
    // Ticks wrap: a message stored just below 2^32 is young just after the wrap.
    list.store(data(4, 0, 2, "x"), 0xFFFFFF00u);
    EXPECT_TRUE(list.expire(0x100, 5000).empty());
}

TEST(ReceiveListTest, HostileTrafficCannotGrowTheListBeyondItsBound) {
    // A bound of 8: a thousand half-received messages leave only 8 in the list.
    agent::ReceiveList list(8);
    for (std::uint32_t pid = 0; pid < 1000; ++pid) list.store(data(pid, 0, 2, "x"), 0);
    EXPECT_EQ(list.size(), 8u);
    // A message being received still completes among the newest.
    EXPECT_EQ(list.store(data(999, 1, 2, "y"), 0).outcome, StoreOutcome::Completed);
}

}  // namespace
