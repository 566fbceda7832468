// The whole road of a request for another computer's printer, with real
// processes on two simulated computers: an application on CLIENT calls
// TWAPI2, whose share provider hands the request through its queues to
// CLIENT's agent; the agent sends it to SERVER's agent, which asks its own
// TWAPI2 and the simulated printer behind it, and the answer comes back the
// same way. Also the share client on its own: the providers it serves, what
// it saves, and what happens when a process on the road dies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common/queue_entries.h"
#include "common/shared_queue.h"
#include "contract/api_binding.h"
#include "contract/channel_info.h"
#include "contract/channel_options.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/modules/library.h"
#include "platform/system/net_faults.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "tests/agent/agent_computers.h"
#include "tests/agent/wire_builders.h"

namespace {

using twtest::Computer;

constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";
constexpr const char* kAgentEnvKey = "Software\\KAVRO\\TWPrinter\\Herald2\\Env";
constexpr const char* kShareEnvKey = "Software\\KAVRO\\TWPrinter\\TWProvider\\SHARE2\\Env";
constexpr const char* kShared = "\\\\SERVER\\KESTREL";

platform::LRESULT listener_procedure(platform::HWND hwnd, platform::UINT message, platform::WPARAM w, platform::LPARAM l) {
    return platform::def_window_proc(hwnd, message, w, l);
}

// The status asked with a window to be told (option 4): the first call
// returns at once with nothing, WM_TWAPI_STATUS follows with the channel,
// and the next call hands over the reply. Prints "told" and the reply's
// first four bytes.
int status_by_window(const contract::ApiBinding& api, const char* name) {
    platform::WNDCLASS wc;
    wc.lpfnWndProc = listener_procedure;
    wc.lpszClassName = "StatusListener";
    platform::register_class(wc);
    platform::HWND window = platform::create_window_ex(0, "StatusListener", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    const int handle = api.TWOpenChannel(0, name, 4);
    const int window_value = static_cast<int>(window);
    if (handle <= 0) {
        std::printf("open %d\n", handle);
        return 5;
    }
    if (const int r = api.TWSetOption(handle, contract::kOptionStatusWindow, &window_value); r != 0) {
        std::printf("option %d (window %d)\n", r, window_value);
        return 5;
    }
    std::vector<unsigned char> reply(2048);
    int n = static_cast<int>(reply.size());
    if (api.TWGetStatus(handle, reply.data(), &n) != 0 || n != 0) return 6;
    platform::MSG msg;
    for (;;) {
        if (platform::msg_wait_for_multiple_objects({}, 30000, platform::QS_ALLINPUT) == platform::WAIT_TIMEOUT) {
            return 7;
        }
        if (!platform::peek_message(&msg, 0, 0, 0, platform::PM_REMOVE)) continue;
        if (msg.message == contract::WM_TWAPI_STATUS && msg.hwnd == window &&
            msg.lParam == static_cast<platform::LPARAM>(handle)) {
            break;
        }
        platform::dispatch_message(&msg);
    }
    n = static_cast<int>(reply.size());
    const int r = api.TWGetStatus(handle, reply.data(), &n);
    std::printf("told\n%s\n", r >= 4 ? std::string(reply.begin(), reply.begin() + 4).c_str() : "nothing");
    std::fflush(stdout);
    api.TWCloseChannel(handle);
    api.TWRelease();
    return 0;
}

// An application on the client computer: attaches through TWAPI2, prints
// "ready <TWPID>", then asks the status of args[1] (port name) args[2] times,
// pausing args[3] ms between, printing "ok" or "fail <code>" for each.
int application(const std::vector<std::string>& args) {
    auto module = platform::load_library(std::string(TWAPI2_FOLDER) + "/TWAPI2.so");
    if (!module) return 3;
    auto bound = contract::bind_api(*module);
    if (!bound) return 3;
    const contract::ApiBinding& api = *bound;
    if (api.TWInitialize() != 0) return 4;
    std::printf("ready %d\n", static_cast<int>(platform::current_thread_id()));
    std::fflush(stdout);
    const char* name = args.at(0).c_str();
    if (args.at(1) == "window") return status_by_window(api, name);
    const int count = std::stoi(args.at(1));
    const int pause = std::stoi(args.at(2));
    for (int i = 0; i < count; ++i) {
        if (i > 0) platform::sleep_ms(static_cast<std::uint32_t>(pause));
        int r = api.TWOpenChannel(0, name, 4);  // the simulator's status channel
        if (r > 0) {
            const int handle = r;
            std::vector<unsigned char> reply(2048);
            int n = static_cast<int>(reply.size());
            r = api.TWGetStatus(handle, reply.data(), &n);
            if (r >= 0 && std::memcmp(reply.data(), "@BDC", 4) != 0) r = -1000;
            api.TWCloseChannel(handle);
        }
        if (r >= 0) {
            std::printf("ok\n");
        } else {
            std::printf("fail %d\n", r);
        }
        std::fflush(stdout);
    }
    api.TWRelease();
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
twtest::ChildRole application_role("application", application);

std::string saved_twpids(const Computer& pc) {
    return pc.in([] {
        auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
        auto value = key ? key->query_string("TWPID") : platform::Result<std::string>(platform::Error{});
        return value ? *value : std::string("<none>");
    });
}

// Polls `condition` for up to 30 s.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 3000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A print server sharing a simulated printer as KESTREL and a client whose
// TWAPI2 reaches \\SERVER\share through its share provider.
class SharedRoadTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1); }
    void TearDown() override {
        for (auto& [pc, agent] : {std::pair{&client_, &client_agent_}, std::pair{&server_, &server_agent_}}) {
            if (*agent) {
                pc->stop_agent(**agent);
                agent->reset();
            }
        }
        std::ifstream pid_file(server_.root() / "objects" / "printers" / "office kestrel.pid");
        long pid = 0;
        if (pid_file >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    void make_server() {
        auto added = server_.run(TWSPOOL_PATH, {"add-sim", "Office Kestrel", "--share", "KESTREL"});
        ASSERT_EQ(added.first, 0) << added.second;
        server_.set_dword(kAgentKey, "AllowMonitoring", 1);
        server_.trace_agent();  // makes the Env key: TWAPI2.DLL executes requests
        server_agent_.emplace(server_.start_agent());
    }

    void make_client() {
        auto routed = client_.run(TWSPOOL_PATH, {"route-shares"});
        ASSERT_EQ(routed.first, 0) << routed.second;
        client_.trace_agent();
        client_agent_.emplace(client_.start_agent());
    }

    void start_both() {
        make_server();
        make_client();
    }

    std::pair<int, std::string> twclient(const std::vector<std::string>& args) const {
        return client_.run(TWCLIENT_PATH, args);
    }

    twtest::ChildProcess application(int count, int pause_ms) const {
        return client_.in([&] {
            return twtest::spawn_child("application", {kShared, std::to_string(count), std::to_string(pause_ms)});
        });
    }

    unsigned offset_ = twtest::fresh_port_offset();
    Computer server_{"SERVER", 2, {2, 3}, offset_};
    Computer client_{"CLIENT", 3, {2, 3}, offset_};
    std::optional<twtest::ChildProcess> server_agent_;
    std::optional<twtest::ChildProcess> client_agent_;
};

TEST_F(SharedRoadTest, DeviceIdChannelsStatusAndCommandsComeFromTheOtherComputer) {
    start_both();
    auto id = twclient({"--port", "deviceid", kShared});
    EXPECT_EQ(id.first, 0) << id.second;
    EXPECT_NE(id.second.find("MDL:Kestrel"), std::string::npos) << id.second;

    // Every channel of a shared printer comes marked 0xC0 in its mode's high byte.
    auto channels = twclient({"--port", "channels", kShared});
    EXPECT_EQ(channels.first, 0) << channels.second;
    EXPECT_NE(channels.second.find("0x00000004   0xC004"), std::string::npos) << channels.second;
    EXPECT_EQ(channels.second.find("   0x00"), std::string::npos) << "an unmarked channel\n" << channels.second;

    auto status = twclient({"--raw", "--port", "status", kShared});
    EXPECT_EQ(status.first, 0) << status.second;
    EXPECT_EQ(status.second.rfind("@BDC", 0), 0u) << status.second;

    auto answer = twclient({"--port", "command", kShared, "ii", "01"});
    EXPECT_EQ(answer.first, 0) << answer.second;
    EXPECT_FALSE(answer.second.empty());

    // A printer of this computer whose port is the shared printer's path.
    auto added = client_.run(TWSPOOL_PATH, {"add", "Office", "--port", kShared, "--driver", "KAVRO Kestrel 800"});
    ASSERT_EQ(added.first, 0) << added.second;
    auto by_printer = twclient({"--raw", "status", "Office"});
    EXPECT_EQ(by_printer.first, 0) << by_printer.second;
    EXPECT_EQ(by_printer.second.rfind("@BDC", 0), 0u) << by_printer.second;
}

TEST_F(SharedRoadTest, AWindowIsToldWhenTheSharedPrintersStatusArrives) {
    start_both();
    auto app = client_.in([&] { return twtest::spawn_child("application", {kShared, "window"}); });
    ASSERT_EQ(app.read_line(30000).rfind("ready ", 0), 0u);
    EXPECT_EQ(app.read_line(30000), "told");
    EXPECT_EQ(app.read_line(30000), "@BDC");
    EXPECT_EQ(app.wait(30000), 0);
}

// A network that loses one datagram in ten: every request ends, answered
// or failed with the code of a request that was not delivered or not
// answered, and the failures stay a minority.
TEST_F(SharedRoadTest, OnALossyNetworkEveryRequestIsAnsweredOrFailsWithItsCode) {
    for (const Computer* pc : {&server_, &client_}) {
        pc->in([] {
            platform::NetFaultPlan plan;
            plan.seed = 20261213;
            plan.drop_percent = 10;
            return platform::set_net_fault_plan(plan).ok();
        });
        // Resends come sooner than the default 7.5 s, so the test stays short.
        pc->trace_agent();
        pc->set_dword(kAgentEnvKey, "WSAckTimeout", 300);
        pc->set_dword(kAgentEnvKey, "MSAckTimeout", 300);
    }
    client_.set_dword(kShareEnvKey, "SendRcvTimeOut", 3000);
    start_both();
    auto app = application(40, 0);
    ASSERT_EQ(app.read_line(30000).rfind("ready ", 0), 0u);
    int ok = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string line = app.read_line(30000);
        if (line == "ok") {
            ++ok;
        } else {
            EXPECT_TRUE(line == "fail -5" || line == "fail -1") << "request " << i << ": " << line;
        }
    }
    EXPECT_EQ(app.read_line(30000), "done");
    EXPECT_GT(ok, 20);
}

// Both computers' agent ports for UDP are taken by another program, so the
// agents talk by mailslot alone.
TEST_F(SharedRoadTest, WithoutUdpTheRoadRunsOverMailslots) {
    std::vector<int> held;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(2051 + offset_));
        ::inet_pton(AF_INET, address, &a.sin_addr);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << address;
        held.push_back(fd);
    }
    start_both();
    auto status = twclient({"--raw", "--port", "status", kShared});
    EXPECT_EQ(status.first, 0) << status.second;
    EXPECT_EQ(status.second.rfind("@BDC", 0), 0u) << status.second;
    auto id = twclient({"--port", "deviceid", kShared});
    EXPECT_NE(id.second.find("MDL:Kestrel"), std::string::npos) << id.second;
    client_.stop_agent(*client_agent_);
    client_agent_.reset();
    const std::string trace = client_.agent_trace();
    EXPECT_NE(trace.find("\\MsOut\\"), std::string::npos);
    EXPECT_EQ(trace.find("\\IpOut\\"), std::string::npos) << "no datagram went by UDP";
    for (int fd : held) ::close(fd);
}

