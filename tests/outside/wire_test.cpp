// The simulator's frame codec, and random bytes through every decoder a
// printer or a client exposes to the other side.
#include "outside/printer_sim/wire.h"

#include <gtest/gtest.h>

#include <random>

#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/printer_command.h"

namespace {

using namespace twsim;

TEST(WireTest, HeaderRoundTripsEveryField) {
    FrameHeader h;
    h.kind = FrameKind::Reply;
    // The fields are set to distinct, non-zero values, including a negative result and the top of
    // the signed range for request_id, so a field swapped or truncated in encoding would show.
    h.tag = 0xA1B2C3D4;
    h.request_id = 0x7FFFFFFF;
    h.channel = 0x10000005;
    h.result = -5;
    const std::uint8_t payload[] = {1, 2, 3};
    Bytes frame = encode_frame(h, payload);
    ASSERT_EQ(frame.size(), kHeaderSize + 3);
    // The header starts with a four-byte little-endian length, so byte 0 holds the payload size,
    // 3. The kind follows at offset 4, and Reply is encoded there as 65.
    EXPECT_EQ(frame[0], 3);  // little-endian length first
    EXPECT_EQ(frame[4], 65);
    FrameReader r;
    r.feed(frame);
    auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.kind, FrameKind::Reply);
    EXPECT_EQ(f->header.tag, h.tag);
    EXPECT_EQ(f->header.request_id, h.request_id);
    EXPECT_EQ(f->header.channel, h.channel);
    EXPECT_EQ(f->header.result, -5);
    EXPECT_EQ(f->payload, Bytes({1, 2, 3}));
    // Exactly one frame came out, and nothing is left to hand out.
    EXPECT_FALSE(r.next());
}

TEST(WireTest, ReaderHandsOutOnlyWholeFramesWhateverTheChunking) {
    FrameHeader a, b;
    a.kind = FrameKind::Status;
    a.request_id = 1;
    b.kind = FrameKind::Send;
    b.request_id = 2;
    // The first frame is header only. The second has a 300-byte payload, so small chunks split
    // both the header and the payload.
    Bytes stream = encode_frame(a, {});
    Bytes second = encode_frame(b, Bytes(300, 0x5A));
    stream.insert(stream.end(), second.begin(), second.end());
    // Chunk sizes of 1, 7 and 24 bytes cut the stream inside the headers and inside the payload.
    // The whole-stream case feeds both frames at once.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{24}, stream.size()}) {
        FrameReader r;
        std::vector<std::uint32_t> seen;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            // The last chunk is shortened to what remains, so subspan never reaches past the end.
            r.feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
            while (auto f = r.next()) {
                seen.push_back(f->header.request_id);
                if (f->header.request_id == 2) {
                    EXPECT_EQ(f->payload.size(), 300u);
                }
            }
        }
        EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2})) << "chunk " << chunk;
        // Once both frames are handed out, no bytes may stay buffered.
        EXPECT_EQ(r.buffered(), 0u);
    }
}

