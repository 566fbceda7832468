/*
 * Checks the agent's three wire formats byte for byte: transfer packets, ping messages and UDP
 * datagrams. Each format has a fixed reference encoding built with small helpers. The encoder must
 * reproduce it exactly, and the decoder must read it back field by field. Table-driven cases then
 * change one byte or the length of a reference and assert only whether decoding succeeds, while
 * separate tests push each encoder just past its size limits. Multi-byte fields in the references
 * are little-endian.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/wire/ping_message.h"
#include "agent/wire/transfer_packet.h"
#include "agent/wire/udp_datagram.h"

namespace {

using agent::Bytes;

// Narrows each int to a byte, so reference layouts can be written as brace lists of small numbers.
Bytes bytes(std::initializer_list<int> list) {
    Bytes out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

// Takes a by value, so constants such as kPacket are never changed by concatenation.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Raw characters only, with no length byte or terminator; the references write each length as its
// own byte.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A data packet of PC1, PID 0x11223344, index 1 of 3, data "ab".
const Bytes kPacket = bytes({0, 0, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 3, 0, 0, 0, 3}) + text("PC1") +
                      bytes({2, 0}) + text("ab");

// kPacket holds, in order: type (2 bytes), then PID, index and count (4 bytes each), a one-byte
// name length, the name, a two-byte data length and the data, making 15 + 3 + 2 + 2 = 22 bytes.
TEST(TransferPacketTest, EncodesTheLayoutByteForByte) {
    agent::TransferPacket p;
    p.type = agent::kPacketData;
    p.pid = 0x11223344;
    p.index = 1;
    p.count = 3;
    p.sender = "PC1";
    p.data = text("ab");
    EXPECT_EQ(agent::encode_packet(p), kPacket);
    auto back = agent::decode_packet(kPacket);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, 0x11223344u);
    EXPECT_EQ(back->index, 1u);
    EXPECT_EQ(back->count, 3u);
    EXPECT_EQ(back->sender, "PC1");
    EXPECT_EQ(back->data, text("ab"));
}

// This decoder needs the input to end exactly after the data, so one byte short and one byte over
// both fail. The 16-byte cut holds the 15 fixed bytes but only one of the three name bytes.
TEST(TransferPacketTest, AcceptsOnlyTheExactSize) {
    struct Case {
        const char* what;
        Bytes input;
        bool good;
    };
    // An acknowledgement with type 1, PID 5, name "PC" and a zero data length, making 15 + 2 + 2 =
    // 19 bytes.
    Bytes ack = bytes({1, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}) + text("PC") + bytes({0, 0});
    Bytes long_length = kPacket;
    long_length[18] = 0xFF;  // L = 0xFF02, beyond 0x7FFF
    const std::vector<Case> cases = {
        {"the packet", kPacket, true},
        {"an acknowledgement with no data", ack, true},
        {"one byte short", Bytes(kPacket.begin(), kPacket.end() - 1), false},
        {"one byte over", kPacket + bytes({0}), false},
        {"cut inside the name", Bytes(kPacket.begin(), kPacket.begin() + 16), false},
        {"shorter than the fixed fields", bytes({0, 0, 1, 2}), false},
        {"empty", {}, false},
        {"data length above 0x7FFF", long_length, false},
    };
    for (const auto& c : cases) EXPECT_EQ(agent::decode_packet(c.input).has_value(), c.good) << c.what;
}

// The name length is one byte, so 256 characters cannot be encoded. Data is capped at 0x7FFF
// bytes: 0x8000 fails and exactly 0x7FFF passes.
TEST(TransferPacketTest, RefusesWhatTheLayoutCannotHold) {
    agent::TransferPacket p;
    p.sender = std::string(256, 'N');
    EXPECT_FALSE(agent::encode_packet(p));
    p.sender = "PC1";
    p.data.assign(0x8000, 1);
    EXPECT_FALSE(agent::encode_packet(p));
    p.data.assign(0x7FFF, 1);
    EXPECT_TRUE(agent::encode_packet(p));
}

// A ping is four header bytes, the last of which is the name length, followed by the name; "PC1"
// makes 4 + 3 = 7 bytes. The decoder wants exactly that size, and a 16-character name is refused
// both when decoding and when encoding.
TEST(PingMessageTest, RoundTripsAndRefusesBadSizes) {
    const Bytes query = bytes({3, 0, 1, 3}) + text("PC1");
    EXPECT_EQ(agent::encode_ping({agent::kPingQuery, "PC1"}), query);
    auto back = agent::decode_ping(query);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->function, agent::kPingQuery);
    EXPECT_EQ(back->name, "PC1");

    struct Case {
        const char* what;
        Bytes input;
    };
    const std::vector<Case> bad = {
        {"3 + n bytes (one short)", bytes({3, 0, 1, 3}) + text("PC")},
        {"one byte over", query + bytes({0})},
        {"name of 16", bytes({3, 0, 1, 16}) + text(std::string(16, 'A'))},
        {"not a ping", bytes({0, 0, 1, 3}) + text("PC1")},
        {"three bytes", bytes({3, 0, 1})},
    };
    for (const auto& c : bad) EXPECT_FALSE(agent::decode_ping(c.input)) << c.what;
    EXPECT_FALSE(agent::encode_ping({agent::kPingAnswer, std::string(16, 'A')}));
}

// A data datagram to SERVER's server role carrying "xyz".
const Bytes kDatagram = bytes({1, 1, 1, 0, 2, 0, 4, 0, 0, 0, 10, 0, 6}) + text("SERVER") + text("xyz");

// In kDatagram, the decoder checks byte 0 (the mark) and byte 2 (the version), and byte 4 is the
// kind. Bytes 10-11 give the length of what follows the 12 fixed bytes, here 1 + 6 + 3 = 10, and
// byte 12 is the name length.
TEST(UdpDatagramTest, EncodesTheLayoutByteForByte) {
    agent::UdpDatagram d;
    d.kind = agent::kDatagramToServer;
    d.function = agent::kDataFunction;
    d.name = "SERVER";
    d.data = text("xyz");
    EXPECT_EQ(agent::encode_datagram(d), kDatagram);
    auto back = agent::decode_datagram(kDatagram);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, agent::kDatagramToServer);
    EXPECT_EQ(back->function, agent::kDataFunction);
    EXPECT_EQ(back->name, "SERVER");
    EXPECT_EQ(back->data, text("xyz"));
}

// Unlike packets, bytes beyond the stated length are ignored. The length must cover the
// name-length byte and the name, and must fit in the bytes present: 11 overruns the 10 available,
// 4 is less than 1 + 6, and the bare 12 fixed bytes leave nothing for length 10.
TEST(UdpDatagramTest, DecoderRefusesDatagramsThatDoNotHoldTogether) {
    auto with = [](std::size_t at, std::uint8_t value) {
        Bytes b = kDatagram;
        b[at] = value;
        return b;
    };
    // 0xF5, 0x01 is 501 little-endian. The bytes are padded to that length, so the refusal comes
    // from the value and not from a short buffer.
    Bytes length_501 = kDatagram;
    length_501[10] = 0xF5;
    length_501[11] = 0x01;
    length_501.resize(12 + 501, 0);
    struct Case {
        const char* what;
        Bytes input;
        bool good;
    };
    const std::vector<Case> cases = {
        {"the datagram", kDatagram, true},
        {"extra bytes after the length are ignored", kDatagram + bytes({9, 9}), true},
        {"wrong mark", with(0, 2), false},
        {"wrong version", with(2, 2), false},
        {"length 501", length_501, false},
        {"length beyond the bytes", with(10, 11), false},
        {"name longer than the length", with(10, 4), false},
        {"name of 16", with(12, 16), false},
        {"length 0", with(10, 0), false},
        {"only the fixed fields", Bytes(kDatagram.begin(), kDatagram.begin() + 12), false},
    };
    for (const auto& c : cases) EXPECT_EQ(agent::decode_datagram(c.input).has_value(), c.good) << c.what;

    // Length 1 covers only the zero name-length byte, so a stop datagram decodes with an empty
    // name.
    auto stop = agent::decode_datagram(bytes({1, 1, 1, 0, 4, 0, 4, 0, 0, 0, 1, 0, 0}));
    ASSERT_TRUE(stop) << "the stop datagram has an empty name";
    EXPECT_EQ(stop->kind, agent::kDatagramStop);
}

// With a one-character name, 484 data bytes is the largest accepted: 12 fixed + 1 length byte + 1
// name byte + 484 = 498 bytes. One more data byte is refused, as is a 16-character name.
TEST(UdpDatagramTest, EncoderRefusesOversizedNamesAndPackets) {
    agent::UdpDatagram d;
    d.name = std::string(16, 'N');
    EXPECT_FALSE(agent::encode_datagram(d));
    d.name = "N";
    d.data.assign(485, 0);
    EXPECT_FALSE(agent::encode_datagram(d));
    d.data.assign(484, 0);
    auto ok = agent::encode_datagram(d);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 12u + 1 + 1 + 484);
}

}  // namespace
