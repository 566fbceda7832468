/*
 * Checks the byte layout of the exchange records. One record is encoded and compared byte for
 * byte, then four decoders read a buffer whose bytes all differ, so each field's offset, width and
 * sign show in the value it gets.
 */
#include "host16/exchange.h"

#include <gtest/gtest.h>

#include <vector>

using namespace host16;

namespace {

TEST(ExchangeRecordTest, FieldsSitAtTheirOffsetsAndSixteenBitFieldsAreSigned) {
    std::uint8_t b[16] = {};
    // Every field is little-endian: -2 gives FE FF at offset 0, 0x000F0010 gives 10 00 0F 00 at 2,
    // 260 gives 04 01 at 6, 0x00170020 gives 20 00 17 00 at 8, and -1 gives FF FF at 12.
    NameRecord n{-2, 0x000F0010u, 260, 0x00170020u, -1, 0};
    n.encode(b);
    const std::uint8_t expected[16] = {0xFE, 0xFF, 0x10, 0x00, 0x0F, 0x00, 0x04, 0x01,
                                       0x20, 0x00, 0x17, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 16), std::vector<std::uint8_t>(expected, expected + 16));
    NameRecord back = NameRecord::decode(b);
    EXPECT_EQ(back.kind, -2);
    EXPECT_EQ(back.size, -1);
    EXPECT_EQ(back.name, 0x000F0010u);

    // One distinct byte per offset: each decoder reads its fields where they lie.
    std::uint8_t seq[16];
    // Each byte is 0x80 or more, so a 16-bit field read as signed comes out negative; 0x8988 for
    // the receive size shows that it starts at offset 8.
    for (int i = 0; i < 16; ++i) seq[i] = static_cast<std::uint8_t>(0x80 + i);
    struct Case {
        const char* what;
        long got, expected;
    };
    auto r = ReceiveRecord::decode(seq);
    auto g = GetOptionRecord::decode(seq);
    auto o = OpenRecord::decode(seq);
    auto s = SetOptionRecord::decode(seq);
    const Case cases[] = {
        {"receive size", r.size, static_cast<std::int16_t>(0x8988)},
        {"receive timeout", r.timeout, static_cast<std::int32_t>(0x8D8C8B8Au)},
        {"receive result", r.result, static_cast<std::int16_t>(0x8F8E)},
        {"get-option value", static_cast<long>(g.value), 0x89888786L},
        {"get-option area", g.value_area, static_cast<std::int16_t>(0x8B8A)},
        {"get-option result", g.result, static_cast<std::int16_t>(0x8D8C)},
        {"open channel", o.channel, static_cast<std::int32_t>(0x8B8A8988u)},
        {"open result", o.result, static_cast<std::int32_t>(0x8F8E8D8Cu)},
        {"set-option option", s.option, static_cast<std::int16_t>(0x8584)},
        {"set-option result", s.result, static_cast<std::int16_t>(0x8B8A)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // The get-option result sits at offset 12, per the decode above, and its two bytes end the
    // record at 14.
    EXPECT_EQ(record_size(WorkerCode::GetOption), 14u);
    EXPECT_EQ(record_size(WorkerCode::Send), 12u);
    EXPECT_EQ(record_size(WorkerCode::CloseChannel), 0u);
}

}  // namespace
