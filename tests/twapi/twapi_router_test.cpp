// Provider slots, routing keys and name resolution.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/system/spooler.h"
#include "tests/twapi/twapi_fixture.h"

namespace twtest {
namespace {

// Reuses the TwapiTest fixture unchanged; the subclass only gives these routing tests their own
// suite name.
class TwapiRouterTest : public TwapiTest {};

// Which slots came up, seen from outside: a printer each provider knows.
struct Bound {
    // True when a kind-1 open of "LocalOnly", a printer only the local provider knows, returns a
    // handle.
    bool local;
    // True when a kind-0 open of the share path, known only to the share provider, returns a
    // handle.
    bool share;
};

// Scripts both providers, initialises, tries one open through each route and releases, so each
// case starts again uninitialised; t is not used.
Bound probe(TwapiTest& t, TwApi& api, scriptprov::ScriptControl* lpt, scriptprov::ScriptControl* share) {
    (void)t;
    lpt->set_connect_answer("UFName:LocalOnly", 1, "LPT1", channel_table({1}));
    share->set_connect_answer("\\\\srv\\shared", 1, "\x05", channel_table({1}));
    EXPECT_EQ(api.TWInitialize(), 0);
    // A handle above 0 means the open went through; any failure code is negative.
    Bound bound{api.TWOpenChannel(1, "LocalOnly", 1) > 0, api.TWOpenChannel(0, "\\\\srv\\shared", 1) > 0};
    EXPECT_EQ(api.TWRelease(), 0);
    return bound;
}

// Each case sets the routing values, then probes which of the two slots came up.
TEST_F(TwapiRouterTest, RoutingValuesSwitchSlotsOn) {
    struct Case {
        const char* what;
        RouterValues values;
        bool key_present;
        Bound expected;
    };
    // A value name counts only if it begins "TWP", letter case aside, and its data is exactly
    // "lpt" or "share", also case aside; a missing key brings up both slots, an empty key neither,
    // and a name or data too long stops the search before later values.
    const Case cases[] = {
        {"no routing key", {}, false, {true, true}},
        {"empty routing key", {}, true, {false, false}},
        {"TWPShare=share", {{"TWPShare", "share"}}, true, {false, true}},
        {"XTWP=LPT", {{"XTWP", "LPT"}}, true, {false, false}},
        {"twp1=lpt", {{"twp1", "lpt"}}, true, {true, false}},
        {"TWP=Lpt", {{"TWP", "Lpt"}}, true, {true, false}},
        {"TW=LPT", {{"TW", "LPT"}}, true, {false, false}},
        {"TWPx=SHARE2", {{"TWPx", "SHARE2"}}, true, {false, false}},
        {"TWPx=LPT1", {{"TWPx", "LPT1"}}, true, {false, false}},
        {"other values around", {{"Other", "LPT"}, {"TWPa", "share"}, {"TWPb", "LPT"}}, true, {true, true}},
        {"a name too long ends the search",
         {{"TWPa", "share"}, {"TWP" + std::string(300, 'n'), "x"}, {"TWPb", "lpt"}}, true, {false, true}},
        {"data too long ends the search",
         {{"TWPa", std::string(300, 'd')}, {"TWPb", "lpt"}}, true, {false, false}},
    };
    for (const Case& c : cases) {
        // key_present false leaves the routing key out entirely, unlike an empty key.
        set_router(c.values, c.key_present);
        Bound bound = probe(*this, api_, lpt_, share_);
        EXPECT_EQ(bound.local, c.expected.local) << c.what;
        EXPECT_EQ(bound.share, c.expected.share) << c.what;
    }
}

// With only the share slot up, TWGetLocal answers -5 and the local provider is never called, not
// even cancelled.
TEST_F(TwapiRouterTest, ShareOnlyLeavesLocalQueryUnbound) {
    set_router({{"TWPShare", "share"}});
    lpt_->set_local("UFName:P");
    ASSERT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWGetLocal("P"), -5);
    EXPECT_EQ(lpt_->cancel_count(), 0);
    EXPECT_TRUE(lpt_->calls().empty());
}

// An info call answering 1 leaves slot 0 empty: no local query, no route for "P", no connect and
// no cancel at release.
TEST_F(TwapiRouterTest, ProviderThatFailsItsInfoCallIsLeftOut) {
    lpt_->set_provider_info_result(1);
    lpt_->set_local("UFName:P");
    add_local_printer("P", {1});
    ASSERT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWGetLocal("P"), -5) << "slot 0 empty: no local query";
    EXPECT_EQ(api_.TWOpenChannel(1, "P", 1), -13) << "no route reached the printer";
    EXPECT_TRUE(calls_of(lpt_, "connect").empty());
    ASSERT_EQ(api_.TWRelease(), 0);
    EXPECT_EQ(lpt_->cancel_count(), 0) << "a slot that never came up is not cancelled";
}