TEST_F(SharedRoadTest, TheClientConnectionLivesWhileAProviderIsAttached) {
    start_both();
    auto status = twclient({"--raw", "--port", "status", kShared});
    EXPECT_EQ(status.first, 0) << status.second;
    client_.stop_agent(*client_agent_);
    client_agent_.reset();
    const std::string trace = client_.agent_trace();
    const auto made = trace.find("ShareClient: client connection made.");
    const auto request = trace.find("\\ReqIn\\");
    const auto ended = trace.find("ShareClient: client connection ended.");
    ASSERT_NE(made, std::string::npos) << trace;
    ASSERT_NE(ended, std::string::npos) << "twclient detached: the last provider";
    EXPECT_LT(made, request);
    EXPECT_LT(request, ended);
    EXPECT_EQ(trace.find("ShareClient: client connection made.", made + 1), std::string::npos);
    EXPECT_EQ(saved_twpids(client_), "");
}

TEST_F(SharedRoadTest, AHundredApplicationsEachGetTheirStatus) {
    start_both();
    std::vector<twtest::ChildProcess> apps;
    for (int i = 0; i < 100; ++i) apps.push_back(application(1, 0));
    int ok = 0;
    for (auto& app : apps) {
        ASSERT_EQ(app.read_line(60000).rfind("ready ", 0), 0u);
    }
    for (auto& app : apps) {
        const std::string line = app.read_line(60000);
        EXPECT_EQ(line, "ok");
        ok += line == "ok";
        EXPECT_EQ(app.wait(60000), 0);
    }
    EXPECT_EQ(ok, 100);
}

