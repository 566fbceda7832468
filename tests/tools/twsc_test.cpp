// twsc as a person runs it: the built program, started as a child in a
// machine root of the test's own, installing and driving the test service
// program through the computer's service control manager.
#include <gtest/gtest.h>

#include <signal.h>

#include "platform/system/event_log.h"
#include "platform/system/registry.h"
#include "platform/system/service_control.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using ToolRun = twtest::ProgramRun;

// Output and error output together, in the order a person sees them.
ToolRun twsc(const std::vector<std::string>& args) { return twtest::run_program(TWSC_PATH, args); }

// Substring check behind every output assertion below; an empty part would always match, so each
// expected text here is non-empty.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs one service through its whole life in order, and each step relies on the state the step
// before left, so the steps cannot be reordered or split into separate tests.
TEST(TwscTest, InstallsStartsQueriesStopsAndRemovesAService) {
    // Declared first so the root exists for every twsc child and platform call below, and lasts
    // until the test ends.
    twtest::TempMachineRoot root;
    auto control = platform::RegKey::create(platform::RootKey::LocalMachine, platform::kServiceControlKey);
    ASSERT_TRUE(control);
    // Written before the service is created or started, so the service control manager in this
    // root finds ServicesPipeTimeout set to 10000 when it starts the service.
    ASSERT_TRUE(control->key.set_dword("ServicesPipeTimeout", 10000));
    // The program path is quoted and followed by the mode word normal; query later expects
    // BINARY_PATH_NAME to echo this exact string.
    const std::string binary = std::string("\"") + TWSVC_CHILD + "\" normal";

    ToolRun created = twsc({"create", "StatusAgent", binary, "--display", "Printer Status Agent"});
    ASSERT_EQ(created.code, 0) << created.output;
    // A second create of the same name fails with exit code 1 and the system error 1073 text, not
    // with a usage error.
    ToolRun again = twsc({"create", "StatusAgent", binary});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(contains(again.output, "CreateService failed: The specified service already exists. (1073)"))
        << again.output;

    // Everything after -- goes to the service as its start arguments; exit=7 shows up later as
    // SERVICE_EXIT_CODE 7 once it stops.
    ToolRun started = twsc({"start", "StatusAgent", "--", "-x", "exit=7"});
    ASSERT_EQ(started.code, 0) << started.output;
    EXPECT_TRUE(contains(started.output, "SERVICE_NAME: StatusAgent")) << started.output;

    // list must show both the service name and the display name given to create with --display.
    ToolRun listed = twsc({"list"});
    ASSERT_EQ(listed.code, 0);
    EXPECT_TRUE(contains(listed.output, "StatusAgent")) << listed.output;
    EXPECT_TRUE(contains(listed.output, "Printer Status Agent")) << listed.output;

    ToolRun stopped = twsc({"stop", "StatusAgent"});
    ASSERT_EQ(stopped.code, 0) << stopped.output;
    // stop prints the final status: STATE 1 STOPPED, the service's own exit code 7 from its start
    // arguments, and PID 0 once no process is left.
    EXPECT_TRUE(contains(stopped.output, "STATE              : 1  STOPPED")) << stopped.output;
    EXPECT_TRUE(contains(stopped.output, "SERVICE_EXIT_CODE  : 7")) << stopped.output;
    EXPECT_TRUE(contains(stopped.output, "PID                : 0")) << stopped.output;

    ToolRun queried = twsc({"query", "StatusAgent"});
    ASSERT_EQ(queried.code, 0);
    // WIN32_EXIT_CODE 1066 says the service's own code is in SERVICE_EXIT_CODE; START_TYPE is
    // DEMAND_START because create was given no --start.
    EXPECT_TRUE(contains(queried.output, "WIN32_EXIT_CODE    : 1066")) << queried.output;
    EXPECT_TRUE(contains(queried.output, "BINARY_PATH_NAME   : " + binary)) << queried.output;
    EXPECT_TRUE(contains(queried.output, "START_TYPE         : 3  DEMAND_START")) << queried.output;

    // Stopping a service that is already stopped is exit code 1 with error 1062.
    ToolRun not_running = twsc({"stop", "StatusAgent"});
    EXPECT_EQ(not_running.code, 1);
    EXPECT_TRUE(contains(not_running.output, "The service has not been started. (1062)")) << not_running.output;

    // The source statusagent matches the service StatusAgent, so the filter ignores case; the
    // event's message follows on its own indented line.
    ToolRun log = twsc({"eventlog", "--source", "statusagent"});
    ASSERT_EQ(log.code, 0);
    EXPECT_TRUE(contains(log.output, "Information StatusAgent event 1")) << log.output;
    EXPECT_TRUE(contains(log.output, "    running\n")) << log.output;
    // A source with no events gives empty output, not an error message.
    ToolRun other_source = twsc({"eventlog", "--source", "Nobody"});
    EXPECT_EQ(other_source.output, "");

    ToolRun removed = twsc({"delete", "StatusAgent"});
    ASSERT_EQ(removed.code, 0) << removed.output;
    // After delete, query of the same name fails with exit code 1 and error 1060.
    ToolRun gone = twsc({"query", "StatusAgent"});
    EXPECT_EQ(gone.code, 1);
    EXPECT_TRUE(contains(gone.output, "The specified service does not exist as an installed service. (1060)"))
        << gone.output;
}