// An empty path leaves slot 0 empty, so the local printer is unreachable (-13).
TEST_F(TwapiRouterTest, SlotWithoutPathStaysEmpty) {
    set_provider_path(0, "");
    add_local_printer("P", {1});
    EXPECT_EQ(api_.TWInitialize(), 0);
    EXPECT_EQ(api_.TWOpenChannel(1, "P", 1), -13);
    // The path takes effect at the next TWInitialize, which still returns 0 though the file is
    // missing.
    set_provider_path(1, "/nonexistent/folder/NoSuchProvider.so");
    EXPECT_EQ(api_.TWRelease(), 0);
    EXPECT_EQ(api_.TWInitialize(), 0) << "a provider that cannot be loaded does not fail initialisation";
}

// The local slot is asked first with "UFName:" and the printer name; only some of its failures
// pass the name on to the share slot, asked with the printer's port.
TEST_F(TwapiRouterTest, ResolutionAsksTheRoutesInOrder) {
    // What slot 0 answers for "UFName:P", and where resolution then ends.
    struct Case {
        const char* what;
        int local_answer;
        int share_answer;
        int expected;      // TWGetAvailableChannel result
        bool share_asked;  // with the spooler's port
    };
    // Positive answers are channel counts, e.g. 2 gives 2; -4 and -1 move on to the share route;
    // -15, 0 or more than 16 channels give -5; -2 gives -3 and -11 gives -13, without asking the
    // share; the share's own -4, -15 and -2 map to -13, -5 and -3.
    const Case cases[] = {
        {"local accepts", 2, 2, 2, false},
        {"local refuses with -15", -15, 2, -5, false},
        {"local does not know it (-4), share accepts", -4, 3, 3, true},
        {"local fails (-1), share accepts", -1, 3, 3, true},
        {"local -4, share -4: older library missing", -4, -4, -13, true},
        {"local -4, share -15", -4, -15, -5, true},
        {"local -2 ends resolution", -2, 2, -3, false},
        {"local -11", -11, 2, -13, false},
        {"share -2 ends resolution", -4, -2, -3, true},
        {"no channels", 0, 2, -5, false},
        {"more channels than a caller can take", 17, 2, -5, false},
    };
    // Each case adds a printer of its own, named P0, P1 and so on.
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "P" + std::to_string(n++);
        // A printer of this computer whose port is another computer's share.
        ASSERT_TRUE(platform::add_printer({"", name, "", "\\\\srv\\p-share", "Driver", 0, 0}).ok());
        // Clearing both providers means the connect calls checked below are this case's alone.
        lpt_->reset();
        share_->reset();
        lpt_->set_connect_answer("UFName:" + name, c.local_answer, "LPT1",
                                 channel_table({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
        share_->set_connect_answer("\\\\srv\\p-share", c.share_answer, "\x07", channel_table({1, 2, 3}));
        ASSERT_EQ(api_.TWInitialize(), 0);
        std::uint8_t buffer[128];
        int size = sizeof buffer;
        EXPECT_EQ(api_.TWGetAvailableChannel(1, name.c_str(), buffer, &size), c.expected) << c.what;
        auto asked = calls_of(share_, "connect");
        EXPECT_EQ(!asked.empty(), c.share_asked) << c.what;
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].address, "\\\\srv\\p-share") << c.what;
        }
        // Released so the next case initialises afresh with its new scripts.
        ASSERT_EQ(api_.TWRelease(), 0);
    }
}

TEST_F(TwapiRouterTest, WithoutALocalSlotPrinterNamesGoStraightToTheShareRoute) {
    // Only the share slot is up, so a printer name goes straight to the share provider with the
    // printer's port.
    set_router({{"TWPShare", "SHARE"}});
    // A connection to a printer shared by HOST: its port is the share's path.
    ASSERT_TRUE(platform::add_printer_connection({"\\\\HOST", "remote", "rshare", "", "Driver", 0, 0}).ok());
    share_->set_connect_answer("\\\\HOST\\rshare", 1, "\x02", channel_table({1}));
    share_->set_auto_reply(scriptprov::Request::DeviceId, scriptprov::kReplyLength, "MFG:X;");
    ASSERT_EQ(api_.TWInitialize(), 0);
    char id[32];
    int size = sizeof id;
    // Device ID returns 0 on success, with size set to the reply's 6 bytes.
    EXPECT_EQ(api_.TWGetDeviceID(1, "\\\\HOST\\remote", id, &size), 0);
    EXPECT_EQ(std::string(id, static_cast<std::size_t>(size)), "MFG:X;");
    EXPECT_TRUE(lpt_->calls().empty());
    size = sizeof id;
    EXPECT_EQ(api_.TWGetDeviceID(1, "Unknown", id, &size), -13)
        << "a printer the spooler does not know: empty address refused, older library missing";
    auto asked = calls_of(share_, "connect");
    ASSERT_EQ(asked.size(), 2u);
    // The unknown name reached the share provider with an empty address.
    EXPECT_EQ(asked[1].address, "");
}

