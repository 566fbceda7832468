// The provider's rules that need no agent: port names, the elapsed time on a
// wrapping tick count, the protocol set and the per-connection list rules.
#include <gtest/gtest.h>

#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"
#include "shareprov/request_list.h"
#include "shareprov/settings.h"
#include "shareprov/targets.h"
#include "tests/support/test_root.h"

using namespace shareprov;

namespace {

// The split needs exactly two leading backslashes, a computer part and a printer part. A third
// segment keeps the computer but empties the printer, and a 260-byte port gives both parts empty.
// For example, "\\S\" plus 255 letters is 2 + 1 + 1 + 255 = 259 bytes and still splits.
TEST(PortNameTest, SplitsOnlyWellFormedShareNames) {
    struct Case {
        std::string port;
        const char* computer;
        // A null printer marks the case whose long printer name is checked by its length rather
        // than by its text.
        const char* printer;
    };
    // A missing computer ("\\\Laser") still yields the printer, and a trailing backslash with
    // nothing after it ("\\SRV\") still yields the computer.
    const Case cases[] = {
        {"\\\\SRV\\Laser", "SRV", "Laser"},
        {"\\\\SRV\\Laser\\extra", "SRV", ""},
        {"SRV\\Laser", "", ""},
        {"\\SRV\\Laser", "", ""},
        {"\\\\SRV", "", ""},
        {"\\\\SRV\\", "SRV", ""},
        {"\\\\\\Laser", "", "Laser"},
        {"\\\\S\\" + std::string(255, 'p'), "S", nullptr},  // 259 bytes: still split
        {"\\\\S\\" + std::string(256, 'p'), "", ""},        // 260 bytes: too long
    };
    for (const auto& c : cases) {
        auto parts = split_port_name(c.port);
        EXPECT_EQ(parts.computer, c.computer) << c.port;
        if (c.printer) {
            EXPECT_EQ(parts.printer, c.printer) << c.port;
        } else {
            // The expected printer is the 255 'p' letters that follow "\\S\".
            EXPECT_EQ(parts.printer.size(), 255u);
        }
    }
}

// A registry value counts, under either key, only when its name starts with upper-case ID. Data
// that begins with two backslashes is matched on the computer name up to the next backslash, and
// any other data is matched whole. Both kinds of match ignore letter case but not length, so "Net"
// misses "NetBox" and "Host" misses "Host\queue".
TEST(PortNameTest, ComputersRegisteredAsNetworkPrintersAreRecognised) {
    twtest::TempMachineRoot root;
    auto ip = platform::RegKey::create(platform::RootKey::LocalMachine, "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\TWPIP");
    auto spool = platform::RegKey::create(platform::RootKey::LocalMachine, "SOFTWARE\\KavroNet\\NetSpool\\KNSPIP");
    ASSERT_TRUE(ip && spool);
    ASSERT_TRUE(ip->key.set_string("ID0", "\\\\NetBox\\lp").ok());
    // "Name" lacks the ID prefix and "id1" has it in lower case, so neither computer counts.
    ASSERT_TRUE(ip->key.set_string("Name", "\\\\NotAnId\\lp").ok());
    ASSERT_TRUE(ip->key.set_string("id1", "\\\\LowerCaseId\\lp").ok());
    ASSERT_TRUE(spool->key.set_string("ID7", "\\\\Spooled").ok());
    // Data without the two leading backslashes is compared whole.
    ASSERT_TRUE(spool->key.set_string("ID8", "NoSlashes").ok());
    ASSERT_TRUE(ip->key.set_string("ID2", "PLAINIP").ok());
    ASSERT_TRUE(ip->key.set_string("ID3", "Host\\queue").ok());
    struct Case {
        const char* computer;
        bool registered;
    };
    const Case cases[] = {
        {"NetBox", true},      {"NETBOX", true},     {"Spooled", true},   {"NotAnId", false},
        {"LowerCaseId", false}, {"NoSlashes", true},  {"PLAINIP", true},   {"plainip", true},
        {"PLAIN", false},      {"Host", false},      {"Host\\queue", true}, {"Net", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_network_printer(c.computer), c.registered) << c.computer;
}

// add gives a port its earlier id when the exact name was seen before, and otherwise the next
// unused id. clear forgets both the names and the count, so numbering restarts at 1.
TEST(TargetTableTest, SamePortSameIdAndNewPortsTheNextFreeId) {
    TargetTable table;
    EXPECT_EQ(table.add("\\\\A\\p", split_port_name("\\\\A\\p")), 1);
    EXPECT_EQ(table.add("\\\\B\\p", split_port_name("\\\\B\\p")), 2);
    EXPECT_EQ(table.add("\\\\A\\p", split_port_name("\\\\A\\p")), 1);
    EXPECT_EQ(table.add("\\\\a\\p", split_port_name("\\\\a\\p")), 3) << "port names compare with letter case";
    ASSERT_TRUE(table.find(2));
    EXPECT_EQ(table.find(2)->computer, "B");
    // Only ids 1 to 3 were handed out, so 4 finds nothing.
    EXPECT_FALSE(table.find(4));
    table.clear();
    EXPECT_FALSE(table.find(1));
    EXPECT_EQ(table.add("\\\\B\\p", split_port_name("\\\\B\\p")), 1);
}

// When now is not below earlier, the result is the plain difference. Once the counter has wrapped,
// it is the modular difference minus one. For example, 0xFFFFFFF0 to 0x10 is 0x20 ticks modulo
// 2^32 but yields 0x1F, and 0xFFFFFFFF to 0 yields 0.
TEST(ElapsedTest, DifferencesAcrossTheWrapCountOneLess) {
    struct Case {
        std::uint32_t earlier, now, elapsed;
    };
    const Case cases[] = {
        {100, 100, 0},
        {100, 2600, 2500},
        {0xFFFFFFF0u, 0xFFFFFFFFu, 0xF},
        {0xFFFFFFF0u, 0x10u, 0x1F},
        {0xFFFFFFFFu, 0u, 0},
        {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFEu},
    };
    for (const auto& c : cases) EXPECT_EQ(elapsed_ms(c.earlier, c.now), c.elapsed) << c.earlier << " " << c.now;
}

// A list built from (connection, state) pairs.
void fill(RequestList& list, std::initializer_list<std::pair<int, RequestState>> rows) {
    // Ids follow row order from 1, so each request's id is its position plus one and the tests can
    // name entries by id.
    int id = 1;
    for (auto [connection, state] : rows) {
        auto r = std::make_unique<Request>();
        r->request_id = id++;
        r->connection = connection;
        r->state = state;
        // The list owns each request through its unique_ptr.
        list.items.push_back(std::move(r));
    }
}

// Returns the request ids in list order, showing which entries a call removed.
std::vector<int> ids(const RequestList& list) {
    std::vector<int> out;
    for (const auto& r : list.items) out.push_back(r->request_id);
    return out;
}

// Request 4 on connection 1 is the answered one. Only the earlier Acknowledged request of that
// connection, id 1, is marked Failed and returned. Id 2 belongs to connection 2, id 3 is Written
// rather than waiting, and id 5 comes after the answer.
TEST(RequestListTest, LaterReplyFailsOnlyEarlierWaitingRequestsOfItsConnection) {
    using enum RequestState;
    RequestList list;
    fill(list, {{1, Acknowledged}, {2, Acknowledged}, {1, Written}, {1, Acknowledged}, {1, Acknowledged}});
    // Advancing three places from the front gives the fourth entry, request 4.
    auto& answered = *std::next(list.items.begin(), 3)->get();
    auto failed = list.fail_earlier_waiting(answered);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]->request_id, 1);
    std::vector<RequestState> states;
    for (const auto& r : list.items) states.push_back(r->state);
    EXPECT_EQ(states, (std::vector<RequestState>{Failed, Acknowledged, Written, Acknowledged, Acknowledged}));
}

