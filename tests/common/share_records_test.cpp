// The request/reply record layout, byte for byte, and its defensive decoding.
#include "common/share_records.h"

#include <gtest/gtest.h>

#include <vector>

using namespace common;

namespace {

TEST(RecordTest, EncodesTheDocumentedLayout) {
    auto bytes = encode_record({0x01020304, "PRN", 35, 7, {0xAA, 0xBB}});
    ASSERT_TRUE(bytes);
    // The layout is: request ID (4 bytes, little-endian), name-length byte, name, cmd (4),
    // channel_or_result (4), data length (2), data.
    const std::vector<std::uint8_t> expected = {0x04, 0x03, 0x02, 0x01, 3, 'P', 'R', 'N', 35, 0, 0, 0,
                                                7,    0,    0,    0,    2, 0,   0xAA, 0xBB};
    EXPECT_EQ(*bytes, expected);
    auto back = decode_record(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->request_id, 0x01020304);
    EXPECT_EQ(back->printer, "PRN");
    EXPECT_EQ(back->cmd, 35);
    EXPECT_EQ(back->channel_or_result, 7);
    EXPECT_EQ(back->data, (std::vector<std::uint8_t>{0xAA, 0xBB}));
}

// channel_or_result is signed, so a reply's negative result round-trips. A record with an empty
// name and no data is exactly kRecordFixedSize bytes.
TEST(RecordTest, NegativeResultOfAReplySurvives) {
    auto bytes = encode_record({9, "", 36, -12, {}});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kRecordFixedSize);
    auto back = decode_record(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channel_or_result, -12);
    EXPECT_TRUE(back->data.empty());
}

TEST(RecordTest, EncoderRefusesWhatDoesNotFitAnEntry) {
    // With a one-character name, 15 + 1 + 2032 = 2048 fits; 2033 data bytes make 2049 and are
    // refused.
    EXPECT_TRUE(encode_record({1, "P", 35, 0, std::vector<std::uint8_t>(2048 - 16)}));
    EXPECT_FALSE(encode_record({1, "P", 35, 0, std::vector<std::uint8_t>(2048 - 15)})) << "15 + n + L above 2048";
    EXPECT_FALSE(encode_record({1, std::string(256, 'x'), 35, 0, {}})) << "name length is one byte";
}

TEST(RecordTest, DecoderRefusesLengthsThatDoNotFitTheEntry) {
    auto good = *encode_record({5, "AB", 35, 0, {1, 2, 3}});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto b = good;
        b[at] = value;
        return b;
    };
    // In good, the name "AB" takes bytes 5-6, so the data length sits at 5 + 2 + 8 = 15 (low byte)
    // and 16 (high byte). A low byte of 4 claims one byte more than the 3 present, and a high byte
    // of 1 claims 259.
    const Case cases[] = {
        {"empty", {}},
        {"shorter than the fixed fields", std::vector<std::uint8_t>(good.begin(), good.begin() + 14)},
        {"name longer than the entry", with(4, 200)},
        {"data length one more than there is", with(5 + 2 + 8, 4)},
        {"data length high byte", with(5 + 2 + 9, 1)},
        {"last data byte missing", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(decode_record(c.bytes)) << c.what;
    }
    EXPECT_TRUE(decode_record(good));
}

}  // namespace
