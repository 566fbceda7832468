// A status reply, through the status model, in the words a person on Linux
// reads: the state, the CUPS reasons, each ink by name with its level.
#include "tools/printer_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Wraps the fields in the framing of a text status reply, with the "@BDC ST" header and CR LF
// before them and a form feed after; without this framing describe_status gives nothing, as the
// garbage case further down shows.
std::vector<std::uint8_t> text_reply(const std::string& fields) {
    std::string s = "@BDC ST\r\n" + fields + "\x0C";
    return {s.begin(), s.end()};
}

// One row of the table gives the raw fields, then the state, reasons, headline message and marker
// levels expected back. A level of -1 marks a cartridge reported as not installed and -2 a level
// that cannot be shown; an empty message means the reply must be refused.
struct Case {
    const char* fields;
    const char* state;
    std::vector<std::string> reasons;
    const char* message;
    std::vector<int> levels;
};

TEST(PrinterStateTest, RepliesReadAsStateReasonsAndLevels) {
    // Each two characters after IQ: make one marker, so eight characters give four inks and twelve
    // give six; "64" reads as 100 and "04" as 4. The WR: codes pick which ink is low, and a single
    // low-warning reason covers the case where two inks are low.
    const Case cases[] = {
        {"ST:04;IQ:64646464;", "idle", {}, "ready", {100, 100, 100, 100}},
        {"ST:03;IQ:64646464;", "processing", {}, "printing", {100, 100, 100, 100}},
        {"ST:00;ER:05;IQ:00646464;", "stopped", {"marker-supply-empty-error"}, "black ink is out", {0, 100, 100, 100}},
        {"ST:00;ER:05;IQ:64006464;", "stopped", {"marker-supply-empty-error"}, "colour ink is out", {100, 0, 100, 100}},
        {"ST:00;ER:06;IQ:64646464;", "stopped", {"media-empty-error"}, "out of paper", {100, 100, 100, 100}},
        {"ST:00;ER:04;", "stopped", {"media-jam-error"}, "paper jam", {}},
        {"ST:04;IQ:04646464;WR:10;", "idle", {"marker-supply-low-warning"}, "black ink is low", {4, 100, 100, 100}},
        {"ST:03;IQ:64056464;WR:11;", "processing", {"marker-supply-low-warning"}, "colour ink is low",
         {100, 5, 100, 100}},
        {"ST:04;IQ:050564646464;WR:10,11;", "idle", {"marker-supply-low-warning"}, "black and colour ink are low",
         {5, 5, 100, 100, 100, 100}},
        {"ST:00;ER:05;IQ:NA646464;", "stopped", {"marker-supply-missing-error"}, "the black cartridge is not installed",
         {-1, 100, 100, 100}},
        {"ST:00;ER:05;IQ:REREREREREREtt;", "stopped", {}, "", {}},  // refused below: a bad item
        {"ST:00;ER:12;", "stopped", {"other-error"}, "printer error (error code 0x12)", {}},
        // A level the printer sends above 100 is never shown: it is unknown.
        {"ST:04;IQ:C8646464;", "idle", {}, "ready", {-2, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        auto reply = text_reply(c.fields);
        auto s = twtools::describe_status(4, reply);
        // An empty expected message marks a row whose reply must not decode at all, so its other
        // columns are never compared.
        if (std::string(c.message).empty()) {
            EXPECT_FALSE(s) << c.fields;
            continue;
        }
        // ASSERT ends the test at the first reply that fails to decode, because the lines below
        // dereference the result.
        ASSERT_TRUE(s) << c.fields;
        EXPECT_EQ(s->state, c.state) << c.fields;
        EXPECT_EQ(s->reasons, c.reasons) << c.fields;
        EXPECT_EQ(s->message, c.message) << c.fields;
        std::vector<int> levels;
        // Levels are compared in marker order, so two inks in swapped places fail here even when
        // the set of levels matches.
        for (const auto& m : s->markers) levels.push_back(m.level);
        EXPECT_EQ(levels, c.levels) << c.fields;
        // A backend withdraws reasons from this list: none may be missing.
        const auto known = twtools::known_reasons();
        // Every reason the model emits must appear in known_reasons(), and this is checked for
        // every row.
        for (const auto& r : s->reasons)
            EXPECT_NE(std::find(known.begin(), known.end(), r), known.end()) << r << " is not in known_reasons()";
    }
}

// Twelve level characters give six markers. WR:15 marks the sixth, Light Magenta, as low, and its
// level "03" shows in the detail line as 3%, while Black stays not low.
TEST(PrinterStateTest, InksAreNamedInTheFamilysOrderAndWarningsNameTheInk) {
    auto six = twtools::describe_status(4, text_reply("ST:04;IQ:646464646403;WR:15;"));
    ASSERT_TRUE(six);
    ASSERT_EQ(six->markers.size(), 6u);
    EXPECT_EQ(six->markers[0].name, "Black");
    EXPECT_EQ(six->markers[5].name, "Light Magenta");
    EXPECT_TRUE(six->markers[5].low);
    EXPECT_FALSE(six->markers[0].low);
    EXPECT_EQ(six->details, std::vector<std::string>{"Light Magenta ink is low (3%)"});

    // Fourteen characters give seven markers, and the seventh is named Dark Yellow.
    auto seven = twtools::describe_status(4, text_reply("ST:04;IQ:64646464646464;"));
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->markers.back().name, "Dark Yellow");
}

TEST(PrinterStateTest, ALevelAboveFullIsFlaggedInWordsAndJson) {
    // The second pair, "C8", is above 100. Cyan is flagged out_of_range, and its text lines say so
    // in place of a percentage. JSON carries its level as -2, while the other inks stay at 100.
    auto s = twtools::describe_status(4, text_reply("ST:04;IQ:64C86464;"));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->markers[0].out_of_range);
    EXPECT_TRUE(s->markers[1].out_of_range);
    const std::string text = twtools::format_state("Desk", *s);
    EXPECT_NE(text.find("\tCyan: the printer reported a level above 100%\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tCyan           #00FFFF     --  (low at 10%)  the printer reported a level above 100%\n"), std::string::npos) << text;
    EXPECT_EQ(twtools::state_json("Desk", *s)["marker-levels"], nlohmann::json::array({100, -2, 100, 100}));
}