TEST(WireTest, RefusedHeadersStopTheReaderForGood) {
    struct Case {
        const char* what;
        FrameKind kind;
        std::size_t at;
        std::uint8_t value;
        DecodeError error;
    };
    // Each case encodes an empty frame of the given kind and overwrites one header byte: offset 2
    // in the length, 4 in the kind, 6 in the flags.
    const Case cases[] = {
        {"length past the limit", FrameKind::Status, 2, 0x01, DecodeError::Oversized},  // 0x00010000 + ... > 64 KiB
        {"an unknown flag", FrameKind::Status, 6, 0x02, DecodeError::BadFlags},
        {"refusal-only on a request answered at once", FrameKind::Channels, 6, 0x01, DecodeError::BadFlags},
        {"refusal-only on a reply", FrameKind::Reply, 6, 0x01, DecodeError::BadFlags},
        {"unknown kind", FrameKind::Status, 4, 0x0B, DecodeError::BadKind},
    };
    for (const auto& c : cases) {
        FrameHeader h;
        h.kind = c.kind;
        Bytes frame = encode_frame(h, {});
        frame[c.at] = c.value;
        // For the oversized case, byte 0 is set as well, which makes the little-endian length
        // 0x00010001, 65537 bytes.
        if (c.error == DecodeError::Oversized) frame[0] = 0x01;
        FrameReader r;
        r.feed(frame);
        EXPECT_FALSE(r.next()) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        // After one refused header, the reader stays in its error state and refuses even a
        // well-formed frame.
        r.feed(encode_frame(h, {}));
        EXPECT_FALSE(r.next()) << c.what << ": a good frame after a bad one is not trusted";
    }
    // The refusal-only flag on the three requests the printer replies to later.
    for (FrameKind kind : {FrameKind::DeviceId, FrameKind::Send, FrameKind::Status}) {
        FrameHeader flagged;
        flagged.kind = kind;
        flagged.flags = kFlagRefusalOnly;
        FrameReader r;
        r.feed(encode_frame(flagged, {}));
        auto f = r.next();
        ASSERT_TRUE(f) << static_cast<int>(kind);
        EXPECT_EQ(f->header.flags, kFlagRefusalOnly);
    }
    // The limit itself is still taken.
    FrameHeader h;
    h.kind = FrameKind::Send;
    FrameReader r;
    // A payload of exactly kMaxPayload is accepted. Only a larger one is Oversized.
    r.feed(encode_frame(h, Bytes(kMaxPayload, 1)));
    auto f = r.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->payload.size(), kMaxPayload);
}

TEST(WireTest, ChannelRuleRefusesWhatTheChannelDoesNotOffer) {
    const ChannelInfo status_only{4, kModeStatus, 0};
    // kModeCommands and kModeReplies are combined into one mode, so this channel takes commands.
    const ChannelInfo commands{5, static_cast<std::uint16_t>(kModeCommands | kModeReplies), 0};
    const ChannelInfo nothing{6, 0, 0};
    struct Case {
        FrameKind kind;
        const ChannelInfo* channel;
        WireResult expected;
    };
    // A null channel means the printer lacks it. Send needs a command mode, Status is accepted on
    // a status or command channel, and OpenChannel passes even on a channel with mode 0.
    const Case cases[] = {
        {FrameKind::Send, nullptr, WireResult::UnknownChannel},
        {FrameKind::Status, nullptr, WireResult::UnknownChannel},
        {FrameKind::Send, &status_only, WireResult::WrongMode},
        {FrameKind::Send, &commands, WireResult::Ok},
        {FrameKind::Status, &status_only, WireResult::Ok},
        {FrameKind::Status, &commands, WireResult::Ok},  // a command channel answers status too
        {FrameKind::Status, &nothing, WireResult::WrongMode},
        {FrameKind::OpenChannel, &nothing, WireResult::Ok},
    };
    // The message prints mode -1 when the channel pointer is null.
    for (const auto& c : cases)
        EXPECT_EQ(check_channel(c.kind, c.channel), c.expected)
            << "kind " << static_cast<int>(c.kind) << " mode " << (c.channel ? c.channel->mode : -1);
}

TEST(WireTest, PrinterCommandsEncodeAsTheMonitorSendsThem) {
    // Each command is a two-letter name, a two-byte little-endian parameter length, and the
    // parameter: 'p','e', length 1, parameter 1.
    EXPECT_EQ(command_paper_out_return(), Bytes({'p', 'e', 1, 0, 1}));
    EXPECT_EQ(command_paper_jam_return(), Bytes({'p', 'j', 1, 0, 1}));
    EXPECT_EQ(command_reset(), Bytes({'r', 's', 1, 0, 1}));
    EXPECT_EQ(command_ink_information(), Bytes({'i', 'i', 1, 0, 1}));
    EXPECT_EQ(command_ink_remain(), Bytes({'i', 'r', 1, 0, 0x80}));
    // Cartridge check has a six-byte parameter: 2 name bytes, 2 length bytes and 6 parameter
    // bytes, 10 in all.
    EXPECT_EQ(command_cartridge_check(), Bytes({'e', 'x', 6, 0, 0, 0, 0, 0, 0x19, 0}));
    auto d = decode_commands(command_cartridge_check());
    ASSERT_EQ(d.commands.size(), 1u);
    EXPECT_EQ(d.commands[0].name(), "ex");
    EXPECT_EQ(d.commands[0].parameter.size(), 6u);
    // The whole input was used by the one command, so nothing is left over as a tail.
    EXPECT_EQ(d.tail, CommandTail::None);
}

