// The status reply decoders: what a reply stores in the record, what they
// refuse, and the status code table's choice for each kind of record.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "monitor/status/ink_condition.h"
#include "monitor/status/status_record.h"
#include "monitor/status/status_tables.h"

namespace {

using monitor::StatusRecord;

// A view over the string's own bytes, not a copy. The string must outlive the decode call, and a
// temporary does, since it lasts until the end of the full expression.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A text reply: the header, the fields, a form feed.
std::string reply(const std::string& fields) { return "@BDC ST\r\n" + fields + "\x0c"; }

// `er` and `rc` of 0xFF, and `tc` of 0xFFFF, are what the record holds when the field is absent,
// as the "only ST" case shows. An absent `rv` stays 0.
struct DecodeCase {
    const char* what;
    std::string reply;
    int st, er;
    std::vector<std::uint8_t> iq;
    std::vector<std::uint8_t> wr;
    int rv, tc, rc;
};

// Two worked examples. IQ 64646464 gives four items of 0x64, which is 100. In "0aNAreweci" the
// pairs read 0x0A=10, NA=0xFF, re=0xFE, we=0xFE and ci=0xFD, so codes ignore case and RE and WE
// store the same value. "10" in the ten-item case is hex, giving 0x10.
TEST(StatusReplyTest, TextRepliesFillTheRecord) {
    const DecodeCase cases[] = {
        {"ready", reply("ST:04;IQ:64646464;RV:0;TC:0000;"), 4, 0xFF, {100, 100, 100, 100}, {}, 0, 0, 0xFF},
        {"only ST", reply("ST:04;"), 4, 0xFF, {}, {}, 0, 0xFFFF, 0xFF},
        {"every field, lower case codes and digits",
         reply("st:0a;er:05;iq:0aNAreweci;wr:10,11,;rv:f;tc:12ab;rc:02;"), 0x0A, 5,
         {10, 0xFF, 0xFE, 0xFE, 0xFD}, {0x10, 0x11}, 0xF, 0x12AB, 2},
        {"IQ above 100 is 100", reply("ST:04;IQ:C8650064;"), 4, 0xFF, {100, 100, 0, 100}, {}, 0, 0xFFFF, 0xFF},
        {"WR codes without commas", reply("ST:04;WR:1011;"), 4, 0xFF, {}, {0x10, 0x11}, 0, 0xFFFF, 0xFF},
        {"ten IQ items", reply("ST:04;IQ:01020304050607080910;"), 4, 0xFF,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x10}, {}, 0, 0xFFFF, 0xFF},
        {"foreign text is passed over", reply("XX:zz;ST:03;"), 3, 0xFF, {}, {}, 0, 0xFFFF, 0xFF},
        {"a later ST wins", reply("ST:00;ST:04;"), 4, 0xFF, {}, {}, 0, 0xFFFF, 0xFF},
        {"0xFF ends a reply too", "@BDC ST\r\nST:02;\xff", 2, 0xFF, {}, {}, 0, 0xFFFF, 0xFF},
        {"bytes after the terminator are not read", reply("ST:04;") + "ER:05;", 4, 0xFF, {}, {}, 0, 0xFFFF, 0xFF},
        {"a later IQ and WR replace the earlier whole", reply("ST:04;IQ:64646464;WR:10,11,12;IQ:32;WR:13;"), 4, 0xFF,
         {0x32}, {0x13}, 0, 0xFFFF, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = monitor::decode_text_status(bytes(c.reply));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->st, c.st);
        EXPECT_EQ(r->er, c.er);
        EXPECT_EQ(std::vector<std::uint8_t>(r->iq, r->iq + r->iq_count), c.iq);
        EXPECT_EQ(std::vector<std::uint8_t>(r->wr, r->wr + r->wr_count), c.wr);
        // Behind their counts the lists hold zeros, as the record's bytes show them.
        EXPECT_EQ(std::count(r->iq + r->iq_count, std::end(r->iq), 0), monitor::kMaxInkItems - r->iq_count);
        EXPECT_EQ(std::count(r->wr + r->wr_count, std::end(r->wr), 0), monitor::kMaxWarningCodes - r->wr_count);
        EXPECT_EQ(r->rv, c.rv);
        EXPECT_EQ(r->tc, c.tc);
        EXPECT_EQ(r->rc, c.rc);
        // Decoding never fills `ink_warning`. It stays 0 until ink_warning_word is applied.
        EXPECT_EQ(r->ink_warning, 0) << "computed later, from the status number";
    }
}

