// The channel-information table's one encoder and decoder.
#include "contract/channel_info.h"

#include <gtest/gtest.h>

namespace {

using namespace contract;
using Bytes = std::vector<std::uint8_t>;

// Each entry takes 8 bytes. A table must be a whole number of entries, at most 16 (128 bytes), so
// 7 bytes and 17 entries fail, while an empty table is accepted.
TEST(ChannelInfoTest, DecoderRefusesWrongSizes) {
    std::vector<ChannelInfo> entries = {{4, 4, 0}, {0x10000005, 3, 0xC000}};
    Bytes table = encode_channel_table(entries);
    auto back = decode_channel_table(table);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, entries);
    EXPECT_FALSE(decode_channel_table(std::span(table).first(7)));
    EXPECT_TRUE(decode_channel_table(Bytes(16 * 8, 0)));
    EXPECT_FALSE(decode_channel_table(Bytes(17 * 8, 0)));
    EXPECT_TRUE(decode_channel_table(Bytes{}));
}

}  // namespace