// Random and cut bytes through every decoder and through the printer. Run
// under the address sanitizer, any read past a length fails here.
TEST(WireFuzzTest, RandomAndTruncatedBytesNeverBreakAnyDecoder) {
    // A fixed seed makes the 4000 rounds repeat exactly between runs.
    std::mt19937 random(20261211);
    // The main printer is the last model. Its state carries over from one input to the next,
    // unlike the scratch printer built for each control check.
    Printer printer(printer_models().back());
    std::vector<Bytes> seeds = {command_paper_out_return(), command_ink_information(), command_ink_remain(),
                                command_cartridge_check(), command_reset()};
    FrameHeader h;
    h.kind = FrameKind::Send;
    seeds.push_back(encode_frame(h, command_reset()));
    // The seeds also include a whole framed Send and an encoded channel table, so mutated inputs
    // reach the frame and table decoders in nearly valid form.
    seeds.push_back(contract::encode_channel_table(printer.channels()));

    auto check = [&](const Bytes& b) {
        auto d = decode_commands(b);
        std::size_t used = 0;
        // Each decoded command accounts for a 4-byte head plus its parameter. For the cartridge
        // check, that is 4 + 6 = 10, equal to its full length, so the total can never exceed the
        // input.
        for (const auto& c : d.commands) used += 4 + c.parameter.size();
        ASSERT_LE(used, b.size());
        auto reply = printer.handle_commands(b);
        if (reply) {
            ASSERT_FALSE(reply->empty());
        }
        // Input with no decodable command must get no reply, while a reply that is given must not
        // be empty.
        if (d.commands.empty()) {
            ASSERT_FALSE(reply);
        }
        FrameReader r;
        r.feed(b);
        while (auto f = r.next()) ASSERT_LE(f->payload.size(), kMaxPayload);
        (void)contract::decode_channel_table(b);
        DecodeError e;
        (void)decode_header(b, &e);
        // The control language takes any text without harm.
        std::string text(b.begin(), b.end());
        // Each control text is applied to a fresh printer of the first model, with "ink." and
        // "cart.black." prefixes, so the setting parser sees the random text in several key
        // positions.
        Printer scratch(printer_models().front());
        (void)scratch.apply({text, "ink." + text, "cart.black." + text});
    };
    for (int round = 0; round < 4000; ++round) {
        Bytes b;
        // Even rounds use 0 to 63 random bytes. Odd rounds take a seed and overwrite 1 to 3 random
        // positions, so the input stays close to valid.
        if (round % 2 == 0) {
            b.resize(random() % 64);
            for (auto& x : b) x = static_cast<std::uint8_t>(random());
        } else {
            b = seeds[random() % seeds.size()];
            int flips = 1 + random() % 3;
            for (int i = 0; i < flips && !b.empty(); ++i) b[random() % b.size()] = static_cast<std::uint8_t>(random());
        }
        check(b);
        // Every input is also checked cut short, in steps of 1 + size/8. For a 10-byte input, the
        // step is 2 and the cuts are 0, 2, 4, 6 and 8 bytes.
        for (std::size_t cut = 0; cut < b.size(); cut += 1 + b.size() / 8) check(Bytes(b.begin(), b.begin() + cut));
    }
    // The printer still answers normally afterwards (its state may have been
    // changed by what got through, so only the shape is checked).
    auto reply = printer.handle_commands(command_ink_remain());
    ASSERT_TRUE(reply);
    // The first 12 characters, "@BDC PS\r\nIR:", are the fixed head of the ink-remain reply seen
    // earlier. The ink digits that follow are left unchecked.
    EXPECT_EQ(std::string(reply->begin(), reply->begin() + 12), "@BDC PS\r\nIR:");
}

}  // namespace