// Which levels the printer sent above 100 (kept as 100): a later IQ field
// replaces the earlier one's, and the special items are never counted.
TEST(StatusReplyTest, LevelsAboveFullAreSaidApart) {
    // `over_full` has one bit per IQ position, set when the number sent was above 100. For
    // C8650064, items 0 (200) and 1 (101) give 0b0011. The numeric FF in "00FF" is 255 and sets
    // bit 1. The code NA, although it is also stored as 0xFF, sets nothing.
    const struct {
        const char* fields;
        std::uint16_t over_full;
    } cases[] = {
        {"ST:04;IQ:C8650064;", 0b0011},
        {"ST:04;IQ:64646464;", 0},
        {"ST:04;IQ:NAREWECI;", 0},
        {"ST:04;IQ:00FF;", 0b10},
        {"ST:04;IQ:C8C8;IQ:6401;", 0},
    };
    for (const auto& c : cases) {
        // Starting at 0xFFFF proves that the decoder writes the mask even when no bit ends up set.
        std::uint16_t over_full = 0xFFFF;
        const std::string text = reply(c.fields);
        auto r = monitor::decode_text_status(bytes(text), &over_full);
        ASSERT_TRUE(r) << c.fields;
        EXPECT_EQ(over_full, c.over_full) << c.fields;
    }
}

// The header must match byte for byte, including case, and the reply needs a form feed or 0xFF
// before its end. There must be an ST field, and every field needs its ';'. Ten IQ items pass, as
// above, but eleven are refused, and the same holds for WR codes. An empty IQ is refused too.
TEST(StatusReplyTest, TextRepliesThatCannotBeReadWholeAreRefused) {
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header cut short", "@BDC ST\r"},
        {"header in another case", "@bdc st\r\nST:04;\x0c"},
        {"header only", "@BDC ST\r\n"},
        {"no terminator", "@BDC ST\r\nST:04;"},
        {"no ST", reply("ER:00;")},
        {"ST without its ';'", reply("ST:04")},
        {"ST cut after one digit", "@BDC ST\r\nST:0"},
        {"ST with bad hex", reply("ST:0G;")},
        {"eleven IQ items", reply("ST:04;IQ:0102030405060708091011;")},
        {"IQ with bad hex", reply("ST:04;IQ:64ZZ;")},
        {"IQ cut short", "@BDC ST\r\nST:04;IQ:646"},
        {"IQ without its ';'", "@BDC ST\r\nST:04;IQ:6464"},
        {"empty IQ", reply("ST:04;IQ:;")},
        {"eleven WR codes", reply("ST:04;WR:10,11,12,13,14,15,16,17,18,19,1A;")},
        {"WR with a bad digit", reply("ST:04;WR:1G;")},
        {"WR cut after a comma", "@BDC ST\r\nST:04;WR:10,"},
        {"RV with bad hex", reply("ST:04;RV:x;")},
        {"RV without its ';'", "@BDC ST\r\nST:04;RV:1"},
        {"TC cut short", "@BDC ST\r\nST:04;TC:12"},
        {"TC without its ';'", reply("ST:04;TC:1234")},
        {"text runs to the end", "@BDC ST\r\nST:04;abcdef"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(monitor::decode_text_status(bytes(text)).has_value());
    }
}

// The span's length is the limit. Cutting one byte drops the form feed, and cutting two leaves ST
// without its ';'. Both are refused, although the valid ending is still in memory just past the
// span.
TEST(StatusReplyTest, TheDecoderReadsOnlyTheGivenLength) {
    // The same bytes continue with a valid ending beyond the length given.
    std::string whole = reply("ST:04;");
    std::string cut = whole.substr(0, whole.size() - 1);
    EXPECT_TRUE(monitor::decode_text_status(bytes(whole)).has_value());
    EXPECT_FALSE(monitor::decode_text_status(bytes(whole).first(cut.size())).has_value());
    EXPECT_FALSE(monitor::decode_text_status(bytes(whole).first(whole.size() - 2)).has_value())
        << "';' just past the length";
}

// The "hbm" prefix is matched regardless of case. In the first case the number is the byte after
// \xfe\x01: 0x16, which is 22. A block of another id is stepped over by its length byte, as
// \x01\x02 skips "xy". An \xff block before the \xfe one, a zero length, a cut, or a length that
// runs past the end is refused.
TEST(StatusReplyTest, RecordRepliesGiveTheirStatusNumber) {
    const std::pair<std::string, std::optional<int>> cases[] = {
        {std::string("hbm\xfe\x01\x16", 6), 22},
        {std::string("HBM\x01\x02xy\xfe\x02\x05\x09", 11), 5},
        {std::string("hbm\x01\x00\xfe\x01\x07", 8), 7},
        {std::string("hbm\xfe\x01\x16\xff\x00", 8), 22},
        // Refused:
        {std::string("hbx\xfe\x01\x16", 6), std::nullopt},
        {std::string("hb", 2), std::nullopt},
        {std::string("hbm", 3), std::nullopt},
        {std::string("hbm\xff\x00\xfe\x01\x16", 8), std::nullopt},
        {std::string("hbm\xfe\x00", 5), std::nullopt},
        {std::string("hbm\xfe\x01", 5), std::nullopt},
        {std::string("hbm\xfe", 4), std::nullopt},
        {std::string("hbm\x01\x09\x00", 6), std::nullopt},
        {std::string("hbm\x01\x00", 5), std::nullopt},
    };
    for (const auto& [text, number] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(monitor::decode_record_status(bytes(text)), number);
    }
}