// The test plays providers whose queues it holds itself.
struct FakeProvider {
    explicit FakeProvider(std::int32_t id) : twpid(id) {
        request.open(common::QueueKind::Request, twpid);
        reply.open(common::QueueKind::Reply, twpid);
    }
    std::int32_t twpid;
    common::SharedQueue request;
    common::SharedQueue reply;
};

void announce(const Computer& pc, const char* writer, std::int32_t twpid) {
    pc.in([&] {
        common::SharedQueue global;
        global.open(common::QueueKind::GlobalRequest, 0);
        auto slot = common::encode_global_request({writer, twpid});
        return global.write(slot.data(), static_cast<std::uint32_t>(slot.size()));
    });
}

TEST_F(SharedRoadTest, SavedProvidersComeBackUnlessGoneAndOnlyProvidersAnnounce) {
    std::unique_ptr<FakeProvider> a, b;
    client_.in([&] {
        a = std::make_unique<FakeProvider>(300);
        b = std::make_unique<FakeProvider>(2576);
        auto key = platform::RegKey::create(platform::RootKey::LocalMachine, kAgentKey);
        return key->key.set_string("TWPID", "0000012c,00000a10,00000bad,").ok();
    });
    make_client();
    EXPECT_TRUE(eventually([&] { return saved_twpids(client_) == "0000012c,00000a10,"; }))
        << saved_twpids(client_) << ": 0xbad has no queues, so it is gone";

    // Restored providers are served: an entry no computer could have is
    // acknowledged as not delivered at once.
    common::RequestEntry bad{common::kProviderWriter, 0x55, 300, common::kCmdStatus, "NO SUCH\\NAME", {1, 2, 3}};
    auto slot = *common::encode_request(bad);
    client_.in([&] { return a->request.write(slot.data(), static_cast<std::uint32_t>(slot.size())); });
    ASSERT_EQ(client_.in([&] { return platform::wait_for_single_object(a->reply.event(), 20000); }),
              platform::WAIT_OBJECT_0);
    common::EntrySlot ack{};
    std::uint32_t length = 0;
    ASSERT_EQ(client_.in([&] { return a->reply.read_all(ack.data(), ack.size(), &length); }), 0);
    auto decoded = common::decode_reply_queue_entry(ack);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->writer, common::kAgentWriter);
    EXPECT_EQ(decoded->kind, common::kAcknowledgement);
    EXPECT_EQ(decoded->pid, 0x55u);
    EXPECT_EQ(decoded->send_flag, 0u);

    // An announcement from a writer that is not a provider registers nothing;
    // the provider's announcement after it does.
    std::unique_ptr<FakeProvider> c, d;
    client_.in([&] {
        c = std::make_unique<FakeProvider>(0x777);
        d = std::make_unique<FakeProvider>(0x778);
        return 0;
    });
    announce(client_, "SOMEONE", 0x777);
    announce(client_, common::kProviderWriter, 0x778);
    EXPECT_TRUE(eventually([&] { return saved_twpids(client_) == "0000012c,00000a10,00000778,"; }))
        << saved_twpids(client_);

    // A provider whose process ended without detaching is dropped.
    client_.in([&] {
        b.reset();
        return 0;
    });
    EXPECT_TRUE(eventually([&] { return saved_twpids(client_) == "0000012c,00000778,"; }))
        << saved_twpids(client_);
    client_.in([&] {
        a.reset();
        c.reset();
        d.reset();
        return 0;
    });
}

