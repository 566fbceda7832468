// The whole road, as a person drives it: a simulated printer added with
// twspool, then twclient asking through TWAPI2, the local-port provider and the
// simulator process; the printer's state changed while it runs and seen in the
// next status. Every program is the built one, started as a child.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using ToolRun = twtest::ProgramRun;

// Error output comes back too, merged, as a person sees it.
ToolRun run(std::vector<std::string> args) { return twtest::run_program(args.front(), {args.begin() + 1, args.end()}); }

// Each test gets its own machine root through root_, which is built before SetUp runs, and one
// simulated printer named "Desk Printer" added with twspool. TearDown stops that simulator so it
// does not outlive the test.
class TwclientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
        // ASSERT ends the test before any client runs if the printer could not be added, since
        // every test in this fixture relies on it.
        ToolRun added = run({TWSPOOL_PATH, "add-sim", "Desk Printer"});
        ASSERT_EQ(added.code, 0) << added.output;
    }
    void TearDown() override {
        // The pid file is named from the lowercased printer name, under the machine root's
        // objects/printers folder.
        std::ifstream pid_file(platform::machine_root_path() / "objects" / "printers" / "desk printer.pid");
        long pid = 0;
        // Only a positive pid is signalled, because kill with 0 would signal the whole process
        // group, including the test runner. A failed read leaves pid at 0.
        if (pid_file >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
        ::unsetenv("TWPRINTER_LIBRARY_PATH");
    }
    // Puts the twclient path in front as the program to run, so callers pass only its arguments.
    ToolRun client(std::vector<std::string> args) {
        args.insert(args.begin(), TWCLIENT_PATH);
        return run(args);
    }
    // Holds the temporary machine root for the fixture's lifetime; its path also locates the
    // registry hive in the last test.
    twtest::TempMachineRoot root_;
};

TEST_F(TwclientTest, DeviceIdChannelsAndStatusComeThroughTheApi) {
    ToolRun id = client({"deviceid", "Desk Printer"});
    EXPECT_EQ(id.code, 0) << id.output;
    EXPECT_NE(id.output.find("MDL:Kestrel 800;"), std::string::npos) << id.output;

    // The printer name matches without regard to case, so the lowercase form reaches the same
    // printer.
    ToolRun channels = client({"channels", "desk printer"});
    EXPECT_EQ(channels.code, 0) << channels.output;
    // Each channel line shows the channel id, a four-digit second column and its use; channel 4 is
    // the one marked for status.
    EXPECT_NE(channels.output.find("0x00000004   0x0004  status"), std::string::npos) << channels.output;
    EXPECT_NE(channels.output.find("0x10000005   0x0003  commands"), std::string::npos) << channels.output;

    ToolRun status = client({"status", "Desk Printer"});
    EXPECT_EQ(status.code, 0) << status.output;
    EXPECT_EQ(status.output.rfind("printer Desk Printer is idle: ready\n\tAlerts: none\n", 0), 0u) << status.output;
    EXPECT_NE(status.output.find("\t\tMagenta        #FF00FF   100%  (low at 10%)\n"), std::string::npos)
        << status.output;

    // With --raw the reply is printed as received, with its CR LF written out as the escapes \r\n.
    ToolRun raw = client({"status", "Desk Printer", "--raw"});
    EXPECT_EQ(raw.code, 0) << raw.output;
    EXPECT_EQ(raw.output.rfind("@BDC ST\\r\\nST:04;", 0), 0u) << raw.output;
}

