// The share client's parts on their own: the saved provider list, the
// tracking table's agent ids and expiry, the checks on request entries, and
// the watch over more providers than one wait can hold.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "agent/provider_queues.h"
#include "agent/provider_watch.h"
#include "agent/saved_providers.h"
#include "agent/tracking_table.h"
#include "common/queue_entries.h"
#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"

namespace {

TEST(SavedProvidersTest, TheSavedTextRegistersEveryNumberClosedByAComma) {
    const struct {
        const char* text;
        std::vector<std::int32_t> twpids;
    } cases[] = {
        {"0000012c,00000a10,", {300, 2576}},
        {"12C,A10,", {300, 2576}},
        {"", {}},
        {"1,2", {1}},                       // the last number has no comma
        {"1,x,2,", {1}},                    // any other character ends the list
        {",", {0}},
        {"ffffffff,", {-1}},
        {"1 ,2,", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(agent::parse_saved_twpids(c.text), c.twpids) << c.text;
}

TEST(SavedProvidersTest, EveryProviderIsSavedAndComesBack) {
    EXPECT_EQ(agent::format_saved_twpids(std::vector<std::int32_t>{300, 2576}), "0000012c,00000a10,");
    EXPECT_EQ(agent::format_saved_twpids({}), "");
    // More than fit the 512 bytes older agents read: none is left behind.
    std::vector<std::int32_t> many;
    for (int i = 0; i < 120; ++i) many.push_back(0x1000 + i * 7);
    EXPECT_EQ(agent::parse_saved_twpids(agent::format_saved_twpids(many)), many);
}

TEST(TrackingTableTest, AgentIdsShiftThePidAndCountEveryRequest) {
    agent::TrackingTable table;
    const auto first = table.add(7, 0x14fea80, 100);
    const auto second = table.add(7, 0x14fea80, 100);  // the same PID again
    EXPECT_EQ(first.agent_id, (0x14fea80u << 12) + 1);
    EXPECT_EQ(second.agent_id, (0x14fea80u << 12) + 2);
    ASSERT_TRUE(table.find(second.agent_id));
    EXPECT_EQ(table.find(second.agent_id)->twpid, 7);
    EXPECT_FALSE(table.find(12345));
    EXPECT_FALSE(table.remove(first.agent_id));
    EXPECT_TRUE(table.remove(second.agent_id)) << "now empty";
}

TEST(TrackingTableTest, RecordsExpireByTickDifferenceAcrossTheWrap) {
    agent::TrackingTable table;
    const auto old_one = table.add(1, 1, 0xFFFFF800u);  // taken just before the counter wrapped
    const auto young = table.add(1, 2, 0x00000100u);
    auto gone = table.expire(0x00000200u, 0x1000);
    EXPECT_TRUE(gone.empty()) << "0xA00 ms is not more than the limit";
    gone = table.expire(0x00000900u, 0x1000);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].agent_id, old_one.agent_id);
    EXPECT_TRUE(table.find(young.agent_id));
}

// A request entry's slot as a provider writes it, then spoiled by `spoil`.
common::EntrySlot request_slot(const std::string& computer, std::size_t length) {
    common::RequestEntry entry{common::kProviderWriter, 0x100, 42, common::kCmdStatus, computer,
                               std::vector<std::uint8_t>(length == 0 ? 1 : length, 0x41)};
    auto slot = *common::encode_request(entry);
    if (length == 0) std::memset(slot.data() + common::kOffsetLength, 0, 4);
    return slot;
}

TEST(RequestChecksTest, OnlyEntriesFitToSendPass) {
    EXPECT_EQ(agent::request_refusal(request_slot("SERVER", 20)), "");
    EXPECT_EQ(agent::request_refusal(request_slot("PRINT-SRV_2.LAN", 2048)), "");

    struct Case {
        const char* what;
        common::EntrySlot slot;
    };
    auto long_length = request_slot("SERVER", 20);
    const std::uint32_t too_long = 2049;
    std::memcpy(long_length.data() + common::kOffsetLength, &too_long, 4);
    auto unterminated = request_slot("SERVER", 20);
    std::memset(unterminated.data() + common::kOffsetComputer, 'A', common::kComputerNameSize);
    const Case refused[] = {
        {"no data", request_slot("SERVER", 0)},
        {"more than an entry holds", long_length},
        {"name fills its field", unterminated},
        {"no name", request_slot("", 20)},
        {"16 characters", request_slot("ABCDEFGHIJKLMNOP", 20)},
        {"a path", request_slot("SERVER\\share", 20)},
        {"a control character", request_slot("SERV\x01R", 20)},
        {"a space", request_slot("MY SERVER", 20)},
    };
    for (const auto& c : refused) EXPECT_NE(agent::request_refusal(c.slot), "") << c.what;
}

TEST(ProviderWatchTest, EveryProviderIsHeardBeyondTheLimitOfOneWait) {
    platform::UniqueHandle ready(platform::create_event("", platform::EventReset::Auto, false));
    agent::ProviderWatch watch(ready.get());
    std::vector<platform::Handle> events;
    for (int twpid = 1; twpid <= 130; ++twpid) {
        platform::Handle event = platform::create_event("", platform::EventReset::Auto, false);
        events.push_back(event);
        ASSERT_TRUE(watch.add(twpid, event));
    }
    EXPECT_EQ(watch.group_count(), 3u) << "62 to a group";
    for (platform::Handle event : events) platform::set_event(event);

    std::multiset<std::int32_t> heard;
    while (heard.size() < events.size()) {
        ASSERT_EQ(platform::wait_for_single_object(ready.get(), 20000), platform::WAIT_OBJECT_0)
            << heard.size() << " heard";
        for (std::int32_t twpid : watch.take_ready()) heard.insert(twpid);
    }
    for (int twpid = 1; twpid <= 130; ++twpid) EXPECT_EQ(heard.count(twpid), 1u) << twpid;

    // A removed provider is heard no more; the others still are.
    watch.remove(64);
    platform::set_event(events[63]);
    platform::set_event(events[64]);
    // "ready" may still be set from the last of the first round, taken
    // already: wait until something is there to take.
    std::vector<std::int32_t> next;
    while (next.empty()) {
        ASSERT_EQ(platform::wait_for_single_object(ready.get(), 20000), platform::WAIT_OBJECT_0);
        next = watch.take_ready();
    }
    EXPECT_EQ(next, std::vector<std::int32_t>{65});
    watch.stop();
}

}  // namespace