// A reply whose request the client agent no longer tracks (it expired, or
// was never its own) is dropped: nothing is written to any provider.
TEST_F(SharedRoadTest, AReplyNobodyAskedForIsDropped) {
    start_both();
    std::unique_ptr<FakeProvider> listener;
    client_.in([&] {
        listener = std::make_unique<FakeProvider>(0x4242);
        return 0;
    });
    announce(client_, common::kProviderWriter, 0x4242);  // the client connection exists from now on
    ASSERT_TRUE(eventually([&] { return saved_twpids(client_) == "00004242,"; })) << saved_twpids(client_);
    const auto stray = twtest::datagram_bytes(agent::kDatagramToClient, agent::kDataFunction, "CLIENT",
                                              twtest::packet_bytes(0, 0x77777, 0, 1, "SERVER", 20));
    ASSERT_EQ(client_.run(twtest::twnet(), {"raw", "127.0.0.3", twtest::hex(stray)}).first, 0);
    ASSERT_TRUE(eventually([&] { return client_.agent_trace().find("Receive AddNewObj PID=0x77777") != std::string::npos; }));

    // A request made afterwards is answered; only its own replies are written.
    auto status = twclient({"--raw", "--port", "status", kShared});
    EXPECT_EQ(status.first, 0) << status.second;
    client_.stop_agent(*client_agent_);
    client_agent_.reset();
    const std::string trace = client_.agent_trace();
    auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\\RplyOut\\"), count("\\ReqIn\\") - count("CMD=37")) << "one reply per request\n" << trace;
    EXPECT_EQ(trace.find("TWPID=0x4242 PID"), std::string::npos) << "nothing reached the listener";
    common::EntrySlot slot{};
    std::uint32_t length = 0;
    client_.in([&] { return listener->reply.read_all(slot.data(), slot.size(), &length); });
    EXPECT_EQ(common::writer_name(slot), "");
    client_.in([&] {
        listener.reset();
        return 0;
    });
}