TEST_F(TwclientTest, JsonUsesTheCupsAttributeNames) {
    // twprinter_sim changes the running simulator's state. A cyan level of 4 gives a low warning,
    // and marker-levels shows it as 4.
    ToolRun set = run({TWPRINTER_SIM_PATH, "set", "Desk Printer", "ink.cyan=4"});
    ASSERT_EQ(set.code, 0) << set.output;
    // --json is accepted before the command here, after the command for deviceid, and after the
    // printer name for channels.
    ToolRun status = client({"--json", "status", "Desk Printer"});
    ASSERT_EQ(status.code, 0) << status.output;
    auto j = nlohmann::json::parse(status.output);
    EXPECT_EQ(j["printer-state"], "idle");
    EXPECT_EQ(j["printer-state-reasons"], nlohmann::json::array({"marker-supply-low-warning"}));
    EXPECT_EQ(j["marker-names"], nlohmann::json::array({"Black", "Cyan", "Magenta", "Yellow"}));
    EXPECT_EQ(j["marker-levels"], nlohmann::json::array({100, 4, 100, 100}));

    ToolRun id = client({"deviceid", "--json", "Desk Printer"});
    ASSERT_EQ(id.code, 0) << id.output;
    EXPECT_EQ(nlohmann::json::parse(id.output)["fields"]["MDL"], "Kestrel 800");

    ToolRun channels = client({"channels", "Desk Printer", "--json"});
    ASSERT_EQ(channels.code, 0) << channels.output;
    auto list = nlohmann::json::parse(channels.output)["channels"];
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0]["channel"], 4);
    EXPECT_EQ(list[0]["status"], true);
}

TEST_F(TwclientTest, StateChangedWhileRunningShowsInTheNextStatus) {
    // Black set to 0 makes the next status stopped with marker-supply-empty-error; the raw form
    // also prints a summary line of state, error and ink.
    ToolRun set = run({TWPRINTER_SIM_PATH, "set", "Desk Printer", "ink.black=0"});
    ASSERT_EQ(set.code, 0) << set.output;
    ToolRun status = client({"status", "Desk Printer"});
    EXPECT_EQ(status.code, 0) << status.output;
    EXPECT_EQ(status.output.rfind("printer Desk Printer is stopped: black ink is out\n"
                                  "\tAlerts: marker-supply-empty-error\n\tBlack ink is out\n",
                                  0),
              0u)
        << status.output;
    ToolRun raw = client({"status", "--raw", "Desk Printer"});
    EXPECT_NE(raw.output.find("state 00, error 05, ink 0%"), std::string::npos) << raw.output;
}

TEST_F(TwclientTest, CommandsGetTheirRepliesAndRefusalsAreNamed) {
    // The two-letter command and its hex parameter go to the printer, and the reply is printed
    // raw.
    ToolRun reply = client({"command", "Desk Printer", "ii", "01"});
    EXPECT_EQ(reply.code, 0) << reply.output;
    EXPECT_EQ(reply.output.rfind("@BDC PS\\r\\nII:01;", 0), 0u) << reply.output;

    // The expected exit codes are 3 for a printer or port that does not exist, and 1 for status
    // asked on channel 0x7777. Usage errors give 2: the command "toolong", a parameter "zz", an
    // unknown command or option, a timeout "soon", or --json with --raw. Help and version give 0.
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"status", "No Such Printer"}, 3},
        {{"deviceid", "No Such Printer"}, 3},
        {{"--port", "status", "NOPORT:"}, 3},
        {{"status", "Desk Printer", "0x7777"}, 1},
        {{"command", "Desk Printer", "toolong"}, 2},
        {{"command", "Desk Printer", "ii", "zz"}, 2},
        {{"bogus", "Desk Printer"}, 2},
        {{"--timeout=soon", "status", "Desk Printer"}, 2},
        {{"--bogus", "status", "Desk Printer"}, 2},
        {{"--json", "--raw", "status", "Desk Printer"}, 2},
        {{"--help"}, 0},
        {{"--version"}, 0},
    };
    for (const auto& c : cases) {
        ToolRun r = client(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.output;
    }
}

TEST_F(TwclientTest, APrinterOfTheOlderLibraryIsReachedOnceTwspoolInstalledIt) {
    // Before twspool installs it, the older-library port is not found and the tool exits with 3.
    ToolRun before = client({"--port", "status", "\\\\ATTIC\\Old"});
    EXPECT_EQ(before.code, 3) << "no such port yet";

    // add-older installs the port for the older library, and --sim puts a simulator named Attic
    // Kestrel behind it.
    ToolRun added = run({TWSPOOL_PATH, "add-older", "\\\\ATTIC\\Old", "--sim", "Attic Kestrel"});
    ASSERT_EQ(added.code, 0) << added.output;
    // The port name matches without regard to case, as the lowercase form here shows.
    ToolRun status = client({"--port", "status", "--raw", "\\\\attic\\old"});
    ToolRun reply = client({"--port", "command", "\\\\ATTIC\\Old", "ii", "01"});
    // A port name the older library does not serve still gives 3 after the library is installed.
    ToolRun missing = client({"--port", "status", "\\\\ATTIC\\Gone"});
    // This simulator is stopped here, before the checks, because TearDown stops only Desk
    // Printer's.
    run({TWPRINTER_SIM_PATH, "stop", "Attic Kestrel"});

    EXPECT_EQ(status.code, 0) << status.output;
    EXPECT_EQ(status.output.rfind("@BDC ST\\r\\nST:04;", 0), 0u) << status.output;
    EXPECT_EQ(reply.code, 0) << reply.output;
    EXPECT_EQ(reply.output.rfind("@BDC PS\\r\\nII:01;", 0), 0u) << reply.output;
    EXPECT_EQ(missing.code, 3) << "a name the older library does not serve";
}