// Kind 0 with a port name goes to the share provider as written, never to the local one.
TEST_F(TwapiRouterTest, PortNamesGoToTheShareProviderAsTheyAre) {
    share_->set_connect_answer("PORTX", 1, "\x09", channel_table({4}));
    lpt_->set_connect_answer("UFName:PORTX", 1, "LPT1", channel_table({1}));
    ASSERT_EQ(api_.TWInitialize(), 0);
    // The share provider lists only channel 4, so channel 1 gives -6.
    EXPECT_EQ(api_.TWOpenChannel(0, "PORTX", 1), -6) << "the share provider's channels, not the local one's";
    EXPECT_GT(api_.TWOpenChannel(0, "PORTX", 4), 0);
    EXPECT_TRUE(calls_of(lpt_, "connect").empty());
    // Kind 2 fails with -13 and asks neither provider.
    EXPECT_EQ(api_.TWOpenChannel(2, "PORTX2", 4), -13) << "other kinds reach the older library only";
    EXPECT_TRUE(calls_of(lpt_, "connect").empty());
    EXPECT_EQ(calls_of(share_, "connect").size(), 1u);
}

// The share provider's four-byte connect answer is what its send call receives as the connection.
TEST_F(TwapiRouterTest, ShareConnectionIsPassedAsItsFirstFourBytes) {
    share_->set_connect_answer("\\\\srv\\q", 1, std::string("\x2A\x00\x00\x00", 4), channel_table({1}));
    ASSERT_EQ(api_.TWInitialize(), 0);
    int handle = api_.TWOpenChannel(0, "\\\\srv\\q", 1);
    ASSERT_GT(handle, 0);
    EXPECT_EQ(api_.TWSend(handle, "x", 1), 1);
    auto sends = calls_of(share_, "send");
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].connection, "\x2A");
}

// The name is resolved once; later lookups in any letter case and of kind 0 reuse that record.
TEST_F(TwapiRouterTest, NamesAreLookedUpWithoutRegardToLetterCase) {
    add_local_printer("Office Printer", {1, 2});
    ASSERT_EQ(api_.TWInitialize(), 0);
    std::uint8_t entries[128];
    int size = sizeof entries;
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "Office Printer", entries, &size), 2);
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "OFFICE printer", entries, &size), 2);
    EXPECT_GT(api_.TWOpenChannel(1, "office PRINTER", 2), 0);
    EXPECT_GT(api_.TWOpenChannel(0, "Office Printer", 1), 0) << "a record made by kind 1 serves kind 0";
    EXPECT_EQ(calls_of(lpt_, "connect").size(), 1u) << "resolved once, served from the list after";
    EXPECT_TRUE(calls_of(share_, "connect").empty());
}

// Three entries take 24 bytes, 8 each; a null buffer or 23 bytes gives -4 with size 24, and 24
// bytes gives the count 3.
TEST_F(TwapiRouterTest, AvailableChannelsFollowTheSizeProtocol) {
    add_local_printer("P", {1, 0x10000005, 0x02000001});
    ASSERT_EQ(api_.TWInitialize(), 0);
    int size = 500;
    // A null buffer asks only for the size, whatever size is passed in.
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "P", nullptr, &size), -4);
    EXPECT_EQ(size, 24);
    std::uint8_t entries[24];
    size = 23;
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "P", entries, &size), -4);
    EXPECT_EQ(size, 24);
    EXPECT_EQ(api_.TWGetAvailableChannel(1, "P", entries, &size), 3);
    EXPECT_EQ(size, 24);
    auto expected = channel_table({1, 0x10000005, 0x02000001});
    EXPECT_EQ(std::memcmp(entries, expected.data(), sizeof entries), 0) << "entries passed through untouched";
}

}  // namespace
}  // namespace twtest
