/*
 * Tests a PacketConnection between a client and a server on a FakeNetwork. A message is split into
 * numbered packets, each packet is acknowledged, unanswered packets are resent up to a retry
 * count, and the receiver hands each message over once. Each test connects both ends, sends under
 * a PID of its choosing and then uses the helpers: wait_finished collects each send's delivered
 * flag from take_finished_sends, take_all gathers reassembled messages from take_received, and
 * packets_from decodes what one computer put on the network. The network's filter and its chance
 * settings drop, copy or reorder packets to drive the resend and duplicate paths.
 */
#include "agent/packet_connection.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent/wire/transfer_packet.h"
#include "platform/kernel/wait.h"
#include "tests/agent/fake_network.h"

namespace {

using agent::Role;
using twtest::FakeNetwork;

// Short time-outs so that resends and failures come quickly.
agent::ConnectionConfig quick_config() {
    // Both transports get three writes per packet, which the no-acknowledgement test sees as one
    // send and two resends. The mailslot waits 150 ms for each acknowledgement.
    agent::ConnectionConfig c;
    c.mailslot.ack_timeout_ms = 150;
    c.mailslot.write_retry_number = 3;
    c.udp.write_retry_number = 3;
    c.timeout_interval_ms = 20;
    return c;
}

// Fills byte i with seed + 7i, wrapping at 256, so equal length and seed give equal data and a new
// seed gives other data; seed 1 starts 1, 8, 15.
agent::Bytes message_of(std::size_t length, std::uint8_t seed = 1) {
    agent::Bytes b(length);
    for (std::size_t i = 0; i < length; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
    return b;
}

// Waits (without limit: the connection's own retries bound it) until `pid`
// finished on `c`, collecting every other finished send on the way.
bool wait_finished(agent::PacketConnection& c, std::uint32_t pid, std::map<std::uint32_t, bool>& finished) {
    // Each wake drains every finished send, not only pid, so later calls for the other PIDs return
    // from the map at once. The 1000 ms wait also rechecks after a missed signal.
    while (!finished.count(pid)) {
        platform::wait_for_single_object(c.send_state_event(), 1000);
        for (const auto& f : c.take_finished_sends()) finished[f.pid] = f.delivered;
    }
    // True when the send was acknowledged, false when its retries ran out.
    return finished[pid];
}

std::vector<agent::ReceivedMessage> take_all(agent::PacketConnection& c, std::size_t at_least) {
    std::vector<agent::ReceivedMessage> out;
    // Stops once at least the asked number has arrived; one take may add more than were asked for.
    while (out.size() < at_least) {
        platform::wait_for_single_object(c.receive_event(), 1000);
        for (auto& m : c.take_received()) out.push_back(std::move(m));
    }
    return out;
}

std::vector<agent::TransferPacket> packets_from(const FakeNetwork& net, const std::string& from) {
    std::vector<agent::TransferPacket> out;
    // Keeps every decodable packet the named computer sent, whatever its type; undecodable bytes
    // are skipped.
    for (const auto& s : net.sent()) {
        if (s.from != from) continue;
        if (auto p = agent::decode_packet(s.bytes)) out.push_back(*p);
    }
    return out;
}

TEST(PacketConnectionTest, SplitsAThousandBytesIntoThreePacketsOfAtMostFourHundred) {
    struct Case {
        std::size_t length;
        std::vector<std::size_t> slices;
    };
    // Each packet carries at most 380 data bytes, so 1000 becomes 380 + 380 + 240, 380 fits in one
    // packet, and 381 needs a second packet of 1 byte.
    for (const Case& c : {Case{1000, {380, 380, 240}}, Case{380, {380}}, Case{381, {380, 1}}}) {
        FakeNetwork net;
        net.add_computer("PC1", false, true);
        net.add_computer("SERVER", false, true);
        auto server = net.connect("SERVER", Role::Server, quick_config());
        auto client = net.connect("PC1", Role::Client, quick_config());
        const auto message = message_of(c.length);
        // send returns 1 when it accepts the message and 0 when it refuses it at once.
        ASSERT_EQ(client->send(message, "SERVER", 0x1234), 1);
        std::map<std::uint32_t, bool> finished;
        EXPECT_TRUE(wait_finished(*client, 0x1234, finished));
        auto data = packets_from(net, "PC1");
        ASSERT_EQ(data.size(), c.slices.size()) << c.length;
        for (std::size_t i = 0; i < data.size(); ++i) {
            EXPECT_EQ(data[i].index, i);
            EXPECT_EQ(data[i].count, c.slices.size());
            EXPECT_EQ(data[i].data.size(), c.slices[i]) << c.length << " packet " << i;
            // An encoded packet is a 20-byte header plus its slice, so 380 data bytes make 400 on
            // the wire.
            EXPECT_EQ(agent::encode_packet(data[i])->size(), 20 + c.slices[i]);
        }
        auto got = take_all(*server, 1);
        EXPECT_EQ(got[0].data, message);
        EXPECT_EQ(got[0].sender, "PC1");
    }
}

TEST(PacketConnectionTest, ARequestAndItsReplyTravelBothWaysOverEitherTransport) {
    for (bool udp : {true, false}) {
        FakeNetwork net;
        net.add_computer("PC1", udp, !udp);
        net.add_computer("SERVER", udp, !udp);
        auto server = net.connect("SERVER", Role::Server, quick_config());
        auto client = net.connect("PC1", Role::Client, quick_config());
        // The 900-byte request goes out in three packets; the server sees it once reassembled,
        // under the PID the client chose.
        ASSERT_EQ(client->send(message_of(900), "SERVER", 77), 1);
        auto request = take_all(*server, 1);
        ASSERT_EQ(request.size(), 1u);
        EXPECT_EQ(request[0].pid, 77u);
        // The server answers under the request's PID.
        ASSERT_EQ(server->send(message_of(50, 9), request[0].sender, request[0].pid), 1);
        auto reply = take_all(*client, 1);
        EXPECT_EQ(reply[0].data, message_of(50, 9));
        std::map<std::uint32_t, bool> finished;
        // The client's send 77 and the server's reply under the same PID finish separately, each
        // on its own connection.
        EXPECT_TRUE(wait_finished(*client, 77, finished));
        // finished = {} clears the map first, so the client's entry for 77 does not end the
        // server's wait.
        EXPECT_TRUE(wait_finished(*server, 77, finished = {}));
        // The peer is looked up in lower case although it was added as SERVER.
        auto entry = net.cache_of("PC1")->find("server");
        ASSERT_TRUE(entry) << "the transport that answered is in the cache";
        // Only a UDP answer leaves a nonzero address in the entry; a mailslot answer leaves it 0.
        EXPECT_EQ(entry->address != 0, udp);
    }
}

TEST(PacketConnectionTest, ALostAcknowledgementIsSentAgainWithoutDeliveringTwice) {
    FakeNetwork net;
    net.add_computer("PC1", false, true);
    net.add_computer("SERVER", false, true);
    int acks = 0;
    // A false return drops a packet. Only the first acknowledgement is dropped, so the sender
    // times out, resends, and the receiver acknowledges the resend again.
    net.set_filter([&](const FakeNetwork::Sent& s) {
        auto p = agent::decode_packet(s.bytes);
        return !(p && p->type == agent::kPacketAck && ++acks == 1);  // lose the first one
    });
    auto server = net.connect("SERVER", Role::Server, quick_config());
    auto client = net.connect("PC1", Role::Client, quick_config());
    ASSERT_EQ(client->send(message_of(1000), "SERVER", 5), 1);
    std::map<std::uint32_t, bool> finished;
    EXPECT_TRUE(wait_finished(*client, 5, finished)) << "the resend is acknowledged again";
    // At least two acknowledgements: the lost one and the one for the resend.
    EXPECT_GE(acks, 2);
    EXPECT_EQ(take_all(*server, 1).size(), 1u);
    // Let the connection run its timers a few times more: nothing else arrives.
    platform::wait_for_single_object(server->receive_event(), 300);
    EXPECT_TRUE(server->take_received().empty()) << "the resent message is not delivered again";
}

TEST(PacketConnectionTest, ASendFailsCleanlyAfterItsRetriesWhenNoAcknowledgementComes) {
    FakeNetwork net;
    net.add_computer("PC1", false, true);
    net.add_computer("SERVER", false, true);
    // Every packet from PC1 is dropped, yet the network still records it, so packets_from counts
    // all three writes.
    net.set_filter([](const FakeNetwork::Sent& s) { return s.from != "PC1"; });  // nothing of PC1 arrives
    auto server = net.connect("SERVER", Role::Server, quick_config());
    auto client = net.connect("PC1", Role::Client, quick_config());
    ASSERT_EQ(client->send(message_of(10), "SERVER", 8), 1);
    std::map<std::uint32_t, bool> finished;
    EXPECT_FALSE(wait_finished(*client, 8, finished));
    EXPECT_EQ(packets_from(net, "PC1").size(), 3u) << "sent once and resent twice";
    // The server received nothing, so it has nothing to hand over.
    EXPECT_TRUE(server->take_received().empty());
}

TEST(PacketConnectionTest, ATargetThatNoTransportReachesFailsTheSendAtOnce) {
    FakeNetwork net;
    // No computer named NOBODY exists, so that send is refused before any packet is written.
    net.add_computer("PC1", true, true);
    auto client = net.connect("PC1", Role::Client, quick_config());
    EXPECT_EQ(client->send(message_of(10), "NOBODY", 1), 0);
    EXPECT_EQ(client->send({}, "PC1", 2), 0) << "an empty message is refused";
    // 2049 is one byte above the 2048-byte largest message.
    EXPECT_EQ(client->send(message_of(2049), "PC1", 3), 0) << "beyond the largest message";
}

TEST(PacketConnectionTest, AcknowledgementsThatAreNotAwaitedChangeNothing) {
    FakeNetwork net;
    net.add_computer("PC1", false, true);
    net.add_computer("SERVER", false, true);
    // SERVER sees nothing, so PC1's send stays waiting while we inject acks.
    net.set_filter([](const FakeNetwork::Sent& s) { return s.from != "PC1"; });
    agent::ConnectionConfig slow = quick_config();
    // A one-minute acknowledgement wait keeps the send from failing by time-out while the stray
    // acknowledgements are checked.
    slow.mailslot.ack_timeout_ms = 60000;
    auto server = net.connect("SERVER", Role::Server, slow);
    auto client = net.connect("PC1", Role::Client, slow);
    ASSERT_EQ(client->send(message_of(10), "SERVER", 42), 1);
    // The server's mailslot link writes handmade acknowledgements straight to PC1; only PC1's
    // packets are filtered.
    auto* link = net.find("SERVER")->mailslots.at(Role::Server);
    auto ack = [&](std::uint32_t pid, const char* sender) {
        agent::TransferPacket p;
        p.type = agent::kPacketAck;
        p.pid = pid;
        p.sender = sender;
        ASSERT_TRUE(link->write_to_peer("PC1", *agent::encode_packet(p)));
    };
    ack(41, "PC1");     // no such send
    ack(42, "OTHER");   // names another computer as the sender
    // Gives the client 300 ms to act on the stray acknowledgements; its finished list must still
    // be empty.
    platform::wait_for_single_object(client->send_state_event(), 300);
    EXPECT_TRUE(client->take_finished_sends().empty());
    // The right PID with the sender in lower case ends the send as delivered, so the sender's name
    // is matched without regard to case.
    ack(42, "pc1");
    std::map<std::uint32_t, bool> finished;
    EXPECT_TRUE(wait_finished(*client, 42, finished));
}

// Loss, duplication and reordering at once: every message is delivered at
// most once, and every send the sender reports delivered did arrive.
TEST(PacketConnectionTest, UnderLossDuplicationAndReorderingEachMessageArrivesOnceOrFailsCleanly) {
    for (bool udp : {true, false}) {
        // Fixed seeds make the drops, copies and reorderings repeat from run to run, at 15% each.
        FakeNetwork net({.seed = udp ? 11u : 12u, .drop_percent = 15, .duplicate_percent = 15, .reorder_percent = 15});
        net.add_computer("PC1", udp, !udp);
        net.add_computer("SERVER", udp, !udp);
        auto config = quick_config();
        // Six writes per packet give each packet more chances under 15% loss.
        config.mailslot.write_retry_number = config.udp.write_retry_number = 6;
        auto server = net.connect("SERVER", Role::Server, config);
        auto client = net.connect("PC1", Role::Client, config);
        constexpr std::uint32_t kMessages = 40;
        for (std::uint32_t pid = 1; pid <= kMessages; ++pid) {
            // Lengths run from 137 to 1580 bytes, each with its own seed, so every message can be
            // checked from its PID alone.
            ASSERT_EQ(client->send(message_of(100 + pid * 37, static_cast<std::uint8_t>(pid)), "SERVER", pid), 1);
        }
        std::map<std::uint32_t, bool> finished;
        // Every send has ended, delivered or failed, before the server's list is read once,
        // without waiting.
        for (std::uint32_t pid = 1; pid <= kMessages; ++pid) wait_finished(*client, pid, finished);
        std::multiset<std::uint32_t> received;
        for (const auto& m : server->take_received()) {
            received.insert(m.pid);
            EXPECT_EQ(m.data, message_of(100 + m.pid * 37, static_cast<std::uint8_t>(m.pid))) << m.pid;
        }
        int delivered = 0;
        for (auto [pid, ok] : finished) {
            EXPECT_LE(received.count(pid), 1u) << "pid " << pid << " delivered twice";
            if (ok) {
                ++delivered;
                EXPECT_EQ(received.count(pid), 1u) << "pid " << pid << " reported delivered but never arrived";
            }
        }
        // The run passes with failures as long as at least one send got through; the count is
        // printed for each transport.
        EXPECT_GT(delivered, 0);
        std::printf("%s: %d of %u delivered\n", udp ? "udp" : "mailslot", delivered, kMessages);
    }
}

}  // namespace