// A printer that stopped answering, and one whose simulator is not running,
// are told apart from each other and from a printer that is not there.
TEST_F(TwclientTest, APrinterThatStoppedAnsweringEndsTheToolWithinItsTimeout) {
    // silent=1 keeps the simulator running but stops its answers, so each request must end on the
    // 300 ms timeout with exit code 6.
    ToolRun set = run({TWPRINTER_SIM_PATH, "set", "Desk Printer", "silent=1"});
    ASSERT_EQ(set.code, 0) << set.output;
    for (const char* command : {"status", "deviceid"}) {
        ToolRun r = client({"--timeout=300", command, "Desk Printer"});
        EXPECT_EQ(r.code, 6) << command << ": " << r.output;
        EXPECT_NE(r.output.find("Desk Printer: no answer within 300 ms"), std::string::npos) << r.output;
    }
    // The timeout is also accepted as a separate argument.
    ToolRun command = client({"--timeout", "300", "command", "Desk Printer", "ii", "01"});
    EXPECT_EQ(command.code, 6) << command.output;

    // Once the simulator is stopped, the tool exits with 4, names it as not running and lists no
    // channels. This keeps the case apart from a timeout (6) and from a missing printer (3).
    ToolRun stopped = run({TWPRINTER_SIM_PATH, "stop", "Desk Printer"});
    ASSERT_EQ(stopped.code, 0) << stopped.output;
    ToolRun r = client({"status", "Desk Printer"});
    EXPECT_EQ(r.code, 4) << r.output;
    EXPECT_NE(r.output.find("the simulated printer \"Desk Printer\" is not running"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("channels of"), std::string::npos) << r.output;
}

// When no route reaches the printer because something a person can mend is
// broken, the person reads what and where, beside the API's code.
TEST_F(TwclientTest, WhatKeepsEveryRouteAwayIsNamedWithItsPlace) {
    // The hive is saved whole and replaced with a value line that has no key above it. It is
    // written back before any check, so a failed expectation cannot leave the registry broken for
    // the rest of the test.
    const auto hive = root_.path() / "registry" / "HKEY_LOCAL_MACHINE.reg";
    std::string good;
    {
        std::ifstream in(hive, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << "REGEDIT4\n\n\"Orphan\"=\"x\"\n";
    ToolRun broken_hive = client({"status", "Desk Printer"});
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << good;
    EXPECT_EQ(broken_hive.code, 5) << broken_hive.output;
    EXPECT_NE(broken_hive.output.find("the registry: " + hive.string() + " line 3: value line outside a key"),
              std::string::npos)
        << broken_hive.output;

    ToolRun added = run({TWSPOOL_PATH, "add-older", "Old One", "--no-start"});
    ASSERT_EQ(added.code, 0) << added.output;
    const auto system = platform::system_directory_host_path();
    ASSERT_TRUE(system);
    // The string table written into the system directory has a bad entry on its fourth line, "2
    // BOGUS". Asking for Old One's status then exits with 1 and names that file and line.
    std::ofstream(*system / "TWAPI.rc", std::ios::binary) << "STRINGTABLE\nBEGIN\n  1 \"a\"\n  2 BOGUS\nEND\n";
    ToolRun broken_script = client({"status", "Old One"});
    EXPECT_EQ(broken_script.code, 1) << broken_script.output;
    EXPECT_NE(broken_script.output.find((*system / "TWAPI.rc").string() + " line 4: "), std::string::npos)
        << broken_script.output;
}

}  // namespace
