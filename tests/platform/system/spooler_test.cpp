/*
 * Checks the printer spooler layer against a temporary machine root. The fixture adds three
 * printers, and some tests import registry text or rewrite hive files directly. Each test then
 * compares what Printer::open, get_printer, enum_printers and the delete calls return with fixed
 * expectations. Failing calls are expected to set last_error() as well as return their error, so
 * several checks look at both. The broken-hive test swaps each hive file for a bad one around a
 * single call and writes the good contents back before asserting anything.
 */
#include "platform/system/spooler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/machine/machine_root.h"
#include "platform/machine/version.h"
#include "platform/system/registry.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

// A computer with one plain local printer, one shared local printer and the
// user's connection to a printer shared by another computer.
class SpoolerTest : public ::testing::Test {
protected:
    // The three printers cover the groups that enumeration tells apart: a local printer with no
    // share name, a local printer with a share name, and the user's connection to a printer on
    // another server. Each test's expectations name exactly these three.
    void SetUp() override {
        ASSERT_TRUE(add_printer({.printer_name = "Office Kestrel", .port_name = "SIM1:",
                                 .driver_name = "KAVRO Kestrel 800"}));
        // The status value given here is expected back unchanged from get_printer and from
        // enumeration.
        ASSERT_TRUE(add_printer({.printer_name = "Hall", .share_name = "hallshare", .port_name = "LPT1:",
                                 .driver_name = "KAVRO Kestrel 860", .status = 0x8}));
        // The LOCAL attribute passed here is not kept. The level-2 read below expects SHARED and
        // NETWORK for this connection.
        ASSERT_TRUE(add_printer_connection({.server_name = "\\\\ATTIC", .printer_name = "Upstairs",
                                            .share_name = "upstairs", .port_name = "USB001",
                                            .driver_name = "KAVRO Kestrel 870",
                                            .attributes = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL}));
    }

    // Keeps the order in which enumeration returned the printers, so comparing with an expected
    // vector also checks that order.
    static std::vector<std::string> names(const std::vector<PrinterInfo2>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.printer_name);
        return out;
    }

    // Members are built before SetUp runs, so the temporary root exists before the printers are
    // added. Its path() is where the broken-hive test finds the hive files it rewrites.
    twtest::TempMachineRoot root_;
};