// From Written request 2, the search skips request 3 on connection 2 and stops at Queued request
// 4. Queued request 1 comes before the given one and is never chosen. Nothing follows the last
// entry, so a search from there returns null.
TEST(RequestListTest, NextQueuedIsTheFirstQueuedOfTheConnectionAfterTheGivenOne) {
    using enum RequestState;
    RequestList list;
    fill(list, {{1, Queued}, {1, Written}, {2, Queued}, {1, Queued}, {1, Queued}});
    auto& written = *std::next(list.items.begin(), 1)->get();
    Request* next = list.next_queued(written);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->request_id, 4);
    EXPECT_EQ(list.next_queued(*list.items.back()), nullptr);
}

// The first finished entry, Replied request 4, is returned rather than Failed request 5. The
// earlier Acknowledged request 2 of the same connection is erased, while Queued request 3 and
// request 1 of connection 2 stay.
TEST(RequestListTest, FinishedRequestDropsEarlierUnansweredOnesOfItsConnection) {
    using enum RequestState;
    RequestList list;
    fill(list, {{2, Acknowledged}, {1, Acknowledged}, {1, Queued}, {1, Replied}, {1, Failed}});
    auto found = list.find_finished();
    ASSERT_NE(found, list.items.end());
    EXPECT_EQ((*found)->request_id, 4);
    EXPECT_EQ(ids(list), (std::vector<int>{1, 3, 4, 5}));
    RequestList failed;
    fill(failed, {{1, Acknowledged}, {1, Failed}});
    ASSERT_NE(failed.find_finished(), failed.items.end());
    EXPECT_EQ(ids(failed), (std::vector<int>{1, 2})) << "a failure on this side supersedes nothing";
    RequestList none;
    fill(none, {{1, Acknowledged}, {1, Written}});
    // A list with nothing Replied or Failed returns end and keeps every entry.
    EXPECT_EQ(none.find_finished(), none.items.end());
    EXPECT_EQ(ids(none), (std::vector<int>{1, 2}));
}

}  // namespace
