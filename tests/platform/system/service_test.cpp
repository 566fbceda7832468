// The service control manager and the service dispatcher across real
// processes: the test installs service_child.cpp's program, starts it through
// the manager and talks to it the way an installer or `twsc` would.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"
#include "platform/system/event_log.h"
#include "platform/system/internal/event_log_file.h"
#include "platform/system/internal/service_record.h"
#include "platform/system/registry.h"
#include "platform/system/service_control.h"
#include "platform/system/service_dispatcher.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using namespace platform;

// The binary path is quoted so that a path with spaces stays one argument, and the mode follows as
// the child's first argument: image_path("busy") gives "\"<child path>\" busy".
std::string image_path(const std::string& mode) { return std::string("\"") + TWSVC_CHILD + "\" " + mode; }

// Each test gets its own temporary machine root through root_, so the registry keys, the service
// output files and the event log start empty. manager_ is opened in SetUp and closed last in
// TearDown. Every service handle that install or open hands out is kept in services_ so that
// TearDown can end and close it, even after a failed assertion.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A start or control that goes wrong fails the test instead of
        // holding it for the Windows half minute.
        set_pipe_timeout(10000);
        // Every test below needs full access, because it creates, starts, enumerates and deletes
        // services through this one manager handle.
        auto manager = open_sc_manager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_TRUE(manager) << manager.error().describe();
        manager_ = *manager;
    }

    // Services are torn down before the manager handle is closed, because querying them needs the
    // service handles to still be open.
    void TearDown() override {
        // A service a failed test left running is ended by its process id.
        for (ScHandle service : services_) {
            // A process_id of 0 means the manager sees no process for the service, so nothing is
            // killed. A failed query also skips the kill, but the handle is still closed.
            if (auto s = query_service_status_ex(service); s && s->process_id != 0)
                ::kill(static_cast<pid_t>(s->process_id), SIGKILL);
            (void)close_service_handle(service);
        }
        (void)close_service_handle(manager_);
    }

    // Writes the timeout as a DWORD named ServicesPipeTimeout under the service control key of the
    // machine root. StartFailuresLeaveTheServiceStoppedWithTheReason lowers it to 200 for a
    // service that never connects.
    static void set_pipe_timeout(std::uint32_t ms) {
        auto control = RegKey::create(RootKey::LocalMachine, kServiceControlKey);
        ASSERT_TRUE(control);
        ASSERT_TRUE(control->key.set_dword("ServicesPipeTimeout", ms));
    }

    // Every service is created as its own process, started on demand, with the display name
    // "<name> for tests". The enumeration test and the registry test compare against that display
    // name.
    ScHandle install(const std::string& name, const std::string& mode) {
        auto service = create_service(manager_, name, name + " for tests", SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                      image_path(mode));
        EXPECT_TRUE(service) << service.error().describe();
        // EXPECT rather than ASSERT is used, so a failed create is recorded and the test goes on
        // with kNullHandle. Later calls on that handle then fail on their own.
        if (!service) return kNullHandle;
        services_.push_back(*service);
        return *service;
    }

    // The opened handle is also added to services_. A service opened twice therefore gets two
    // handles, and TearDown queries and closes each of them.
    ScHandle open(const std::string& name) {
        auto service = open_service(manager_, name, SERVICE_ALL_ACCESS);
        EXPECT_TRUE(service) << service.error().describe();
        if (!service) return kNullHandle;
        services_.push_back(*service);
        return *service;
    }

    // Asks until the service is in `state` (with a check point of at least
    // `check_point`); gives up (failing) after a long while.
    static ServiceStatusProcess wait_for_state(ScHandle service, std::uint32_t state, std::uint32_t check_point = 0) {
        // If the first query already fails, s is still default-built, so the failure message then
        // shows its state.
        ServiceStatusProcess s;
        // 2000 rounds with 10 ms sleeps allow about 20 seconds before the helper gives up.
        for (int i = 0; i < 2000; ++i) {
            auto now = query_service_status_ex(service);
            EXPECT_TRUE(now);
            if (!now) return s;
            s = *now;
            // Both conditions must hold in the same snapshot. A start-pending state with check
            // point 0 does not satisfy a request for check point 1.
            if (s.status.current_state == state && s.status.check_point >= check_point) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "state " << s.status.current_state << ", never " << state;
        return s;
    }

    // Uses the same 2000 rounds of 10 ms as wait_for_state. A pid that is already gone passes at
    // once.
    static void wait_for_exit(std::uint32_t pid) {
        for (int i = 0; i < 2000 && process_exists(pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(process_exists(pid));
    }

    static std::string output_of(const std::string& name) {
        // The output file is named after the lower-cased service name, so "Agent" is read from
        // services/agent.out under the machine root.
        std::ifstream in(machine_root_path() / "services" / (to_lower(name) + ".out"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Signal 0 only checks that the pid can be signalled. A process that has exited but has not
    // been reaped still counts as existing.
    static bool process_exists(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

    twtest::TempMachineRoot root_;
    ScHandle manager_ = kNullHandle;
    std::vector<ScHandle> services_;
};

// The second create uses the lower-cased name "statusagent" and is still refused, so service names
// are matched without regard to case. A clash on the display name alone gives its own error.
TEST_F(ServiceTest, CreateKeepsTheServiceWhereWindowsDoesAndASecondCreateFails) {
    install("StatusAgent", "normal");
    auto key = RegKey::open(RootKey::LocalMachine, std::string(kServicesKey) + "\\StatusAgent");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key->query_dword("Type"), SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(*key->query_dword("Start"), SERVICE_DEMAND_START);
    EXPECT_EQ(*key->query_dword("ErrorControl"), SERVICE_ERROR_NORMAL);
    // The image path is stored as an expandable string, not a plain one, even though it has no
    // variables in it.
    EXPECT_EQ(key->query_value("ImagePath")->type, REG_EXPAND_SZ);
    EXPECT_EQ(*key->query_string("ImagePath"), image_path("normal"));
    EXPECT_EQ(*key->query_string("DisplayName"), "StatusAgent for tests");

    auto again = create_service(manager_, "statusagent", "Another", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image_path("normal"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, ERROR_SERVICE_EXISTS);
    EXPECT_EQ(last_error(), ERROR_SERVICE_EXISTS);
    EXPECT_EQ(error_message(last_error()), "The specified service already exists.");

    auto same_display = create_service(manager_, "Other", "StatusAgent for tests", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       image_path("normal"));
    ASSERT_FALSE(same_display);
    EXPECT_EQ(same_display.error().code, ERROR_DUPLICATE_SERVICE_NAME);

    auto missing = open_service(manager_, "NoSuchService", SERVICE_ALL_ACCESS);
    ASSERT_FALSE(missing);
    EXPECT_EQ(last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// A freshly installed service reports stopped, with ERROR_SERVICE_NEVER_STARTED as its exit code.
// A stop sent to it fails, but the status buffer is still filled in.
TEST_F(ServiceTest, NeverStartedServiceIsStoppedWithThatExitCode) {
    ScHandle service = install("Idle", "normal");
    auto s = query_service_status(service);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->current_state, SERVICE_STOPPED);
    EXPECT_EQ(s->win32_exit_code, ERROR_SERVICE_NEVER_STARTED);
    ServiceStatus status;
    EXPECT_FALSE(control_service(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(last_error(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(status.current_state, SERVICE_STOPPED);
}

TEST_F(ServiceTest, StartRunsTheProgramAsAServiceAndStopEndsIt) {
    ScHandle service = install("Agent", "normal");
    const std::string args[] = {"first", "second arg"};
    // The service's argv will be the service name followed by these two strings. "second arg"
    // stays one argument, as the output check below shows.
    ASSERT_TRUE(start_service(service, args)) << last_error_text();

    ServiceStatusProcess running = wait_for_state(service, SERVICE_RUNNING);
    EXPECT_EQ(running.status.controls_accepted, SERVICE_ACCEPT_STOP);
    // A settled state such as running reports check point 0. The child only counts check points
    // for pending states.
    EXPECT_EQ(running.status.check_point, 0u);
    ASSERT_NE(running.process_id, 0u);
    EXPECT_TRUE(process_exists(running.process_id));

    // A second start on a running service is refused, and the running instance is left alone.
    auto twice = start_service(service, {});
    ASSERT_FALSE(twice);
    EXPECT_EQ(last_error(), ERROR_SERVICE_ALREADY_RUNNING);

    ServiceStatus interrogated;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_INTERROGATE, &interrogated));
    EXPECT_EQ(interrogated.current_state, SERVICE_RUNNING);

    // The control returns once the handler has: the service is stopping
    // (or, its main being quick, has stopped already).
    ServiceStatus stopping;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &stopping)) << last_error_text();
    EXPECT_TRUE(stopping.current_state == SERVICE_STOP_PENDING || stopping.current_state == SERVICE_STOPPED)
        << stopping.current_state;
    ServiceStatusProcess stopped = wait_for_state(service, SERVICE_STOPPED);
    EXPECT_EQ(stopped.status.win32_exit_code, 0u);
    // Once the service has stopped, the manager reports no process for it.
    EXPECT_EQ(stopped.process_id, 0u);

    ServiceStatus after;
    EXPECT_FALSE(control_service(service, SERVICE_CONTROL_STOP, &after));
    EXPECT_EQ(last_error(), ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(error_message(last_error()), "The service has not been started.");
    EXPECT_EQ(after.current_state, SERVICE_STOPPED);

    std::string out = output_of("Agent");
    // The service main's argv starts with the service name, not with the program path.
    EXPECT_NE(out.find("argv: Agent first second arg\n"), std::string::npos) << out;
    // The interrogate (4) and the stop (1) sent above must both have run the child's handler on
    // the thread that called the dispatcher.
    EXPECT_NE(out.find("control 4 on the dispatcher thread: yes"), std::string::npos) << out;
    EXPECT_NE(out.find("control 1 on the dispatcher thread: yes"), std::string::npos) << out;

    // A stopped service starts again.
    ASSERT_TRUE(start_service(service, {})) << last_error_text();
    // The restart proves that stopping leaves the service startable. Its second stop reuses the
    // stopping buffer.
    wait_for_state(service, SERVICE_RUNNING);
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &stopping));
    wait_for_state(service, SERVICE_STOPPED);
}

// In busy mode the handler reports stopped while the service main sleeps forever. The control
// therefore returns stopped directly, and the dispatcher returns and the process ends even though
// the main never finishes.
TEST_F(ServiceTest, StopReachesTheHandlerWhileTheServiceMainIsBusy) {
    ScHandle service = install("Busy", "busy");
    ASSERT_TRUE(start_service(service, {}));
    ServiceStatusProcess running = wait_for_state(service, SERVICE_RUNNING);
    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status)) << last_error_text();
    EXPECT_EQ(status.current_state, SERVICE_STOPPED);
    wait_for_exit(running.process_id);
    // "dispatcher returned" is printed by main after start_service_ctrl_dispatcher comes back with
    // success.
    EXPECT_NE(output_of("Busy").find("dispatcher returned"), std::string::npos);
}

// NoStop accepts no controls, so stop and pause are refused, and the status that comes back still
// says running. Shutdown is refused with a different error: ERROR_INVALID_PARAMETER rather than
// ERROR_INVALID_SERVICE_CONTROL.
TEST_F(ServiceTest, ControlsTheServiceDoesNotAcceptAreRefusedWithItsStatus) {
    ScHandle no_stop = install("NoStop", "nostop");
    ASSERT_TRUE(start_service(no_stop, {}));
    ServiceStatusProcess running = wait_for_state(no_stop, SERVICE_RUNNING);
    ServiceStatus status;
    EXPECT_FALSE(control_service(no_stop, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(last_error(), ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_EQ(status.current_state, SERVICE_RUNNING);
    EXPECT_FALSE(control_service(no_stop, SERVICE_CONTROL_PAUSE, &status));
    EXPECT_EQ(last_error(), ERROR_INVALID_SERVICE_CONTROL);
    EXPECT_FALSE(control_service(no_stop, SERVICE_CONTROL_SHUTDOWN, &status));
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    ::kill(static_cast<pid_t>(running.process_id), SIGKILL);

    ScHandle pending = install("Pending", "pending");
    ASSERT_TRUE(start_service(pending, {}));
    // Its own report, not the manager's first start-pending.
    wait_for_state(pending, SERVICE_START_PENDING, 1);
    // In pending mode the service main returns after its start-pending report and accepts nothing.
    // The child's check point counter starts at 1, so that report carries check point 1, which is
    // what the wait above looks for.
    EXPECT_FALSE(control_service(pending, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(last_error(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    EXPECT_EQ(error_message(last_error()), "The service cannot accept control messages at this time.");
    EXPECT_EQ(status.current_state, SERVICE_START_PENDING);
}

// In ignore mode the handler re-reports its current state, running and accepting stop. The stop
// control therefore succeeds but changes nothing.
TEST_F(ServiceTest, AServiceWhoseHandlerIgnoresStopKeepsRunning) {
    ScHandle service = install("Stubborn", "ignore");
    ASSERT_TRUE(start_service(service, {}));
    wait_for_state(service, SERVICE_RUNNING);
    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.current_state, SERVICE_RUNNING);
    // A later control is answered, so the first one was too.
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(status.current_state, SERVICE_RUNNING);
}

TEST_F(ServiceTest, AKilledServiceIsReportedStoppedAndStartsAgain) {
    ScHandle service = install("Victim", "normal");
    ASSERT_TRUE(start_service(service, {}));
    ServiceStatusProcess running = wait_for_state(service, SERVICE_RUNNING);
    ASSERT_EQ(::kill(static_cast<pid_t>(running.process_id), SIGKILL), 0);
    ServiceStatusProcess stopped = wait_for_state(service, SERVICE_STOPPED);
    // A service whose process dies without reporting stopped is marked stopped with
    // ERROR_PROCESS_ABORTED, no accepted controls and no process.
    EXPECT_EQ(stopped.status.win32_exit_code, ERROR_PROCESS_ABORTED);
    EXPECT_EQ(stopped.status.controls_accepted, 0u);
    EXPECT_EQ(stopped.process_id, 0u);

    ASSERT_TRUE(start_service(service, {})) << last_error_text();
    ServiceStatusProcess again = wait_for_state(service, SERVICE_RUNNING);
    // The restart must run in a new process, not reuse the one that was killed.
    EXPECT_NE(again.process_id, running.process_id);
    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status));
    wait_for_state(service, SERVICE_STOPPED);
}

TEST_F(ServiceTest, ServiceExitCodesReachEveryProcess) {
    ScHandle service = install("Failing", "normal");
    // The child reads "exit=" arguments with atoi, so "exit=42" makes its final stopped report
    // carry service-specific code 42.
    const std::string args[] = {"exit=42"};
    ASSERT_TRUE(start_service(service, args));
    wait_for_state(service, SERVICE_RUNNING);
    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status));
    // Another handle, as another process would open it.
    ServiceStatusProcess stopped = wait_for_state(open("failing"), SERVICE_STOPPED);
    // A non-zero service-specific code is reported through ERROR_SERVICE_SPECIFIC_ERROR in the
    // Win32 exit code. The handle that sees it was opened as "failing", so open_service also
    // matches names without regard to case.
    EXPECT_EQ(stopped.status.win32_exit_code, ERROR_SERVICE_SPECIFIC_ERROR);
    EXPECT_EQ(stopped.status.service_specific_exit_code, 42u);
}

// Both the dispatcher and a bare handler registration fail with the same connect error when the
// process was not started by the manager.
TEST_F(ServiceTest, AProgramNotStartedByTheManagerCannotConnect) {
    // In this process...
    const ServiceTableEntry table[] = {{"StatusAgent", [](std::uint32_t, char**) {}}};
    EXPECT_FALSE(start_service_ctrl_dispatcher(table));
    EXPECT_EQ(last_error(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    EXPECT_FALSE(register_service_ctrl_handler("StatusAgent", [](std::uint32_t) {}));
    EXPECT_EQ(last_error(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);

    // ...and in a program a person starts.
    auto child = twtest::spawn_program(TWSVC_CHILD, {"normal"});
    // The child prints the numeric value of that same connect error, followed by its message text,
    // and then exits with 1.
    EXPECT_EQ(child.read_line(),
              "dispatcher failed: 1063 The service process could not connect to the service controller.");
    EXPECT_EQ(child.wait(), 1);
}

TEST_F(ServiceTest, AProgramStartedByAServiceDoesNotPassForIt) {
    // The run's token is claimed once: a second dispatcher with the same
    // environment (a program the service started) is refused.
    ScHandle service = install("Parent", "normal");
    ASSERT_TRUE(start_service(service, {}));
    wait_for_state(service, SERVICE_RUNNING);
    // The manager's record for the running service holds the start token that the service's own
    // dispatcher already used.
    auto record = service_detail::read_record("Parent");
    ASSERT_TRUE(record);
    // The start variable's value is built as the token text, a colon, and the service name,
    // exactly as it is built here.
    std::string start = service_detail::token_text(record->start_token) + ":Parent";
    // Overwriting with 1 makes the variable hold this value, even if one was already set.
    ASSERT_EQ(::setenv(service_detail::kStartVariable, start.c_str(), 1), 0);
    // The spawned program inherits the variable. It is removed right after, so later spawns in
    // this process do not carry it.
    auto child = twtest::spawn_program(TWSVC_CHILD, {"normal"});
    ::unsetenv(service_detail::kStartVariable);
    EXPECT_EQ(child.read_line(),
              "dispatcher failed: 1063 The service process could not connect to the service controller.");
    EXPECT_EQ(child.wait(), 1);
    // The refused second dispatcher must not disturb the real service, which is still running.
    EXPECT_EQ(query_service_status(service)->current_state, SERVICE_RUNNING);
    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status));
    wait_for_state(service, SERVICE_STOPPED);
}

// Deleting a running service only marks it: the key stays with DeleteFlag set to 1. Until the
// service stops, both a second delete and a new create with that name fail with
// ERROR_SERVICE_MARKED_FOR_DELETE.
TEST_F(ServiceTest, DeletingARunningServiceMarksItUntilItStops) {
    ScHandle service = install("Doomed", "normal");
    ASSERT_TRUE(start_service(service, {}));
    wait_for_state(service, SERVICE_RUNNING);
    ASSERT_TRUE(delete_service(service)) << last_error_text();

    auto key = RegKey::open(RootKey::LocalMachine, std::string(kServicesKey) + "\\Doomed");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key->query_dword("DeleteFlag"), 1u);
    EXPECT_FALSE(delete_service(service));
    EXPECT_EQ(last_error(), ERROR_SERVICE_MARKED_FOR_DELETE);
    // The create is refused even with an empty display name, because the clash is on the service
    // name.
    auto recreate = create_service(manager_, "Doomed", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image_path("normal"));
    ASSERT_FALSE(recreate);
    EXPECT_EQ(last_error(), ERROR_SERVICE_MARKED_FOR_DELETE);

    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status));
    wait_for_state(service, SERVICE_STOPPED);
    // The dispatcher removes the key once it has stopped; its program ends
    // right after.
    for (int i = 0; i < 2000 && RegKey::open(RootKey::LocalMachine, std::string(kServicesKey) + "\\Doomed"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // By this point the key is gone, or the polling above has used up its 20 seconds. Either way,
    // opening the name must now fail.
    auto gone = open_service(manager_, "Doomed", SERVICE_ALL_ACCESS);
    ASSERT_FALSE(gone);
    EXPECT_EQ(last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// Here the marked service's process is killed, so no stopped report from the dispatcher removes
// it.
TEST_F(ServiceTest, DeletingAKilledMarkedServiceRemovesItWhenNoticed) {
    ScHandle service = install("Crashed", "normal");
    ASSERT_TRUE(start_service(service, {}));
    ServiceStatusProcess running = wait_for_state(service, SERVICE_RUNNING);
    ASSERT_TRUE(delete_service(service));
    ASSERT_EQ(::kill(static_cast<pid_t>(running.process_id), SIGKILL), 0);
    wait_for_exit(running.process_id);
    // The reaper may still hold it a moment as a zombie; a query settles it.
    wait_for_state(service, SERVICE_STOPPED);
    // The query inside wait_for_state is what notices the dead process and completes the pending
    // delete.
    EXPECT_FALSE(open_service(manager_, "Crashed", SERVICE_ALL_ACCESS));
    EXPECT_EQ(last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
}

// A service that is already stopped is removed at once, key and all. The handle stays open, but
// starting through it reports that the service does not exist.
TEST_F(ServiceTest, DeletingAStoppedServiceRemovesItsKey) {
    ScHandle service = install("Gone", "normal");
    ASSERT_TRUE(delete_service(service));
    EXPECT_FALSE(RegKey::open(RootKey::LocalMachine, std::string(kServicesKey) + "\\Gone"));
    EXPECT_FALSE(start_service(service, {}));
    EXPECT_EQ(last_error(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceTest, StartFailuresLeaveTheServiceStoppedWithTheReason) {
    struct Case {
        const char* name;
        std::string binary;
        std::uint32_t pipe_timeout;
        WinError error;
    };
    // A full path to a missing folder gives ERROR_PATH_NOT_FOUND, and a bare name that is found
    // nowhere gives ERROR_FILE_NOT_FOUND. Mute runs the child in sleep mode, so it never connects,
    // and with a 200 ms pipe timeout the start fails with ERROR_SERVICE_REQUEST_TIMEOUT.
    const Case cases[] = {
        {"Missing", "C:\\NoSuchFolder\\nothing.exe", 10000, ERROR_PATH_NOT_FOUND},
        {"NoProgram", "nothing-by-this-name.exe", 10000, ERROR_FILE_NOT_FOUND},
        {"Mute", image_path("sleep"), 200, ERROR_SERVICE_REQUEST_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The timeout is set again for each case, so the two cases at 10000 ms get a long wait
        // whatever the previous case set.
        set_pipe_timeout(c.pipe_timeout);
        auto service = create_service(manager_, c.name, "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, c.binary);
        ASSERT_TRUE(service);
        // The handle is added to services_ by hand because the test calls create_service directly
        // instead of install. This lets TearDown kill the sleeping Mute process.
        services_.push_back(*service);
        EXPECT_FALSE(start_service(*service, {}));
        EXPECT_EQ(last_error(), c.error) << last_error_text();
        auto s = query_service_status_ex(*service);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->status.current_state, SERVICE_STOPPED);
        // The reason the start failed is kept as the stopped service's Win32 exit code.
        EXPECT_EQ(s->status.win32_exit_code, c.error);
        EXPECT_EQ(s->process_id, 0u);
    }
}

TEST_F(ServiceTest, DisabledServicesDoNotStart) {
    auto service = create_service(manager_, "Off", "", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                  SERVICE_DISABLED, SERVICE_ERROR_NORMAL, image_path("normal"));
    ASSERT_TRUE(service);
    services_.push_back(*service);
    EXPECT_FALSE(start_service(*service, {}));
    EXPECT_EQ(last_error(), ERROR_SERVICE_DISABLED);
}

// Only keys with a Win32 service type are listed, and the list is sorted without regard to case.
// Plain byte order would put "Beta" before "alpha", because 'B' sorts before 'a'.
TEST_F(ServiceTest, EnumerationListsTheComputersServices) {
    install("Beta", "normal");
    install("alpha", "normal");
    // A key without a Win32 service type is no service.
    ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, std::string(kServicesKey) + "\\EventLog"));
    auto list = enum_services_status(manager_);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].service_name, "alpha");
    EXPECT_EQ((*list)[1].service_name, "Beta");
    EXPECT_EQ((*list)[1].display_name, "Beta for tests");
    EXPECT_EQ((*list)[1].status.current_state, SERVICE_STOPPED);
}

TEST_F(ServiceTest, TheServiceWritesToTheEventLogOfItsComputer) {
    ScHandle service = install("Logger", "normal");
    ASSERT_TRUE(start_service(service, {}));
    ServiceStatusProcess running = wait_for_state(service, SERVICE_RUNNING);
    ServiceStatus status;
    ASSERT_TRUE(control_service(service, SERVICE_CONTROL_STOP, &status));
    wait_for_state(service, SERVICE_STOPPED);
    auto entries = read_event_log();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    // The child registers its event source under argv[0], which is the service name, and logs one
    // information entry with the strings "running" and its mode.
    EXPECT_EQ((*entries)[0].source, "Logger");
    EXPECT_EQ((*entries)[0].event_type, EVENTLOG_INFORMATION_TYPE);
    // The logged process id is that of the service process, as reported while it was running.
    EXPECT_EQ((*entries)[0].process_id, running.process_id);
    EXPECT_EQ((*entries)[0].strings, (std::vector<std::string>{"running", "normal"}));
}

// A record must decode back to the values it was encoded from. Removing its last byte, flipping
// the low bit of its first byte, or setting byte 12 to 9 must each make decoding fail.
TEST(ServiceRecordTest, DecodesWhatItEncodesAndRefusesAnythingElse) {
    service_detail::ServiceRecord r;
    // The last of these seven values is the wait hint, which is checked as 8 after decoding.
    r.status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, 5, 6, 7, 8};
    r.process_id = 0xFFFFFFF0u;
    r.process_start = 0x1122334455667788ull;
    r.start_token = 0x8877665544332211ull;
    r.connected = 1;
    r.control_sequence = 9;
    r.control_code = 200;
    r.reply_sequence = 8;
    auto bytes = service_detail::encode_record(r);
    auto back = service_detail::decode_record(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status.current_state, SERVICE_STOP_PENDING);
    EXPECT_EQ(back->status.wait_hint, 8u);
    EXPECT_EQ(back->process_id, r.process_id);
    EXPECT_EQ(back->process_start, r.process_start);
    EXPECT_EQ(back->start_token, r.start_token);
    EXPECT_EQ(back->control_code, 200u);
    EXPECT_EQ(back->reply_sequence, 8u);

    EXPECT_FALSE(service_detail::decode_record(std::span(bytes).first(bytes.size() - 1)));
    auto torn = bytes;
    torn[0] ^= 1;
    EXPECT_FALSE(service_detail::decode_record(torn));
    auto bad_state = bytes;
    bad_state[12] = 9;
    EXPECT_FALSE(service_detail::decode_record(bad_state));
}

// Each test gets its own machine root, so its log starts empty and the first entry written is
// record 1.
class EventLogTest : public ::testing::Test {
protected:
    twtest::TempMachineRoot root_;
};

TEST_F(EventLogTest, EntriesAreReadBackAsReported) {
    auto source = register_event_source(nullptr, "StatusAgent");
    ASSERT_TRUE(source);
    // The second string holds a tab, a backslash and a newline. Reading the log back must return
    // them unchanged, even though the file keeps one line per entry.
    const std::string strings[] = {"StatusAgent error: 1063", "StartServiceCtrlDispatcher failed.\twith\\tab\nline"};
    ASSERT_TRUE(report_event(*source, EVENTLOG_ERROR_TYPE, 3, 0xC0000001u, strings));
    ASSERT_TRUE(report_event(*source, EVENTLOG_WARNING_TYPE, 0, 2, {}));
    ASSERT_TRUE(deregister_event_source(*source));
    // A source that has been deregistered can no longer report, and fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_FALSE(report_event(*source, EVENTLOG_ERROR_TYPE, 0, 1, {}));
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);

    auto entries = read_event_log();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    const EventLogEntry& e = (*entries)[0];
    EXPECT_EQ(e.record_number, 1u);
    EXPECT_EQ(e.source, "StatusAgent");
    EXPECT_EQ(e.event_type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(e.category, 3);
    EXPECT_EQ(e.event_id, 0xC0000001u);
    EXPECT_EQ(e.process_id, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(e.strings, std::vector<std::string>(std::begin(strings), std::end(strings)));
    // The entry's time_written only needs to lie within an hour of the current clock.
    EXPECT_LE(std::abs(e.time_written - static_cast<std::int64_t>(std::time(nullptr))), 3600);
    EXPECT_EQ((*entries)[1].record_number, 2u);
    EXPECT_TRUE((*entries)[1].strings.empty());

    // People read the file: one line per entry, the type in words.
    auto file = event_log_file();
    ASSERT_TRUE(file);
    std::ifstream in(*file);
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    EXPECT_EQ(header[0], '#');
    // The event id is written as an unsigned decimal: 0xC0000001 becomes 3221225473.
    EXPECT_NE(first.find("\tError\tStatusAgent\t3\t3221225473\t"), std::string::npos) << first;
}

// Writing a line that was cut short, with no newline after it, must neither swallow the next entry
// nor use up a record number.
TEST_F(EventLogTest, ACutShortLineIsSkippedAndTheNextEntryStartsAfresh) {
    auto source = register_event_source(nullptr, "StatusAgent");
    ASSERT_TRUE(source);
    const std::string one[] = {"one"};
    ASSERT_TRUE(report_event(*source, EVENTLOG_INFORMATION_TYPE, 0, 1, one));
    {
        // A writer that died halfway through its line.
        std::ofstream torn(*event_log_file(), std::ios::app);
        torn << "2024-01-01T00:00:00Z\tError\tStatusAg";
    }
    const std::string two[] = {"two"};
    ASSERT_TRUE(report_event(*source, EVENTLOG_INFORMATION_TYPE, 0, 2, two));
    auto entries = read_event_log();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0].strings, std::vector<std::string>{"one"});
    EXPECT_EQ((*entries)[1].strings, std::vector<std::string>{"two"});
    // The torn line does not count, so the second real entry is still record 2.
    EXPECT_EQ((*entries)[1].record_number, 2u);
    (void)deregister_event_source(*source);
}

TEST_F(EventLogTest, SourcesAndTypesAreChecked) {
    EXPECT_FALSE(register_event_source(nullptr, ""));
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    // A remote computer name is refused with RPC_S_SERVER_UNAVAILABLE, while "." is accepted as
    // the local computer.
    EXPECT_FALSE(register_event_source("\\\\ELSEWHERE", "StatusAgent"));
    EXPECT_EQ(last_error(), RPC_S_SERVER_UNAVAILABLE);
    auto source = register_event_source(".", "StatusAgent");
    ASSERT_TRUE(source);
    // report_event refuses type 3 with ERROR_INVALID_PARAMETER, although decode_entry below
    // accepts the numeric type 7.
    EXPECT_FALSE(report_event(*source, 3, 0, 1, {}));
    EXPECT_EQ(last_error(), ERROR_INVALID_PARAMETER);
    (void)deregister_event_source(*source);
}

TEST(EventLogLineTest, RefusesLinesThatAreNotEntries) {
    const char* lines[] = {
        "",
        "2024-01-01T00:00:00Z\tError\tSource\t0\t1",                // a field short
        "2024-01-01 00:00:00\tError\tSource\t0\t1\t2",              // time in another form
        "2024-01-01T00:00:00Z\tError\t\t0\t1\t2",                   // no source
        "2024-01-01T00:00:00Z\tError\tSource\t70000\t1\t2",         // category beyond 16 bits
        "2024-01-01T00:00:00Z\tError\tSource\t0\t4294967296\t2",    // id beyond 32 bits
        "2024-01-01T00:00:00Z\tError\tSource\t0\t1\t2\tbad\\escape",  // unknown escape
        "2024-01-01T00:00:00Z\tError\tSource\t0\t1\t2\tends\\",     // escape cut off
    };
    for (const char* line : lines) EXPECT_FALSE(event_log_detail::decode_entry(line)) << line;
    // The event type may be given as a number instead of a word. A trailing tab after the last
    // field decodes as one empty string.
    auto ok = event_log_detail::decode_entry("2024-01-01T00:00:00Z\t7\tSource\t0\t1\t2\t");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->event_type, 7);
    // The fixed timestamp must decode to exactly these Unix seconds, so the Z suffix is read as
    // UTC.
    EXPECT_EQ(ok->time_written, 1704067200);
    EXPECT_EQ(ok->strings, std::vector<std::string>{""});
}

// RegisterServiceProcess must not be found in KERNEL32.DLL until the machine facts set below are
// in place. Once it is found, registering and unregistering the calling process changes what
// registered_as_service_process reports.
TEST(RegisterServiceProcessTest, Kernel32HasItOnlyOnWindows95Family) {
    twtest::TempMachineRoot root;
    auto kernel32 = load_library("KERNEL32.DLL");
    ASSERT_TRUE(kernel32) << kernel32.error().describe();
    // Looking up "kernel32", in lower case and without the extension, finds the same module as the
    // load. With no name, the lookup gives a different module.
    EXPECT_EQ(*get_module_handle("kernel32"), *kernel32);
    EXPECT_NE(*kernel32, *get_module_handle());

    auto on_nt = get_proc_address(*kernel32, "RegisterServiceProcess");
    ASSERT_FALSE(on_nt);
    EXPECT_EQ(last_error(), ERROR_PROC_NOT_FOUND);

    ASSERT_TRUE(set_machine_fact("PlatformId", "1"));
    ASSERT_TRUE(set_machine_fact("MajorVersion", "4"));
    ASSERT_TRUE(set_machine_fact("MinorVersion", "10"));
    using RegisterServiceProcessFn = std::uint32_t(std::uint32_t, std::uint32_t);
    auto on_98 = get_proc_as<RegisterServiceProcessFn>(*kernel32, "RegisterServiceProcess");
    ASSERT_TRUE(on_98) << on_98.error().describe();
    EXPECT_FALSE(registered_as_service_process());
    // A process id of 0 means the calling process, and the call returns 1 on success.
    EXPECT_EQ((*on_98)(0, RSP_SIMPLE_SERVICE), 1u);
    EXPECT_TRUE(registered_as_service_process());
    // Unregistering some other pid returns 0 and leaves this process still registered.
    EXPECT_EQ((*on_98)(static_cast<std::uint32_t>(::getpid()) + 1, RSP_UNREGISTER_SERVICE), 0u);
    EXPECT_TRUE(registered_as_service_process());
    EXPECT_EQ((*on_98)(0, RSP_UNREGISTER_SERVICE), 1u);
    EXPECT_FALSE(registered_as_service_process());

    // Export names are matched with case taken into account, so the lower-case spelling is not
    // found.
    EXPECT_FALSE(get_proc_address(*kernel32, "registerserviceprocess"));
    EXPECT_TRUE(free_library(*kernel32));
    // After free_library, a lookup through the old handle still finds the export.
    EXPECT_TRUE(get_proc_address(*kernel32, "RegisterServiceProcess"));
}

}  // namespace
