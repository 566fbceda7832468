// Herald2's shell as a person and the service manager meet it: the built-in
// installer and its message boxes, the service's states and stop, the
// process mode and its quit, the start outside the manager.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "agent/settings.h"
#include "platform/automation/automation.h"
#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"
#include "platform/system/event_log.h"
#include "platform/system/registry.h"
#include "platform/system/service_control.h"
#include "platform/window/message_queue.h"
#include "tests/agent/agent_computers.h"

namespace {

using twtest::Computer;

// The agent's own key under the local machine root. agent_value reads ProcessID and MainThreadID
// here to see what a running agent wrote and what it removed.
constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";
// The display name the install must register, and the name the installer and remover quote in
// their message-box texts.
constexpr const char* kDisplay = "Kavro Printer Status Agent";

// Reads one value of the agent key on the computer, a string as it stands or a DWORD as decimal
// text. It returns nullopt when the key or the value is absent, so tests can tell a removed value
// from an empty one.
std::optional<std::string> agent_value(const Computer& c, const char* name) {
    return c.in([&]() -> std::optional<std::string> {
        auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
        if (!key) return std::nullopt;
        // A string is tried first; only when that query gives nothing is the value read as a
        // DWORD.
        if (auto s = key->query_string(name)) return *s;
        if (auto d = key->query_dword(name)) return std::to_string(*d);
        return std::nullopt;
    });
}

// Waits for the next message box with this caption on the computer, reads its
// text and presses OK.
std::string answer_message_box(const Computer& c, const char* caption) {
    return c.in([&]() -> std::string {
        platform::automation::set_timeout_ms(1000);
        // Polls up to 2000 times with a 10 ms sleep, about 20 seconds plus the automation calls,
        // because the box appears only once the started process has reached it.
        for (int tries = 0; tries < 2000; ++tries) {
            for (const auto& w : platform::automation::list_windows()) {
                // Only a visible top-level window of the standard dialog class whose title is the
                // caption counts. A box still missing its text or its OK control is skipped and
                // tried again on the next pass.
                if (w.depth != 0 || w.class_name != "#32770" || w.text != caption || !w.visible()) continue;
                auto text_control = platform::automation::find_control(w.hwnd, 0xFFFF);
                auto ok = platform::automation::find_control(w.hwnd, 1);
                if (!text_control || !ok) continue;
                auto text = platform::automation::get_text(*text_control);
                if (!text) continue;
                // The last box's program ends with the click, before it can
                // answer that the click was done: the click is not checked.
                (void)platform::automation::click(*ok);
                return *text;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // When the tries run out, the returned text names the missing caption, so the caller's
        // EXPECT_EQ fails with a readable value instead of hanging.
        return "<no message box \"" + std::string(caption) + "\">";
    });
}

// The parts of the service status that the tests check. All stay 0 when the manager or the service
// cannot be opened, so a missing service reads as state 0.
struct ServiceState {
    std::uint32_t state = 0;
    std::uint32_t controls = 0;
    std::uint32_t check_point = 0;
    std::uint32_t pid = 0;
};

// Opens the manager and the StatusAgent service on the computer, copies the current state,
// accepted controls, check point and process id, and closes both handles before returning.
ServiceState query(const Computer& c) {
    return c.in([] {
        ServiceState s;
        auto manager = platform::open_sc_manager(nullptr, nullptr, platform::SC_MANAGER_ALL_ACCESS);
        if (!manager) return s;
        if (auto service = platform::open_service(*manager, "StatusAgent", platform::SERVICE_ALL_ACCESS)) {
            if (auto st = platform::query_service_status_ex(*service)) {
                s = {st->status.current_state, st->status.controls_accepted, st->status.check_point, st->process_id};
            }
            (void)platform::close_service_handle(*service);
        }
        (void)platform::close_service_handle(*manager);
        return s;
    });
}

// "Herald2 install", its message box answered; false unless it succeeded.
bool install(const Computer& pc) {
    // The message box is answered before the wait, because the installer does not end until its
    // box is closed.
    auto installer = pc.start(twtest::herald2(), {"install"});
    answer_message_box(pc, "install");
    return installer.wait() == 0;
}

TEST(Herald2ShellTest, InstallingTwiceReportsTheServiceThatExists) {
    Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
    auto first = pc.start(twtest::herald2(), {"install"});
    // The first install succeeds, and its box reports the display name as installed.
    EXPECT_EQ(answer_message_box(pc, "install"), std::string(kDisplay) + " installed.\n");
    EXPECT_EQ(first.wait(), 0);
    // Reads back the configuration the installer registered: its own process, a start on demand,
    // normal error control and the display name.
    auto config = pc.in([] {
        auto manager = platform::open_sc_manager(nullptr, nullptr, platform::SC_MANAGER_ALL_ACCESS);
        auto service = platform::open_service(*manager, "StatusAgent", platform::SERVICE_ALL_ACCESS);
        auto c = platform::query_service_config(*service);
        (void)platform::close_service_handle(*service);
        (void)platform::close_service_handle(*manager);
        return *c;
    });
    EXPECT_EQ(config.service_type, platform::SERVICE_WIN32_OWN_PROCESS);
    EXPECT_EQ(config.start_type, platform::SERVICE_DEMAND_START);
    EXPECT_EQ(config.error_control, platform::SERVICE_ERROR_NORMAL);
    EXPECT_EQ(config.display_name, kDisplay);
    // Only part of the binary path is checked; the whole path is printed when the check fails.
    EXPECT_NE(config.binary_path_name.find("Herald2"), std::string::npos) << config.binary_path_name;

    // A second install on the same computer fails. Its box carries the manager's error text and
    // code, and the installer exits with 1.
    auto second = pc.start(twtest::herald2(), {"install"});
    EXPECT_EQ(answer_message_box(pc, "install"),
              "CreateService failed - The specified service already exists. (0x431)\n");
    EXPECT_EQ(second.wait(), 1);
}

TEST(Herald2ShellTest, TheServiceReportsItsStatesAndStopsOnTheStopControl) {
    Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
    // The service is started through twsc, so the manager drives the start before the states are
    // queried.
    ASSERT_TRUE(install(pc));
    ASSERT_EQ(pc.run(twtest::twsc(), {"start", "StatusAgent"}).first, 0);
    // Queried as soon as the start returns: the service must already be running, accept only the
    // stop control and have no pending check point.
    ServiceState s = query(pc);
    EXPECT_EQ(s.state, platform::SERVICE_RUNNING);
    EXPECT_EQ(s.controls, platform::SERVICE_ACCEPT_STOP);
    EXPECT_EQ(s.check_point, 0u);
    // The service reports running before the agent is built and writes its id.
    for (int tries = 0; tries < 2000 && !agent_value(pc, "ProcessID"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The id the agent wrote must equal the process id the manager reports for the service.
    EXPECT_EQ(agent_value(pc, "ProcessID"), std::to_string(s.pid)) << "the running agent names its process";

    // Stopping must end in STOPPED and take away the ProcessID value, so a stopped agent leaves no
    // stale id.
    auto stopped = pc.run(twtest::twsc(), {"stop", "StatusAgent"});
    EXPECT_EQ(stopped.first, 0) << stopped.second;
    EXPECT_EQ(query(pc).state, platform::SERVICE_STOPPED);
    EXPECT_FALSE(agent_value(pc, "ProcessID")) << "a stopped agent removes its process id";
}

TEST(Herald2ShellTest, RemovingARunningServiceStopsItFirst) {
    Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
    ASSERT_TRUE(install(pc));
    ASSERT_EQ(pc.run(twtest::twsc(), {"start", "StatusAgent"}).first, 0);

    // Removing a running service shows three boxes in order, each answered before the next
    // appears: stopping, stopped, removed. Only the first text has no trailing newline.
    auto remove = pc.start(twtest::herald2(), {"remove"});
    EXPECT_EQ(answer_message_box(pc, "remove"), std::string("Stopping ") + kDisplay + ".");
    EXPECT_EQ(answer_message_box(pc, "remove"), std::string("\n") + kDisplay + " stopped.\n");
    EXPECT_EQ(answer_message_box(pc, "remove"), std::string(kDisplay) + " removed.\n");
    EXPECT_EQ(remove.wait(), 0);
    EXPECT_FALSE(agent_value(pc, "ProcessID"));
    // The removal is also checked in the registry: the service's key under Services must no longer
    // open.
    EXPECT_FALSE(pc.in([] {
        return platform::RegKey::open(platform::RootKey::LocalMachine,
                                      "SYSTEM\\CurrentControlSet\\Services\\StatusAgent")
            .ok();
    }));

    // A second remove finds no service, fails at OpenService and exits with 1.
    auto again = pc.start(twtest::herald2(), {"remove"});
    EXPECT_EQ(answer_message_box(pc, "remove"),
              "OpenService failed - The specified service does not exist as an installed service. (0x424)\n");
    EXPECT_EQ(again.wait(), 1);
}

TEST(Herald2ShellTest, AStartOutsideTheManagerLogsItsEvent) {
    Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
    // Run with no arguments and not by the manager, the program cannot reach the service
    // dispatcher. It exits with 1 and writes one error event with two strings.
    auto [code, output] = pc.run(twtest::herald2());
    EXPECT_EQ(code, 1) << output;
    auto entries = pc.in([] { return platform::read_event_log(); });
    ASSERT_TRUE(entries);
    // Exactly one entry is expected on this new computer, the one this run wrote.
    ASSERT_EQ(entries->size(), 1u);
    const auto& e = entries->front();
    EXPECT_EQ(e.source, "StatusAgent");
    EXPECT_EQ(e.event_type, platform::EVENTLOG_ERROR_TYPE);
    ASSERT_EQ(e.strings.size(), 2u);
    EXPECT_EQ(e.strings[0], "StatusAgent error: 1063");
    EXPECT_EQ(e.strings[1], "StartServiceCtrlDispatcher failed.");
}

TEST(Herald2ShellTest, PtpEndsAtOnceWhereTheServiceKeyExists) {
    Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
    // The service key named here is created first. While it exists, -PtP must exit with 0 at once
    // and write neither a thread id nor a process id.
    pc.in([] {
        return platform::RegKey::create(platform::RootKey::LocalMachine,
                                        "SYSTEM\\CurrentControlSet\\Services\\KAVROStatusAgent2")
            .ok();
    });
    EXPECT_EQ(pc.run(twtest::herald2(), {"-PtP"}).first, 0);
    EXPECT_FALSE(agent_value(pc, "MainThreadID")) << "nothing is written";
    EXPECT_FALSE(agent_value(pc, "ProcessID"));
}

// Process mode, on the NT family by "-PtP" and always on Windows 95/98: it
// ends on a WM_QUIT that another process posts to the thread it named.
TEST(Herald2ShellTest, ProcessModeEndsOnWmQuitFromAnotherProcess) {
    // Each mode runs on a new computer: the NT family with -PtP, then Windows 95 with no argument.
    for (bool windows_95 : {false, true}) {
        Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
        if (windows_95) pc.set_windows_95();
        // The named event is created before the agent starts, so the test holds a handle and can
        // later see whether the agent set it. It is auto-reset and starts unset.
        platform::UniqueHandle quit_event(
            pc.in([] { return platform::create_event("Herald2QuitEvent_9x", platform::EventReset::Auto, false); }));
        auto agent = pc.start(twtest::herald2(), windows_95 ? std::vector<std::string>{} : std::vector<std::string>{"-PtP"});
        std::optional<std::string> thread;
        // Waits until both values exist: MainThreadID is re-read on each pass while ProcessID is
        // only checked, for up to 2000 tries of 10 ms.
        for (int tries = 0; tries < 2000 && !(thread && agent_value(pc, "ProcessID")); ++tries) {
            thread = agent_value(pc, "MainThreadID");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(thread) << "windows 95: " << windows_95;
        // The thread id is written as eight hex digits, which stoul with base 16 reads back; for
        // example "000004D2" gives 1234.
        ASSERT_EQ(thread->size(), 8u) << *thread;
        EXPECT_EQ(agent_value(pc, "ProcessID"), std::to_string(agent.pid()));
        const auto tid = static_cast<std::uint32_t>(std::stoul(*thread, nullptr, 16));
        // The quit is posted from outside the agent's process, to the thread the agent named in
        // the registry.
        EXPECT_TRUE(pc.in([&] { return platform::post_thread_message(tid, platform::WM_QUIT, 0, 0); }));
        EXPECT_EQ(agent.wait(), 0);
        // After the quit, MainThreadID remains but is empty while ProcessID is removed;
        // agent_value tells these apart as "" and nullopt.
        EXPECT_EQ(agent_value(pc, "MainThreadID"), "");
        EXPECT_FALSE(agent_value(pc, "ProcessID"));
        // A zero-length wait returns WAIT_OBJECT_0 only if the agent set the event on its way out.
        EXPECT_EQ(platform::wait_for_single_object(quit_event.get(), 0), platform::WAIT_OBJECT_0)
            << "the quit event was set";
    }
}

TEST(Herald2ShellTest, SettingsTakeTheirDefaultsByWhetherTheEnvKeyExists) {
    Computer pc("PC1", 2, {2}, twtest::fresh_port_offset());
    // Without the Env key the defaults are a 484-byte UDP length, a 400-byte mailslot length, no
    // TWAPI path and a 7500 ms acknowledgement time-out.
    auto without_key = pc.in([] { return agent::read_agent_settings(); });
    EXPECT_EQ(without_key.udp.max_len, 484u);
    EXPECT_EQ(without_key.mailslot.max_len, 400u);
    EXPECT_EQ(without_key.twapi_path, "") << "no TWAPI2 without the key";
    EXPECT_EQ(without_key.mailslot.ack_timeout_ms, 7500u);

    // Writing any value creates the Env key, and the key's presence alone switches the UDP length
    // to 400 and names TWAPI2.DLL. The value is spelled exactly as the agent reads it.
    pc.set_dword("Software\\KAVRO\\TWPrinter\\Herald2\\Env", "MSReadDataTimeut", 5000);
    auto with_key = pc.in([] { return agent::read_agent_settings(); });
    EXPECT_EQ(with_key.udp.max_len, 400u);
    EXPECT_EQ(with_key.twapi_path, "TWAPI2.DLL");
    EXPECT_EQ(with_key.mailslot.read_data_timeout_ms, 5000u) << "the value is read by the name as written";
    EXPECT_TRUE(with_key.fallbacks.empty());

    // 485 is one above the 484 limit, so it is replaced by 400 and the replacement is recorded as
    // one fallback.
    pc.set_dword("Software\\KAVRO\\TWPrinter\\Herald2\\Env", "WSMaxLen", 485);
    auto too_long = pc.in([] { return agent::read_agent_settings(); });
    EXPECT_EQ(too_long.udp.max_len, 400u) << "above 484 falls back to the default";
    EXPECT_EQ(too_long.fallbacks.size(), 1u);

    // On Windows 95 a mailslot read time-out taken from the registry is forced to 0.
    pc.set_windows_95();
    pc.set_dword("Software\\KAVRO\\TWPrinter\\Herald2\\Env", "MSReadTimeout", 2500);
    EXPECT_EQ(pc.in([] { return agent::read_agent_settings(); }).mailslot.read_timeout_ms, 0u)
        << "Windows 95/98 mailslots do not wait in a read";
}

TEST(Herald2ShellTest, AMaximumLengthThatLeavesNoSliceFallsBackToTheDefault) {
    struct Case {
        std::uint32_t max_len;
        std::size_t name_length;
        std::uint32_t used;
    };
    // Each case gives the configured length, the name length and the length used. With a name of
    // 3, 21 is kept but 20 falls back to 400, as does 0. With a name of 15, 17 + 15 + 0x7FFF is
    // kept and one more falls back.
    const Case cases[] = {{400, 3, 400}, {21, 3, 21}, {20, 3, 400}, {0, 3, 400}, {17 + 15 + 0x7FFF, 15, 17 + 15 + 0x7FFF},
                          {17 + 15 + 0x8000, 15, 400}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(agent::usable_max_len(c.max_len, c.name_length, &why), c.used) << c.max_len;
        // A reason is written exactly when the length is replaced. For 400 with a name of 3, why
        // stays empty.
        EXPECT_EQ(why.empty(), c.used == c.max_len) << c.max_len;
    }
}

}  // namespace