// The ignore mode gives a service that stays RUNNING after a stop request; stop waits --timeout
// 300 ms, prints the last status with error 1053 and exits with 6.
TEST(TwscTest, StopGivesUpOnAServiceThatDoesNotStop) {
    twtest::TempMachineRoot root;
    const std::string binary = std::string("\"") + TWSVC_CHILD + "\" ignore";
    ASSERT_EQ(twsc({"create", "Stubborn", binary}).code, 0);
    ASSERT_EQ(twsc({"start", "Stubborn"}).code, 0);
    ToolRun stop = twsc({"stop", "Stubborn", "--timeout", "300"});
    EXPECT_EQ(stop.code, 6);
    EXPECT_TRUE(contains(stop.output, "STATE              : 4  RUNNING")) << stop.output;
    EXPECT_TRUE(contains(stop.output, "(1053)")) << stop.output;

    // Ended by its process id, as a person would.
    auto manager = platform::open_sc_manager(nullptr, nullptr, platform::SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(manager);
    auto service = platform::open_service(*manager, "Stubborn", platform::SERVICE_ALL_ACCESS);
    ASSERT_TRUE(service);
    auto status = platform::query_service_status_ex(*service);
    ASSERT_TRUE(status);
    // The service process outlives the failed stop, so it is killed by its pid; a pid of 0 would
    // make kill signal the whole process group, which the check rules out.
    ASSERT_NE(status->process_id, 0u);
    ::kill(static_cast<pid_t>(status->process_id), SIGKILL);
    (void)platform::close_service_handle(*service);
    (void)platform::close_service_handle(*manager);
}

// A service that never leaves start-pending: start waits --timeout, says so
// and gives the timeout's exit code.
TEST(TwscTest, StartGivesUpOnAServiceThatStaysStartPending) {
    twtest::TempMachineRoot root;
    const std::string binary = std::string("\"") + TWSVC_CHILD + "\" pending";
    ASSERT_EQ(twsc({"create", "Pending", binary}).code, 0);
    // The --timeout=300 form with an equals sign is accepted as well as the two-word form used by
    // stop.
    ToolRun start = twsc({"start", "Pending", "--timeout=300"});
    EXPECT_EQ(start.code, 6) << start.output;
    EXPECT_TRUE(contains(start.output, "STATE              : 2  START_PENDING")) << start.output;
    EXPECT_TRUE(contains(start.output, "Pending is still START_PENDING after 300 ms")) << start.output;

    // As in the stop test, the stuck service's process is killed by pid so it does not outlive the
    // test.
    auto manager = platform::open_sc_manager(nullptr, nullptr, platform::SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(manager);
    auto service = platform::open_service(*manager, "Pending", platform::SERVICE_ALL_ACCESS);
    ASSERT_TRUE(service);
    auto status = platform::query_service_status_ex(*service);
    ASSERT_TRUE(status);
    ASSERT_NE(status->process_id, 0u);
    ::kill(static_cast<pid_t>(status->process_id), SIGKILL);
    (void)platform::close_service_handle(*service);
    (void)platform::close_service_handle(*manager);
}

TEST(TwscTest, ABadCommandLineIsAUsageError) {
    twtest::TempMachineRoot root;
    // Each line must exit 2 with the usage text: no command, an unknown command, a missing binary
    // path, an unknown start type, a non-numeric timeout, an unknown option, and --source without
    // its value.
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"frobnicate"},
        {"create", "OnlyAName"},
        {"create", "X", "prog", "--start", "sometimes"},
        {"stop", "X", "--timeout", "soon"},
        {"query", "X", "--bogus"},
        {"eventlog", "--source"},
    };
    for (const auto& line : lines) {
        ToolRun r = twsc(line);
        EXPECT_EQ(r.code, 2) << r.output;
        EXPECT_TRUE(contains(r.output, "usage: twsc")) << r.output;
    }
    // --help prints usage with its Exit codes section and exits 0, unlike the errors above.
    ToolRun help = twsc({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(contains(help.output, "Exit codes")) << help.output;
}

}  // namespace