TEST_F(SpoolerTest, LevelTwoInformationOfEachKindOfPrinter) {
    struct Case {
        const char* open_as;
        PrinterInfo2 expected;
    };
    // Names are matched ignoring case but returned as stored. "office KESTREL" opens "Office
    // Kestrel", and "\\\\attic\\UPSTAIRS" reports "\\\\ATTIC\\Upstairs" with the server's stored
    // case.
    const Case cases[] = {
        {"office KESTREL",
         {"", "Office Kestrel", "", "SIM1:", "KAVRO Kestrel 800", PRINTER_ATTRIBUTE_LOCAL, 0}},
        {"HALL",
         {"", "Hall", "hallshare", "LPT1:", "KAVRO Kestrel 860", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED,
          0x8}},
        // The computer's own name in front reaches the local printer.
        {"\\\\twphost\\Hall",
         {"", "Hall", "hallshare", "LPT1:", "KAVRO Kestrel 860", PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED,
          0x8}},
        // A connection: server with its backslashes, never the local bit.
        {"\\\\attic\\UPSTAIRS",
         {"\\\\ATTIC", "\\\\ATTIC\\Upstairs", "upstairs", "USB001", "KAVRO Kestrel 870",
          PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open_as);
        auto printer = Printer::open(c.open_as);
        ASSERT_TRUE(printer) << printer.error().describe();
        auto info = printer->get_printer(2);
        ASSERT_TRUE(info) << info.error().describe();
        EXPECT_EQ(info->server_name, c.expected.server_name);
        EXPECT_EQ(info->printer_name, c.expected.printer_name);
        EXPECT_EQ(info->share_name, c.expected.share_name);
        EXPECT_EQ(info->port_name, c.expected.port_name);
        EXPECT_EQ(info->driver_name, c.expected.driver_name);
        EXPECT_EQ(info->attributes, c.expected.attributes);
        EXPECT_EQ(info->status, c.expected.status);

        // Level 1 is refused with ERROR_INVALID_LEVEL on every kind of handle opened above.
        auto other_level = printer->get_printer(1);
        ASSERT_FALSE(other_level);
        EXPECT_EQ(other_level.error().code, ERROR_INVALID_LEVEL);
    }
}

TEST_F(SpoolerTest, EnumerationFlagsChooseTheGroups) {
    struct Case {
        std::uint32_t flags;
        std::vector<std::string> expected;
    };
    // Local printers come sorted by name ("Hall" before "Office Kestrel") and before connections.
    // Adding SHARED narrows the chosen groups to shared printers, so LOCAL|SHARED leaves only
    // Hall. Zero flags give an empty list, not an error.
    const Case cases[] = {
        {PRINTER_ENUM_LOCAL, {"Hall", "Office Kestrel"}},
        {PRINTER_ENUM_CONNECTIONS, {"\\\\ATTIC\\Upstairs"}},
        {PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, {"Hall", "Office Kestrel", "\\\\ATTIC\\Upstairs"}},
        {PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, {"Hall"}},
        {PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_SHARED, {"\\\\ATTIC\\Upstairs"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto list = enum_printers(c.flags, 2);
        ASSERT_TRUE(list) << list.error().describe();
        EXPECT_EQ(names(*list), c.expected);
    }
    // Level-2 fields come through enumeration too, not only through GetPrinter.
    auto local = enum_printers(PRINTER_ENUM_LOCAL, 2);
    ASSERT_TRUE(local);
    EXPECT_EQ((*local)[1].port_name, "SIM1:");
    EXPECT_EQ((*local)[0].share_name, "hallshare");
}

TEST_F(SpoolerTest, BadRequestsFailWithTheirCodes) {
    struct Case {
        const char* what;
        WinError code;
        WinError got;
    };
    // Reduces a result to ERROR_SUCCESS or its error code, so every case is run inside the array
    // initializer, before any EXPECT.
    auto open_code = [](std::string_view name) {
        auto p = Printer::open(name);
        return p ? ERROR_SUCCESS : p.error().code;
    };
    auto enum_code = [](std::uint32_t flags, std::uint32_t level) {
        auto l = enum_printers(flags, level);
        return l ? ERROR_SUCCESS : l.error().code;
    };
    // A bare server name, a connection path never added, a local name qualified by a server other
    // than this computer, and a name reaching below a printer's key all fail as invalid printer
    // names, not as other errors.
    const Case cases[] = {
        {"unknown printer", ERROR_INVALID_PRINTER_NAME, open_code("Basement")},
        {"empty name", ERROR_INVALID_PRINTER_NAME, open_code("")},
        {"server without printer", ERROR_INVALID_PRINTER_NAME, open_code("\\\\ATTIC")},
        {"connection never made", ERROR_INVALID_PRINTER_NAME, open_code("\\\\ATTIC\\Hall")},
        {"local name under another server", ERROR_INVALID_PRINTER_NAME, open_code("\\\\ELSEWHERE\\Hall")},
        {"path inside the printers key", ERROR_INVALID_PRINTER_NAME, open_code("Hall\\Jobs")},
        {"enumeration at level 1", ERROR_INVALID_LEVEL, enum_code(PRINTER_ENUM_LOCAL, 1)},
        {"unknown enumeration flag", ERROR_INVALID_FLAGS, enum_code(PRINTER_ENUM_LOCAL | 0x1, 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.code) << c.what;

    // Clearing the last error first proves that the failing open below set
    // ERROR_INVALID_PRINTER_NAME itself.
    set_last_error(ERROR_SUCCESS);
    ASSERT_FALSE(Printer::open("Basement"));
    EXPECT_EQ(last_error(), ERROR_INVALID_PRINTER_NAME);
    // A default-constructed Printer was never opened, and asking it for level 2 fails with
    // ERROR_INVALID_HANDLE.
    ASSERT_FALSE(Printer().get_printer(2));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
}

TEST_F(SpoolerTest, AddAndDeleteKeepNamesUniqueIgnoringCase) {
    // Each refused case differs from valid in one field only, so the code it gets belongs to that
    // field.
    const PrinterInfo2 valid{.printer_name = "x", .port_name = "LPT2:", .driver_name = "d"};
    struct Case {
        const char* what;
        PrinterInfo2 info;
        WinError code;
    };
    // Copies valid and applies the given change to the copy.
    auto with = [&](auto change) {
        PrinterInfo2 p = valid;
        change(p);
        return p;
    };
    // A 221-character name is refused. So is a name containing a backslash or a comma, and so is
    // any server name given to add_printer.
    const Case refused[] = {
        {"taken in other case", with([](auto& p) { p.printer_name = "OFFICE kestrel"; }), ERROR_PRINTER_ALREADY_EXISTS},
        {"backslash", with([](auto& p) { p.printer_name = "a\\b"; }), ERROR_INVALID_PRINTER_NAME},
        {"comma", with([](auto& p) { p.printer_name = "a,b"; }), ERROR_INVALID_PRINTER_NAME},
        {"too long", with([](auto& p) { p.printer_name = std::string(221, 'p'); }), ERROR_INVALID_PRINTER_NAME},
        {"no port", with([](auto& p) { p.port_name.clear(); }), ERROR_INVALID_PARAMETER},
        {"no driver", with([](auto& p) { p.driver_name.clear(); }), ERROR_INVALID_PARAMETER},
        {"server given", with([](auto& p) { p.server_name = "\\\\ATTIC"; }), ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : refused) {
        Status s = add_printer(c.info);
        ASSERT_FALSE(s) << c.what;
        EXPECT_EQ(s.error().code, c.code) << c.what;
    }
    // The duplicate is found ignoring case and without the leading backslashes. "attic" with
    // "UPSTAIRS" collides with "\\\\ATTIC" with "Upstairs".
    auto again = add_printer_connection({.server_name = "attic", .printer_name = "UPSTAIRS"});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ERROR_PRINTER_ALREADY_EXISTS);

    // A printer deleted while open: its handle reports the name as gone.
    auto open = Printer::open("Office Kestrel");
    ASSERT_TRUE(open);
    // Deletion also matches the name ignoring case.
    ASSERT_TRUE(delete_printer("office kestrel"));
    auto gone = open->get_printer(2);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().code, ERROR_INVALID_PRINTER_NAME);
    EXPECT_FALSE(Printer::open("Office Kestrel"));
    EXPECT_EQ(delete_printer("Office Kestrel").error().code, ERROR_INVALID_PRINTER_NAME);

    ASSERT_TRUE(delete_printer_connection("\\\\ATTIC\\upstairs"));
    auto connections = enum_printers(PRINTER_ENUM_CONNECTIONS, 2);
    ASSERT_TRUE(connections);
    EXPECT_TRUE(connections->empty());
    // A further delete, here by the bare printer name, fails with ERROR_INVALID_PRINTER_NAME.
    EXPECT_EQ(delete_printer_connection("Upstairs").error().code, ERROR_INVALID_PRINTER_NAME);
}

// Eight threads add the same name, odd ones as "Race" and even ones as "RACE", so case-blind
// uniqueness has to hold under concurrency. A failure with any other code counts in neither
// counter, which makes the sum below fall short of eight.
TEST_F(SpoolerTest, OnlyOneOfManyConcurrentAddsOfOneNameWins) {
    std::atomic<int> won{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            Status s = add_printer({.printer_name = i % 2 ? "Race" : "RACE", .port_name = "LPT3:", .driver_name = "d"});
            if (s) ++won;
            else if (s.error().code == ERROR_PRINTER_ALREADY_EXISTS) ++refused;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 7);
}

// A hive broken by hand is an error the caller can show, with the hive's file
// and line, from every call that reads it: not an empty list, not "no such
// printer". Each hive fails only the calls that read it.
TEST_F(SpoolerTest, ABrokenHiveFailsTheCallsThatReadIt) {
    // Opened while the hives are good, so the "level 2 of an open printer" case reads through a
    // handle that already exists.
    Printer hall = Printer::open("Hall").value();
    const std::string computer = get_computer_name();
    struct Case {
        const char* what;
        RootKey broken;
        std::function<Status()> call;
    };
    // Turns any Result into a Status, keeping only its error.
    auto status_of = [](auto result) { return result ? Status() : Status(result.error()); };
    const Case cases[] = {
        {"local enumeration", RootKey::LocalMachine, [&] { return status_of(enum_printers(PRINTER_ENUM_LOCAL, 2)); }},
        {"open", RootKey::LocalMachine, [&] { return status_of(Printer::open("Hall")); }},
        {"open unknown", RootKey::LocalMachine, [&] { return status_of(Printer::open("Basement")); }},
        {"open as this computer's", RootKey::LocalMachine,
         [&] { return status_of(Printer::open("\\\\" + computer + "\\Hall")); }},
        {"level 2 of an open printer", RootKey::LocalMachine, [&] { return status_of(hall.get_printer(2)); }},
        {"delete", RootKey::LocalMachine, [&] { return delete_printer("Hall"); }},
        {"connections", RootKey::CurrentUser, [&] { return status_of(enum_printers(PRINTER_ENUM_CONNECTIONS, 2)); }},
        {"open a connection", RootKey::CurrentUser, [&] { return status_of(Printer::open("\\\\ATTIC\\Upstairs")); }},
        {"delete a connection", RootKey::CurrentUser, [&] { return delete_printer_connection("\\\\ATTIC\\Upstairs"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each root key has its own hive file under the root's registry directory, named
        // root_name(...) followed by ".reg".
        const auto hive = root_.path() / "registry" / (std::string(root_name(c.broken)) + ".reg");
        std::string good;
        {
            std::ifstream in(hive, std::ios::binary);
            good.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << "REGEDIT4\n\n\"Orphan\"=\"x\"\n";
        Status s = c.call();
        // The good contents go back before any ASSERT can end the test, so each following case and
        // the final count start from the repaired hive.
        std::ofstream(hive, std::ios::binary | std::ios::trunc) << good;
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, ERROR_BADDB);
        EXPECT_EQ(s.error().text.rfind(hive.string() + " line 3: ", 0), 0u) << s.error().text;
        EXPECT_EQ(last_error(), ERROR_BADDB);
    }
    // Repaired, every printer is still there.
    EXPECT_EQ(enum_printers(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, 2)->size(), 3u);
}

// A printer key written as regedit exports it, without the values our own
// add_printer always stores: the spooler reads it as Windows would.
TEST(SpoolerRegistryTest, ReadsPrinterKeysWrittenByHand) {
    twtest::TempMachineRoot root;
    // These keys lack the values that add_printer writes. Den is still read as LOCAL and SHARED
    // because it has a "Share Name". The connection key ",,Loft,Colour" uses commas where the
    // backslashes of "\\\\Loft\\Colour" go.
    ASSERT_TRUE(import_reg_text(
        "REGEDIT4\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\control\\Print\\Printers\\Den]\r\n"
        "\"Port\"=\"LPT1:\"\r\n"
        "\"Share Name\"=\"den\"\r\n"
        "\"Printer Driver\"=\"KAVRO Kestrel 800\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Printers\\Connections\\,,Loft,Colour]\r\n"
        "\"Port\"=\"LPT2:\"\r\n"));
    // Opened by its share name "den", not by its printer name.
    auto den = Printer::open("den");
    ASSERT_TRUE(den);
    auto info = den->get_printer(2);
    ASSERT_TRUE(info);
    // The printer name comes from the key's own name, "Den".
    EXPECT_EQ(info->printer_name, "Den");
    EXPECT_EQ(info->attributes, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_SHARED);

    auto colour = Printer::open("\\\\LOFT\\colour");
    ASSERT_TRUE(colour);
    auto cinfo = colour->get_printer(2);
    ASSERT_TRUE(cinfo);
    // The server name keeps the key's case "Loft", although the printer was opened as "LOFT".
    EXPECT_EQ(cinfo->server_name, "\\\\Loft");
    EXPECT_EQ(cinfo->printer_name, "\\\\Loft\\Colour");
    EXPECT_EQ(cinfo->port_name, "LPT2:");
    // With no "Share Name" value the connection is NETWORK only, without SHARED.
    EXPECT_EQ(cinfo->attributes, PRINTER_ATTRIBUTE_NETWORK);
}

// Windows 95/98: local enumeration at level 2 fails with the invalid-parameter
// error only on a platform-1 computer whose switch is on; the printer's
// registry "Port" stays readable for the caller's fall-back, and the other
// spooler calls keep working.
TEST(SpoolerWin9xTest, LocalEnumerationRefusalNeedsPlatformOneAndTheSwitch) {
    twtest::TempMachineRoot root;
    ASSERT_TRUE(add_printer({.printer_name = "Office", .port_name = "SIM1:", .driver_name = "d"}));
    struct Case {
        const char* platform;
        std::uint32_t switch_value;
        bool refused;
    };
    // Only platform "1" with the switch at 1 is refused. The last case returns to platform 2 after
    // a refusal, showing that the refusal does not linger.
    const Case cases[] = {{"2", 1, false}, {"1", 0, false}, {"1", 1, true}, {"2", 0, false}};
    // The key is created once, and only the switch value is rewritten for each case.
    auto print_key = RegKey::create(RootKey::LocalMachine, kPrintKey);
    ASSERT_TRUE(print_key);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("platform ") + c.platform + " switch " + std::to_string(c.switch_value));
        ASSERT_TRUE(set_machine_fact("PlatformId", c.platform));
        ASSERT_TRUE(print_key->key.set_dword(kWin9xEnumSwitch, c.switch_value));
        auto list = enum_printers(PRINTER_ENUM_LOCAL, 2);
        if (!c.refused) {
            ASSERT_TRUE(list) << list.error().describe();
            ASSERT_EQ(list->size(), 1u);
            continue;
        }
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().code, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
        // The refusal covers local enumeration only, and enumerating connections still succeeds.
        EXPECT_TRUE(enum_printers(PRINTER_ENUM_CONNECTIONS, 2));

        // This is the caller's fall-back: the port read straight from the printer's registry key.
        auto key = RegKey::open(RootKey::LocalMachine, "System\\CurrentControlSet\\control\\Print\\Printers\\Office");
        ASSERT_TRUE(key);
        auto port = key->query_string("Port");
        ASSERT_TRUE(port);
        EXPECT_EQ(*port, "SIM1:");
        // Opening the printer and reading its level-2 data still work while local enumeration is
        // refused.
        auto printer = Printer::open("Office");
        ASSERT_TRUE(printer);
        auto info = printer->get_printer(2);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->port_name, "SIM1:");
    }
}

}  // namespace
