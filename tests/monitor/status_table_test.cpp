// From a reply to a status object: one row per case, reply (or none),
// channel, ink colour count, forced number and remote flag, to the status
// number, the information row, buttons, sound, layout and record.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "monitor/status/ink_condition.h"
#include "monitor/status/status_info.h"
#include "monitor/status/status_tables.h"

namespace {

// The same text framing as the reply decoder expects: header, fields, form feed.
std::string text(const std::string& fields) { return "@BDC ST\r\n" + fields + "\x0c"; }

struct ObjectCase {
    const char* what;
    std::optional<std::string> reply;
    std::uint32_t channel;
    int colours;
    int forced;
    bool remote;
    // Expected:
    int status;
    int row;
    int main_button;
    int sub_button;
    int sound_id;
    int layout;
    std::uint16_t ink_warning;
    bool has_record;
};

// These two channel values read text and records respectively, according to reply_kind_of_channel.
constexpr std::uint32_t kStatusChannel = 4;
constexpr std::uint32_t kRecordChannel = 0x02000001;

// Examples: WR 10,11 with six inks turns status 12 into 20 and sets the word to 0x300, while with
// four inks code 0x16 is no colour, so the status stays 12. The remote flag changes only the
// buttons of paper out and paper jam. A forced 16 overrides a ready reply. With no channel and no
// number, row 33 is used.
TEST(StatusTableTest, RepliesBecomeStatusObjects) {
    const ObjectCase cases[] = {
        {"ready", text("ST:04;"), kStatusChannel, 4, 0, false, 1, 20, 1600, 0, 0, 1, 0, true},
        {"printing", text("ST:03;IQ:64646464;"), 0x10000005, 4, 0, false, 11, 19, 1600, 0, 0, 1, 0, true},
        {"black out", text("ST:00;ER:05;IQ:0050;"), kStatusChannel, 4, 0, false, 3, 4, 1612, 0, 16008, 2, 0x01, true},
        {"colour out", text("ST:00;ER:05;IQ:5000;"), kStatusChannel, 4, 0, false, 4, 5, 1612, 0, 16008, 2, 0x10, true},
        {"both out", text("ST:00;ER:05;IQ:0000;"), kStatusChannel, 4, 0, false, 2, 3, 1612, 0, 16008, 2, 0x11, true},
        {"both missing", text("ST:00;ER:05;IQ:NANA;"), kStatusChannel, 4, 0, false, 25, 6, 1612, 0, 16008, 2, 0x44,
         true},
        {"both low, six inks, becomes 20", text("ST:04;WR:10,11;"), kStatusChannel, 6, 0, false, 20, 23, 1601, 0,
         16007, 5, 0x300, true},
        {"black low alone stays 12", text("ST:04;WR:10;"), kStatusChannel, 6, 0, false, 12, 24, 1601, 0, 16007, 5,
         0x100, true},
        {"code 22 is no colour for four inks", text("ST:04;WR:10,16;"), kStatusChannel, 4, 0, false, 12, 24, 1601, 0,
         16007, 5, 0x100, true},
        {"but is for seven", text("ST:04;WR:10,16;"), kStatusChannel, 7, 0, false, 20, 23, 1601, 0, 16007, 5, 0x300,
         true},
        {"paper out", text("ST:00;ER:06;"), kStatusChannel, 4, 0, false, 5, 12, 1606, 1608, 16001, 3, 0, true},
        {"paper out, remote", text("ST:00;ER:06;"), kStatusChannel, 4, 0, true, 5, 12, 1601, 0, 16001, 3, 0, true},
        {"paper jam, remote", text("ST:00;ER:04;"), kStatusChannel, 4, 0, true, 6, 2, 1601, 0, 16003, 4, 0, true},
        {"ready, remote keeps close only", text("ST:04;"), kStatusChannel, 4, 0, true, 1, 20, 1600, 0, 0, 1, 0, true},
        {"no status number of the tables", text("ST:00;ER:1C;"), kStatusChannel, 4, 0, false, 54, 15, 1601, 0, 16010,
         7, 0, true},
        {"kind 2, status 22", std::string("hbm\xfe\x01\x16", 6), kRecordChannel, 4, 0, false, 22, 30, 1601, 0, 16009,
         6, 0, false},
        {"kind 2, another status", std::string("hbm\xfe\x01\x05", 6), kRecordChannel, 4, 0, false, -1, 31, 1601, 0,
         16009, 6, 0, false},
        {"forced over a reply", text("ST:04;"), kStatusChannel, 4, 16, false, 16, 26, 1601, 0, 16010, 7, 0, true},
        {"forced communication error", std::nullopt, kStatusChannel, 4, 21, false, 21, 27, 1601, 0, 16009, 6, 0,
         false},
        {"forced unknown number", std::nullopt, kStatusChannel, 4, 77, false, -1, 29, 1601, 0, 16010, 7, 0, false},
        {"kind 1 without reply", std::nullopt, kStatusChannel, 4, 0, false, -1, 29, 1601, 0, 16010, 7, 0, false},
        {"no status yet", std::nullopt, 0, 4, 1000, false, 1000, 32, 1600, 0, 0, 1, 0, false},
        {"nothing at all", std::nullopt, 0, 4, 0, false, -1, 33, 1600, 0, 16009, 6, 0, false},
        {"a reply on a channel of no kind", text("ST:04;"), 7, 4, 0, false, -1, 33, 1600, 0, 16009, 6, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only `ink_colours` is set. With no data file, every object must report no
        // troubleshooting.
        monitor::CStatusInfo info(monitor::StatusModelConfig{.ink_colours = c.colours});
        const auto* data = c.reply ? reinterpret_cast<const std::uint8_t*>(c.reply->data()) : nullptr;
        int length = c.reply ? static_cast<int>(c.reply->size()) : 0;
        auto object = info.CreateStatusObject(c.channel, data, length, c.forced, c.remote);
        ASSERT_NE(object, nullptr);
        // Indexes the information table by the expected row. The object's row and number must
        // equal that row's title, message and status.
        const auto& expected_row = monitor::kStatusInfoTable[static_cast<std::size_t>(c.row)];
        EXPECT_EQ(object->status_number(), expected_row.status);
        EXPECT_EQ(object->row().title_id, expected_row.title_id);
        EXPECT_EQ(object->row().message_id, expected_row.message_id);
        if (c.status != -1) {
            EXPECT_EQ(object->status_number(), c.status);
        }
        EXPECT_EQ(object->main_button(), c.main_button);
        EXPECT_EQ(object->sub_button(), c.sub_button);
        EXPECT_EQ(object->sound_id(), c.sound_id);
        EXPECT_EQ(object->layout().key, c.layout);
        EXPECT_EQ(object->has_record(), c.has_record);
        EXPECT_EQ(object->record().ink_warning, c.ink_warning);
        EXPECT_EQ(object->trouble().type, monitor::TroubleType::None) << "no data file";
        // Zero-filled first, so the no-record branch can prove that CopyRecord wrote nothing.
        std::array<std::uint8_t, monitor::kStatusRecordSize> bytes{};
        EXPECT_EQ(object->CopyRecord(bytes), c.has_record);
        if (c.has_record) {
            // The same little-endian pair at bytes 14–15 as the byte layout in status_reply_test.
            EXPECT_EQ(bytes[14] | bytes[15] << 8, c.ink_warning);
            // Only an `st` of 3 counts as printing. Objects without a record report NoRecord.
            EXPECT_EQ(object->printing_state(), object->record().st == 3 ? monitor::PrintingState::Printing
                                                                          : monitor::PrintingState::NotPrinting);
        } else {
            EXPECT_EQ(bytes, (std::array<std::uint8_t, monitor::kStatusRecordSize>{})) << "nothing copied";
            EXPECT_EQ(object->printing_state(), monitor::PrintingState::NoRecord);
        }
    }
}

// If a reply is present but does not decode, there is no object at all. This covers a text reply
// with no terminator or no ST, a zero-length record block, and a text reply on the record channel.
TEST(StatusTableTest, RepliesThatDoNotDecodeGiveNoObject) {
    monitor::CStatusInfo info(monitor::StatusModelConfig{});
    const std::pair<std::uint32_t, std::string> cases[] = {
        {kStatusChannel, "@BDC ST\r\nST:04;"},
        {kStatusChannel, "@BDC ST\r\nER:00;\x0c"},
        {kRecordChannel, std::string("hbm\xfe\x00", 5)},
        {kRecordChannel, "@BDC ST\r\nST:04;\x0c"},
    };
    for (const auto& [channel, reply] : cases) {
        SCOPED_TRACE(::testing::PrintToString(reply));
        EXPECT_EQ(info.CreateStatusObject(channel, reinterpret_cast<const std::uint8_t*>(reply.data()),
                                          static_cast<int>(reply.size()), 0, false),
                  nullptr);
    }
}

// Rows are searched by reply kind and status. A status of -1 picks a kind's default row, such as
// 31 for kind 2 and 33 for kind 0. A kind with no row for the status, or an unknown kind, gives
// -1.
TEST(StatusTableTest, SearchStatusInfoStopsAtTheEndRow) {
    EXPECT_EQ(monitor::CStatusInfo::SearchStatusInfo(1, 14), 0);
    EXPECT_EQ(monitor::CStatusInfo::SearchStatusInfo(2, -1), 31);
    EXPECT_EQ(monitor::CStatusInfo::SearchStatusInfo(0, -1), 33);
    EXPECT_EQ(monitor::CStatusInfo::SearchStatusInfo(0, 14), -1) << "kind 0 has only 1000 and its default";
    EXPECT_EQ(monitor::CStatusInfo::SearchStatusInfo(3, -1), -1);
}

// Every information row must name a layout that find_layout resolves and keep `reserved` at 0.
// Layout key 0 must not resolve.
TEST(StatusTableTest, EveryInformationRowHasItsLayout) {
    for (const auto& row : monitor::kStatusInfoTable) {
        SCOPED_TRACE(row.status);
        EXPECT_TRUE(monitor::find_layout(row.layout).has_value());
        EXPECT_EQ(row.reserved, 0);
    }
    EXPECT_FALSE(monitor::find_layout(0).has_value());
}

}  // namespace