TEST(PrinterStateTest, UndecodableRepliesAndChannelsWithoutStatusGiveNothing) {
    // There are three ways to get no status: a reply with no ST field, fields with neither header
    // nor form feed, and channel 0x7777 in place of the status channel 4.
    EXPECT_FALSE(twtools::describe_status(4, text_reply("IQ:64646464;")));  // no ST
    std::string garbage = "ST:04;";
    EXPECT_FALSE(twtools::describe_status(4, std::vector<std::uint8_t>(garbage.begin(), garbage.end())));
    EXPECT_FALSE(twtools::describe_status(0x7777, text_reply("ST:04;")));
}

TEST(PrinterStateTest, TheRecordReplyGivesItsStatusNumberInWords) {
    // This reply is a byte record rather than text. On channel 0x02000001 its last byte, 22, comes
    // back as status_number and reads as stopped with offline-report, with no ink markers.
    const std::uint8_t reply[] = {'h', 'b', 'm', 0xFE, 0x01, 22};
    auto s = twtools::describe_status(0x02000001, reply);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status_number, 22);
    EXPECT_EQ(s->state, "stopped");
    EXPECT_EQ(s->reasons, std::vector<std::string>{"offline-report"});
    EXPECT_TRUE(s->markers.empty());
}

TEST(PrinterStateTest, TextAndJsonSayTheSame) {
    // Black at 00 is out and Cyan at RE must be replaced; both show as level 0 in JSON, and the
    // headline speaks of the colour cartridge.
    auto s = twtools::describe_status(4, text_reply("ST:00;ER:05;IQ:00RE6464;"));
    ASSERT_TRUE(s);
    std::string text = twtools::format_state("Desk", *s);
    // rfind with position 0 can only match at the start, so this checks that the text opens with
    // the headline followed by the Alerts line.
    EXPECT_EQ(text.rfind("printer Desk is stopped: the colour cartridge must be replaced\n"
                         "\tAlerts: marker-supply-empty-error\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\tBlack ink is out\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\tCyan: cartridge must be replaced\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\tBlack          #000000     0%  (low at 10%)  out\n"), std::string::npos) << text;

    auto j = twtools::state_json("Desk", *s);
    EXPECT_EQ(j["printer-state"], "stopped");
    EXPECT_EQ(j["printer-state-reasons"], nlohmann::json::array({"marker-supply-empty-error"}));
    EXPECT_EQ(j["marker-names"], nlohmann::json::array({"Black", "Cyan", "Magenta", "Yellow"}));
    EXPECT_EQ(j["marker-colors"][0], "#000000");
    EXPECT_EQ(j["marker-levels"], nlohmann::json::array({0, 0, 100, 100}));
    EXPECT_EQ(j["marker-low-levels"][3], twtools::kFamilyLowMark);
    EXPECT_EQ(j["marker-types"][0], "ink-cartridge");

    // A status with no reasons says "none" in both JSON and text rather than leaving the list
    // empty.
    auto idle = twtools::describe_status(4, text_reply("ST:04;"));
    ASSERT_TRUE(idle);
    EXPECT_EQ(twtools::state_json("Desk", *idle)["printer-state-reasons"], nlohmann::json::array({"none"}));
    EXPECT_NE(twtools::format_state("Desk", *idle).find("\tAlerts: none\n"), std::string::npos);
}

}  // namespace