// The expected bytes set the byte layout. `ink_warning` 0x0311 sits little-endian at bytes 14–15
// and `tc` 0x1234 at bytes 30–31. The count of each list comes just before its items, and unused
// slots are zero.
TEST(StatusReplyTest, TheRecordHasItsLayoutInBytes) {
    auto r = monitor::decode_text_status(bytes(reply("ST:04;ER:05;IQ:0150;WR:10,11;RV:3;TC:1234;RC:09;")));
    ASSERT_TRUE(r);
    r->ink_warning = 0x0311;
    const std::array<std::uint8_t, 34> expected = {4, 5, 2, 1, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                   0x11, 0x03, 2, 0x10, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 3,
                                                   0, 0, 0x34, 0x12, 9, 0};
    EXPECT_EQ(monitor::encode_status_record(*r), expected);
}

TEST(StatusReplyTest, ChannelsHaveTheirReplyKind) {
    // Only these values are checked: the four channels here read text, 0x02000001 reads records,
    // and 0 and 5 have no reply kind.
    EXPECT_EQ(monitor::reply_kind_of_channel(4), monitor::ReplyKind::Text);
    EXPECT_EQ(monitor::reply_kind_of_channel(0x10000005), monitor::ReplyKind::Text);
    EXPECT_EQ(monitor::reply_kind_of_channel(0x10010003), monitor::ReplyKind::Text);
    EXPECT_EQ(monitor::reply_kind_of_channel(0x10000003), monitor::ReplyKind::Text);
    EXPECT_EQ(monitor::reply_kind_of_channel(0x02000001), monitor::ReplyKind::Records);
    EXPECT_EQ(monitor::reply_kind_of_channel(0), monitor::ReplyKind::None);
    EXPECT_EQ(monitor::reply_kind_of_channel(5), monitor::ReplyKind::None);
}

struct InkCase {
    const char* iq;
    std::uint8_t bits;
};

// Item 0 is black and item 1 is the first colour. The low nibble flags black and the high nibble
// the colour: 1 for 0, 2 for RE or WE, 4 for NA, 8 for CI. Later items do count when they hold
// such a value. Without any, the lowest level is flagged: for 30506070 that is black alone, so
// 0x01.
TEST(StatusReplyTest, InkConditionBitsFollowBlackAndTheFirstSpecialColour) {
    const InkCase cases[] = {
        {"0050", 0x01}, {"5000", 0x10}, {"0000", 0x11}, {"NANA", 0x44}, {"RERE", 0x22}, {"REWE", 0x22},
        {"CICI", 0x88}, {"RE64", 0x02}, {"64RE", 0x20}, {"NA64", 0x04}, {"64NA", 0x40}, {"CI64", 0x08},
        {"64CI", 0x80}, {"RE00", 0x12}, {"00NA", 0x41},
        {"64500000", 0x10},   // the first special colour counts, later ones do not
        {"6450NA00", 0x40},
        {"30506070", 0x01},   // no special value: black lowest alone
        {"50306070", 0x10},   // a colour lower than black
        {"30306070", 0x11},   // black shares the lowest
        {"40", 0x01},         // black alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iq);
        auto r = monitor::decode_text_status(bytes(reply(std::string("ST:00;ER:05;IQ:") + c.iq + ";")));
        ASSERT_TRUE(r);
        EXPECT_EQ(monitor::ink_condition_bits(*r), c.bits);
    }
    auto none = monitor::decode_text_status(bytes(reply("ST:00;ER:05;")));
    ASSERT_TRUE(none);
    // With no IQ field there is nothing to compare, so every bit stays clear.
    EXPECT_EQ(monitor::ink_condition_bits(*none), 0) << "no IQ field says nothing about ink";
}

struct CodeCase {
    const char* fields;
    int row;
    int status;
};

