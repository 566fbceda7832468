// The UDP transport's handling of each kind of datagram, called directly on a
// live transport of this test's computer.
#include "agent/udp_ip_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/wire/transfer_packet.h"
#include "agent/wire/udp_datagram.h"
#include "platform/machine/machine_root.h"
#include "platform/system/winsock.h"
#include "tests/agent/agent_computers.h"
#include "tests/agent/wire_builders.h"
#include "tests/support/test_root.h"

namespace {

using twtest::datagram_bytes;

// A one-block data packet from SERVER; the client role's queued entry is later compared with these
// exact bytes.
std::vector<std::uint8_t> data_packet() {
    agent::TransferPacket p;
    p.pid = 9;
    p.count = 1;
    p.sender = "SERVER";
    p.data = {1, 2, 3};
    return *agent::encode_packet(p);
}

// Each case calls handle directly and checks its return code. The computer name is set as "Client"
// but compared in upper case, so only "CLIENT" means this computer. Kind 3 is addressed to the
// client role, 2 to the server role, and 4 is a stop.
TEST(UdpIpIOTest, HandlesEachKindOfDatagramAsTheAgentsExpect) {
    twtest::TempMachineRoot root;
    ASSERT_TRUE(platform::set_machine_fact("ComputerName", "Client").ok());
    ASSERT_TRUE(platform::set_machine_fact("Addresses", "127.0.0.4").ok());
    ASSERT_TRUE(platform::set_machine_fact("BroadcastTargets", "127.0.0.4").ok());
    ASSERT_TRUE(platform::set_machine_fact("PortOffset", std::to_string(twtest::fresh_port_offset())).ok());
    auto cache = std::make_shared<agent::NameCache>();
    auto udp = agent::UdpIpIO::create("Client", cache, {});
    ASSERT_TRUE(udp);
    // The sender; an answered name is cached at this address, and queued data records it as the
    // source.
    const platform::SockAddrIn from{platform::ipv4_from_text("127.0.0.9"), platform::hton16(2051)};
    // SERVER is cached first, so a not-here datagram names a known entry (14) while an unknown
    // name gives -14.
    cache->record("SERVER", platform::ipv4_from_text("127.0.0.2"), 0);

    // The decoder refuses a length field of 501, so handle reports -1, as it does for too-short
    // input.
    const auto length_501 = twtest::with_length_501(datagram_bytes(agent::kDatagramToClient, agent::kDataFunction, "CLIENT"));

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int result;
    };
    const std::vector<Case> cases = {
        {"a name query for this computer is answered", datagram_bytes(1, agent::kNameQuery, "CLIENT"), 10},
        {"a name query for another is not", datagram_bytes(1, agent::kNameQuery, "SERVER"), 11},
        {"the name is compared in upper case, as sent", datagram_bytes(1, agent::kNameQuery, "Client"), 11},
        {"an answer goes into the cache", datagram_bytes(1, agent::kNameAnswer, "OTHER"), 12},
        {"not here for a known name", datagram_bytes(1, agent::kNameNotHere, "SERVER"), 14},
        {"not here for an unknown name", datagram_bytes(1, agent::kNameNotHere, "NOBODY"), -14},
        {"an unknown name function", datagram_bytes(1, 9, "CLIENT"), -15},
        {"data for this computer's client role", datagram_bytes(3, agent::kDataFunction, "CLIENT", data_packet()), 20},
        {"data for this computer's server role", datagram_bytes(2, agent::kDataFunction, "CLIENT", data_packet()), 30},
        {"data for another computer is answered not here", datagram_bytes(3, agent::kDataFunction, "SERVER", data_packet()),
         21},
        {"a stop datagram from outside", datagram_bytes(4, agent::kDataFunction, ""), -2},
        {"length 501", length_501, -1},
        {"too short", {1, 1, 1, 0}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(udp->handle(c.bytes, from), c.result) << c.what;

    // The answer for "OTHER" is found by the lower-case name, at the address it came from.
    auto other = cache->find("other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->address, from.address);
    EXPECT_FALSE(cache->find("SERVER")->resolved) << "not here marks the name not resolved";
    // Exactly two data datagrams were queued, one per role. Data for SERVER was answered not here
    // and handed to neither role.
    auto client = udp->take(agent::Role::Client);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->packet, data_packet());
    EXPECT_EQ(client->source_address, from.address);
    EXPECT_TRUE(udp->take(agent::Role::Server));
    EXPECT_FALSE(udp->take(agent::Role::Client)) << "data for another computer is not handed to a role";
    EXPECT_FALSE(udp->take(agent::Role::Server));
}

// Data for the client role keeps arriving and none is taken. The queue keeps kMaxQueued entries
// and refuses each further datagram with -20, so 10 extra datagrams give 10 refusals.
TEST(UdpIpIOTest, AFloodCannotGrowARoleQueueBeyondItsBound) {
    twtest::TempMachineRoot root;
    ASSERT_TRUE(platform::set_machine_fact("ComputerName", "CLIENT").ok());
    ASSERT_TRUE(platform::set_machine_fact("Addresses", "127.0.0.4").ok());
    ASSERT_TRUE(platform::set_machine_fact("PortOffset", std::to_string(twtest::fresh_port_offset())).ok());
    auto udp = agent::UdpIpIO::create("CLIENT", std::make_shared<agent::NameCache>(), {});
    ASSERT_TRUE(udp);
    const auto d = datagram_bytes(3, agent::kDataFunction, "CLIENT", data_packet());
    const platform::SockAddrIn from{platform::ipv4_from_text("127.0.0.9"), 0};
    int refused = 0;
    // The bool comparison adds 1 for each refusal.
    for (std::size_t i = 0; i < agent::UdpIpIO::kMaxQueued + 10; ++i) refused += udp->handle(d, from) == -20;
    EXPECT_EQ(refused, 10);
}

}  // namespace