// A request mid-way when an agent dies, first the client's, then the
// server's: the application's call fails within its time-out with the code
// of a request never answered, and once the agent is back the application,
// still attached, is served again.
TEST_F(SharedRoadTest, AfterEitherAgentIsKilledAndRestartedAttachedApplicationsWorkAgain) {
    client_.set_dword(kShareEnvKey, "SendRcvTimeOut", 3000);
    start_both();
    auto app = application(1000, 100);
    ASSERT_EQ(app.read_line(30000).rfind("ready ", 0), 0u);
    ASSERT_EQ(app.read_line(30000), "ok");
    struct Case {
        const char* which;
        const Computer* computer;
        std::optional<twtest::ChildProcess>* agent;
    };
    for (const Case& c : {Case{"client", &client_, &client_agent_}, Case{"server", &server_, &server_agent_}}) {
        (*c.agent)->kill();
        c.agent->reset();
        std::string line;
        for (int i = 0; i < 100 && (line = app.read_line(30000)) == "ok"; ++i) {
        }
        EXPECT_EQ(line, "fail -5") << "the " << c.which << "'s agent died";
        c.agent->emplace(c.computer->start_agent());
        bool back = false;
        for (int i = 0; i < 100 && !back; ++i) back = app.read_line(30000) == "ok";
        EXPECT_TRUE(back) << "after the " << c.which << "'s agent restarted";
    }
    app.kill();
}

TEST_F(SharedRoadTest, AnApplicationKilledMidRequestLeavesTheOthersServed) {
    start_both();
    auto doomed = application(400, 0);
    auto other = application(400, 50);
    const std::string doomed_ready = doomed.read_line(30000);
    ASSERT_EQ(doomed_ready.rfind("ready ", 0), 0u);
    ASSERT_EQ(other.read_line(30000).rfind("ready ", 0), 0u);
    ASSERT_EQ(doomed.read_line(30000), "ok");
    doomed.kill();
    int ok = 0;
    for (int i = 0; i < 20; ++i) ok += other.read_line(30000) == "ok";
    EXPECT_EQ(ok, 20);
    // The dead one is dropped from the providers the agent serves.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x,", static_cast<unsigned>(std::stoi(doomed_ready.substr(6))));
    EXPECT_TRUE(eventually([&] { return saved_twpids(client_).find(hex) == std::string::npos; }))
        << saved_twpids(client_) << " still holds " << hex;
    other.kill();
}

}  // namespace