// Several leftovers share a row: ST 00 with ER 07, with ER 05 but no IQ, or with only WR 10, all
// land on row 21, and ST 05 and ST FF on row 35. RE00 lands on row 5 ahead of row 12, which also
// fits a colour at 0.
TEST(StatusReplyTest, TheStatusCodeTableMapsEachKindOfRecord) {
    const CodeCase cases[] = {
        {"ST:00;", 0, 21},                   {"ST:00;ER:00;", 1, 14},
        {"ST:00;ER:01;", 2, 18},             {"ST:00;ER:04;", 3, 6},
        {"ST:00;ER:05;IQ:RERE;", 4, 57},     {"ST:00;ER:05;IQ:RE64;", 5, 23},
        {"ST:00;ER:05;IQ:64RE;", 6, 24},     {"ST:00;ER:05;IQ:NANA;", 7, 25},
        {"ST:00;ER:05;IQ:NA64;", 8, 26},     {"ST:00;ER:05;IQ:64NA;", 9, 27},
        {"ST:00;ER:05;IQ:0000;", 10, 2},     {"ST:00;ER:05;IQ:0050;", 11, 3},
        {"ST:00;ER:05;IQ:5000;", 12, 4},     {"ST:00;ER:05;IQ:CICI;", 13, 57},
        {"ST:00;ER:05;IQ:CI64;", 14, 23},    {"ST:00;ER:05;IQ:64CI;", 15, 24},
        {"ST:00;ER:06;", 16, 5},             {"ST:00;ER:10;", 17, 31},
        {"ST:00;ER:12;", 18, 30},            {"ST:00;ER:1C;", 19, 54},
        {"ST:00;ER:1D;", 20, 55},            {"ST:00;ER:07;", 21, 9},
        {"ST:00;ER:05;", 21, 9},             {"ST:00;WR:10;", 21, 9},
        {"ST:00;ER:05;IQ:RE00;", 5, 23},     {"ST:08;", 22, 19},
        {"ST:04;WR:10;", 23, 12},            {"ST:04;WR:11;", 24, 13},
        {"ST:04;WR:12;", 25, 13},            {"ST:04;WR:13;", 26, 13},
        {"ST:04;WR:14;", 27, 13},            {"ST:04;WR:15;", 28, 13},
        {"ST:04;WR:16,10;", 29, 13},         {"ST:01;", 30, 17},
        {"ST:02;", 31, 11},                  {"ST:03;", 32, 11},
        {"ST:04;", 33, 1},                   {"ST:04;WR:17;", 33, 1},
        {"ST:07;", 34, 10},                  {"ST:05;", 35, 21},
        {"ST:FF;", 35, 21},
    };
    std::set<int> reached;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        auto r = monitor::decode_text_status(bytes(reply(c.fields)));
        ASSERT_TRUE(r);
        auto m = monitor::match_status_code(*r);
        EXPECT_EQ(m.row, c.row);
        EXPECT_EQ(m.status, c.status);
        reached.insert(m.row);
    }
    // This passes only if the cases reach every row index of the table. A row added to
    // kStatusCodeTable fails it until some case above reaches that row.
    EXPECT_EQ(reached.size(), monitor::kStatusCodeTable.size()) << "every row of the table is reached above";
}

struct WarningCase {
    const char* what;
    const char* fields;
    int status;
    int colours;
    std::uint16_t word;
};

// WR 10 gives 0x100 and a colour code gives 0x200. Code 0x16 counts as a colour only with seven
// inks, 0x15 only from six, and none do with five. Examples: status 3 adds the condition bit, so
// 0x200 | 0x01 gives 0x201. Status 9 replaces the word with 0x11 and drops the 0x100 from WR 10.
// Status 13 with WR 11,10 keeps only 0x200.
TEST(StatusReplyTest, TheInkWarningWordFollowsWarningsStatusAndColourCount) {
    const WarningCase cases[] = {
        {"status 2", "ST:04;", 2, 4, 0x11},
        {"status 20", "ST:04;", 20, 4, 0x300},
        {"no warnings", "ST:04;", 1, 4, 0},
        {"black low", "ST:04;WR:10;", 12, 4, 0x100},
        {"black and colour low, six inks", "ST:04;WR:10,11;", 12, 6, 0x300},
        {"code 22 is a colour for seven inks", "ST:04;WR:10,16;", 12, 7, 0x300},
        {"but not for four", "ST:04;WR:10,16;", 12, 4, 0x100},
        {"code 21 for six inks", "ST:04;WR:15;", 13, 6, 0x200},
        {"code 21 not for four", "ST:04;WR:15;", 13, 4, 0},
        {"no colour codes for five inks", "ST:04;WR:10,11;", 12, 5, 0x100},
        {"colour first, black second", "ST:04;WR:11,10;", 13, 4, 0x200},
        {"ink out adds its bits", "ST:00;ER:05;IQ:0050;WR:11;", 3, 4, 0x201},
        {"both out replaces the word", "ST:00;ER:05;IQ:0000;WR:10;", 9, 4, 0x11},
        {"ST 8 counts as ink out", "ST:08;IQ:RE64;", 19, 4, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = monitor::decode_text_status(bytes(reply(c.fields)));
        ASSERT_TRUE(r);
        EXPECT_EQ(monitor::ink_warning_word(*r, c.status, c.colours), c.word);
    }
}

}  // namespace
