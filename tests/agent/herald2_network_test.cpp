// Real Herald2 processes on computers of their own (127.0.0.2-4), reached with
// twnet from another computer: name queries, pings, messages of several
// packets on both transports, the computers that have only one transport,
// hostile traffic, and a lossy network.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "agent/wire/transfer_packet.h"
#include "agent/wire/udp_datagram.h"
#include "platform/machine/machine_root.h"
#include "platform/system/mailslot.h"
#include "platform/system/net_faults.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"
#include "tests/agent/agent_computers.h"
#include "tests/agent/wire_builders.h"

namespace {

using twtest::ChildProcess;
using twtest::Computer;
using twtest::hex;
using twtest::datagram_bytes;
using twtest::packet_bytes;

// The key where the agent records its ProcessID and MainThreadID, and where AllowMonitoring is
// set.
constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";

// A running Herald2 in process mode, stopped by a WM_QUIT to its main thread.
class RunningAgent {
public:
    // AllowMonitoring and the trace are written before the child starts, so they are already in
    // the registry when it starts.
    explicit RunningAgent(const Computer& c, bool allow_monitoring = true) : computer_(c) {
        c.set_dword(kAgentKey, "AllowMonitoring", allow_monitoring ? 1 : 0);
        c.trace_agent();
        child_.emplace(c.start(twtest::herald2(), {"-PtP"}));
        // Polls up to 3000 times, 5 ms apart, about 15 seconds. The constructor does not fail when
        // the agent never becomes ready, so each test asserts ready() itself.
        for (int tries = 0; tries < 3000 && !ready(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~RunningAgent() {
        if (!stopped_) stop();
    }
    // The agent counts as ready only when the recorded ProcessID is this child's pid. A ProcessID
    // left by an earlier agent in the same root is therefore not taken for this one.
    bool ready() const {
        return computer_.in([&] {
            auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
            auto pid = key ? key->query_dword("ProcessID") : platform::Result<std::uint32_t>(platform::Error{});
            return pid && static_cast<pid_t>(*pid) == child_->pid();
        });
    }
    // wait(0) returns -1 while the child is still running.
    bool running() { return child_->wait(0) == -1; }
    // Ends the agent the way a person's quit does; its exit code.
    int stop() {
        // stopped_ is set first, so the destructor never posts a second quit.
        stopped_ = true;
        auto thread = computer_.in([] {
            auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey);
            auto id = key ? key->query_string("MainThreadID") : platform::Result<std::string>(platform::Error{});
            // The thread id is parsed as hex, and a missing value gives 0.
            return id ? std::stoul(*id, nullptr, 16) : 0ul;
        });
        computer_.in([&] { return platform::post_thread_message(static_cast<std::uint32_t>(thread), platform::WM_QUIT, 0, 0); });
        return child_->wait(20000);
    }

private:
    const Computer& computer_;
    std::optional<ChildProcess> child_;
    bool stopped_ = false;
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // Each search restarts one character after the last match, so overlapping matches count: "aa"
    // is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits until the agent's trace holds `what` `times` times (it is written
// just after the acknowledgement leaves, so a sender may see it first).
void await_trace(const Computer& c, const std::string& what, int times) {
    // Rereads the whole trace up to 4000 times, 5 ms apart, about 20 seconds. A timeout returns
    // quietly and leaves the failure to the expectations that follow.
    for (int tries = 0; tries < 4000 && count_of(c.agent_trace(), what) < times; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Three computers on one network: two with agents, one where twnet runs.
struct ThreeComputers {
    // offset is declared first, so it is set before the three computers that use it, and all three
    // talk on the same ports.
    unsigned offset = twtest::fresh_port_offset();
    // All three share the network {2, 3, 4}, so each one broadcasts to every other.
    Computer server{"SERVER", 2, {2, 3, 4}, offset};
    Computer other{"OTHER", 3, {2, 3, 4}, offset};
    Computer client{"CLIENT", 4, {2, 3, 4}, offset};
};

TEST(Herald2NetworkTest, ANameQueryIsAnsweredOnlyByTheNamedComputer) {
    ThreeComputers net;
    RunningAgent server(net.server), other(net.other);
    ASSERT_TRUE(server.ready() && other.ready());
    // The query uses a lowercase name and the answer starts with the uppercase name, so the lookup
    // ignores case. rfind(..., 0) == 0 tests that the output starts with the text.
    auto [code, out] = net.client.run(twtest::twnet(), {"query", "server"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.rfind("SERVER 127.0.0.2 ", 0), 0u) << out;
    std::tie(code, out) = net.client.run(twtest::twnet(), {"query", "OTHER"});
    EXPECT_EQ(out.rfind("OTHER 127.0.0.3 ", 0), 0u) << out;
    std::tie(code, out) = net.client.run(twtest::twnet(), {"query", "NOBODY", "--timeout", "300"});
    // These tests read twnet's exit code 6 as no answer within the timeout, here 300.
    EXPECT_EQ(code, 6) << out;  // no answer in time
    EXPECT_EQ(server.stop(), 0);
    EXPECT_EQ(other.stop(), 0);
}

TEST(Herald2NetworkTest, MessagesOfSeveralPacketsTravelOverEachTransport) {
    // Each transport gets fresh computers and a fresh agent, so the trace counts below hold for
    // one transport only.
    for (const char* via : {"mailslot", "udp"}) {
        ThreeComputers net;
        RunningAgent server(net.server);
        ASSERT_TRUE(server.ready());
        auto [code, out] = net.client.run(twtest::twnet(), {"send", "SERVER", "--via", via, "--bytes", "2000", "--count", "3"});
        EXPECT_EQ(code, 0) << via << "\n" << out;
        EXPECT_EQ(count_of(out, "acknowledged in"), 3) << out;
        await_trace(net.server, "Receive AddNewObj", 3);
        EXPECT_EQ(server.stop(), 0);
        const std::string trace = net.server.agent_trace();
        // "CLIENT" makes a 23-byte header. CLIENT has no Env key, so its UDP
        // packets are 484 bytes (five a message: slices of 461) and its
        // mailslot packets 400 (six: slices of 377).
        const bool udp = std::string(via) == "udp";
        // Example: 2000 bytes in slices of 461 need 5 packets, since 4 × 461 = 1844 is short.
        // Three messages make 15. In slices of 377 they need 6, since 5 × 377 = 1885 is short,
        // which makes 18.
        const int packets = udp ? 15 : 18;
        EXPECT_EQ(count_of(trace, "SN=CLIENT"), packets) << via;
        EXPECT_EQ(count_of(trace, "Receive AddNewObj"), 3) << via;
        // Every packet but the last of each message is full length, so 15 − 3 = 12 UDP lines or 18
        // − 3 = 15 mailslot lines are expected.
        EXPECT_EQ(count_of(trace, udp ? "\\IpIn\\ L(503)" : "\\MsIn\\ L(400)"), packets - 3) << via;
    }
}

TEST(Herald2NetworkTest, DataForAnotherComputerIsAnsweredNotHere) {
    ThreeComputers net;
    RunningAgent other(net.other);
    net.client.trace_agent();
    // CLIENT's trace is switched on before the listener starts, and the reply it receives is
    // looked for in that trace below.
    auto listener = net.client.start(twtest::twnet(), {"echo", "--role", "client", "--via", "udp"});
    ASSERT_TRUE(listener.wait_for_line("ready"));
    // A datagram for the server role that names SERVER is sent to OTHER's address, 127.0.0.3.
    const auto misaddressed = datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER",
                                       packet_bytes(0, 7, 0, 1, "CLIENT", 10));
    EXPECT_EQ(net.client.run(twtest::twnet(), {"raw", "127.0.0.3", hex(misaddressed)}).first, 0);
    std::string client_trace;
    // Polls up to 2000 times, 5 ms apart, for the reply line, rereading the trace each time.
    for (int tries = 0; tries < 2000 && client_trace.find("T=1 F=3") == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        client_trace = net.client.agent_trace();
    }
    EXPECT_NE(client_trace.find("T=1 F=3 IP=127.0.0.3 N=SERVER"), std::string::npos) << client_trace;
    EXPECT_EQ(other.stop(), 0);
    const std::string trace = net.other.agent_trace();
    // After OTHER has stopped, its whole trace is read and must hold the ReadFunc result 21 for
    // the misaddressed datagram.
    EXPECT_NE(trace.find("ReadFunc RC=21"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("Receive AddNewObj"), std::string::npos) << "nothing was handed to a role";
}

TEST(Herald2NetworkTest, HostileTrafficLeavesTheAgentServing) {
    ThreeComputers net;
    RunningAgent server(net.server);
    ASSERT_TRUE(server.ready());
    const auto length_501 = twtest::with_length_501(datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER"));
    auto name_past_length = datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER");
    name_past_length[10] = 3;
    const std::vector<std::vector<std::uint8_t>> datagrams = {
        length_501,
        name_past_length,
        {0x01, 0x01, 0x01, 0x00},
        datagram_bytes(agent::kDatagramStop, agent::kDataFunction, ""),
        datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER", {1, 2, 3}),
        datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER", packet_bytes(0, 1, 0, 0, "X", 1)),
        datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER", packet_bytes(0, 1, 5, 3, "X", 1)),
        datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER", packet_bytes(0, 1, 0, 0xFFFFFFFF, "X", 1)),
        datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER", packet_bytes(0, 1, 2, 0xFFFFFFFF, "X", 400)),
        datagram_bytes(agent::kDatagramToServer, agent::kDataFunction, "SERVER", packet_bytes(1, 99, 0, 0, "SERVER", 0)),
        datagram_bytes(agent::kDatagramName, 7, "SERVER"),
    };
    // Each raw send only has to leave twnet with exit code 0. What the agent did with each
    // datagram is read from its trace afterwards.
    for (const auto& d : datagrams) EXPECT_EQ(net.client.run(twtest::twnet(), {"raw", "127.0.0.2", hex(d)}).first, 0);
    const std::vector<std::vector<std::uint8_t>> mailslot_messages = {
        {3, 0, 1, 3, 'P', 'C'},          // a ping of 3 + n bytes
        {3, 0, 9, 1, 'X'},                // a ping of an unknown function
        {0, 0, 1},                        // a packet cut short
        packet_bytes(0, 2, 0, 0x10000000, "X", 300),
    };
    for (const auto& m : mailslot_messages) {
        EXPECT_EQ(net.client.run(twtest::twnet(), {"raw-mailslot", "SERVER", "KAVRO\\VNT\\HERALD2", hex(m)}).first, 0);
    }
    // After all the malformed input, the agent must still answer a query and accept a good
    // message.
    auto [code, out] = net.client.run(twtest::twnet(), {"query", "SERVER"});
    EXPECT_EQ(code, 0) << "the agent still answers: " << out;
    EXPECT_EQ(net.client.run(twtest::twnet(), {"send", "SERVER", "--bytes", "1000"}).first, 0);
    await_trace(net.server, "Receive AddNewObj", 1);
    // running() is checked before stop, so a crash during the hostile traffic shows up here and
    // not as a failed stop.
    EXPECT_TRUE(server.running());
    EXPECT_EQ(server.stop(), 0);
    const std::string trace = net.server.agent_trace();
    // Each listed line must appear at least once, one for each kind of rejection the traffic above
    // was built to cause.
    for (const char* line : {"\\IpIn\\ ReadFunc RC=-1 ***", "<**Ping Format Err**>", "<**Ping Func Err**>",
                             "ProcessReadData Decoder Err.", "AddReceivedPacketToList: Packet Refused.",
                             "ReadFunc RC=-15 ***", "ReadFunc RC=-2 ***"}) {
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
    // Exactly one AddNewObj, the one from the good send, proves that none of the bad packets
    // reached a role.
    EXPECT_EQ(count_of(trace, "Receive AddNewObj"), 1) << "only the good message was delivered";
}

TEST(Herald2NetworkTest, AWindows95ComputerWithIpxSpxUsesUdpAlone) {
    ThreeComputers net;
    // Besides the Windows 95 facts, the NWLINK key is created under Enum\Network, as the test's
    // name puts it, IPX/SPX.
    net.server.set_windows_95();
    net.server.in([] { return platform::RegKey::create(platform::RootKey::LocalMachine, "Enum\\Network\\NWLINK").ok(); });
    RunningAgent server(net.server);
    ASSERT_TRUE(server.ready());
    // No mailslot can be opened on SERVER. A ping then times out with exit code 6, while a send
    // still gets through over UDP.
    EXPECT_FALSE(net.server.in([] { return platform::open_mailslot("\\\\.\\mailslot\\KAVRO\\VNT\\HERALD2"); }))
        << "no mailslot objects";
    EXPECT_EQ(net.client.run(twtest::twnet(), {"ping", "SERVER", "--timeout", "300"}).first, 6);
    EXPECT_EQ(net.client.run(twtest::twnet(), {"send", "SERVER", "--bytes", "1500"}).first, 0);
    EXPECT_EQ(server.stop(), 0);
}

TEST(Herald2NetworkTest, AComputerWhosePortIsTakenUsesMailslotsAlone) {
    ThreeComputers net;
    // Another program holds SERVER's port 2051.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(2051 + net.offset));
    address.sin_addr.s_addr = htonl(0x7F000002);
    // The bind must work before the agent starts. The inner block stops the agent before the port
    // is released, so the port stays taken for the agent's whole run.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    {
        RunningAgent server(net.server);
        ASSERT_TRUE(server.ready());
        // The name query needs UDP, so it times out with 6. The ping and the send go by mailslot
        // and succeed.
        EXPECT_EQ(net.client.run(twtest::twnet(), {"query", "SERVER", "--timeout", "300"}).first, 6);
        EXPECT_EQ(net.client.run(twtest::twnet(), {"ping", "SERVER"}).first, 0);
        auto [code, out] = net.client.run(twtest::twnet(), {"send", "SERVER", "--bytes", "2000", "--count", "2"});
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(server.stop(), 0);
    }
    ::close(holder);
    EXPECT_NE(net.server.agent_trace().find("CUdpIpIO: socket bind Err."), std::string::npos);
}

// Runs the lossy-network exchange: an echo on SERVER, twelve messages from
// CLIENT; `prefix` goes before each program (to run it in a namespace).
void exchange_on_a_lossy_network(const Computer& server, const Computer& client, const char* via,
                                 const std::vector<std::string>& prefix) {
    // Example: with prefix {ip_path, "netns", "exec", ns}, the program run is ip_path and its
    // arguments are "netns exec ns" followed by twnet's path and its own arguments. With an empty
    // prefix, twnet runs directly.
    auto program = [&](const char* path, std::vector<std::string> args) {
        std::vector<std::string> all(prefix.begin() + (prefix.empty() ? 0 : 1), prefix.end());
        all.push_back(path);
        all.insert(all.end(), args.begin(), args.end());
        return std::make_pair(prefix.empty() ? std::string(path) : prefix.front(), prefix.empty() ? args : all);
    };
    // 50 ms replaces Settings' default TimeOutInterval of 2500.
    for (const Computer* c : {&server, &client}) {
        // The packet layer's timers run at least this often: resends come on time.
        c->set_dword("Software\\KAVRO\\TWPrinter\\TWProvider\\SHARE2\\Env", "TimeOutInterval", 50);
    }
    auto [echo_program, echo_args] = program(twtest::twnet(), {"echo", "--via", via, "--seconds", "120", "--ack-timeout",
                                                               "300", "--retries", "6"});
    // The sender starts only after the echo prints "ready", so the first messages are not lost to
    // an echo that has not started yet.
    auto echo = server.start(echo_program, echo_args);
    ASSERT_TRUE(echo.wait_for_line("ready"));
    auto [send_program, send_args] = program(twtest::twnet(), {"send", "SERVER", "--via", via, "--bytes", "900", "--count",
                                                               "12", "--ack-timeout", "300", "--retries", "6"});
    // The exit code is ignored. The counts of outcome lines in the output are what gets checked.
    auto [code, out] = client.run(send_program, send_args);
    (void)code;
    const int acknowledged = count_of(out, "acknowledged in");
    // A send fails cleanly after its retries, or at once when no answer to
    // the name query or the ping came back.
    const int failed = count_of(out, "not acknowledged") + count_of(out, "not sent");
    // Every one of the 12 sends must end one way or the other, with none left unreported.
    EXPECT_EQ(acknowledged + failed, 12) << via << "\n" << out;
    EXPECT_GT(acknowledged, 0) << via;
    // The echo prints one line per message it was handed; every acknowledged
    // message was handed over, none twice.
    std::set<std::string> seen;
    auto note = [&](const std::string& line) {
        // The key is the line up to " from". A second line with the same key fails as a message
        // delivered twice.
        EXPECT_TRUE(seen.insert(line.substr(0, line.find(" from"))).second) << via << ": delivered twice: " << line;
    };
    // Reads until there are as many distinct messages as acknowledgements, or until read_line
    // comes back empty after its 20000 wait.
    for (std::string line; static_cast<int>(seen.size()) < acknowledged && !(line = echo.read_line(20000)).empty();) {
        note(line);
    }
    // After the kill, lines still buffered are drained with a short wait, so a late duplicate is
    // still caught.
    echo.kill();
    for (std::string line; !(line = echo.read_line(100)).empty();) note(line);
    // A send whose acknowledgement was lost may still have been delivered. seen may therefore
    // exceed acknowledged; only fewer counts as a failure.
    EXPECT_GE(static_cast<int>(seen.size()), acknowledged) << via;
}

// With 15 % of the datagrams lost, repeated and reordered on both computers,
// every message arrives at most once, each send ends delivered or failed after
// its retries, and nothing hangs.
TEST(Herald2NetworkTest, OnALossyNetworkEachMessageArrivesOnceOrItsSendFails) {
    for (const char* via : {"udp", "mailslot"}) {
        const unsigned offset = twtest::fresh_port_offset();
        Computer server("SERVER", 2, {2, 4}, offset);
        Computer client("CLIENT", 4, {2, 4}, offset);
        platform::NetFaultPlan plan;
        // A fixed seed gives the same faults on every run.
        plan.seed = 20261213;
        plan.drop_percent = 15;
        plan.duplicate_percent = 15;
        plan.reorder_percent = 15;
        for (const Computer* c : {&server, &client}) {
            // The plan is set in each computer's root, so the traffic of both sides passes through
            // it.
            ASSERT_TRUE(c->in([&] { return platform::set_net_fault_plan(plan).ok(); }));
        }
        exchange_on_a_lossy_network(server, client, via, {});
    }
}

// The same over the kernel's own lossy link: the loopback of a network
// namespace with netem on it, which only root can make.
TEST(Herald2NetworkTest, OnALossyKernelLinkEachMessageArrivesOnceOrItsSendFails) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace with netem";
    // TWTEST_NETEM, when set, replaces the queue discipline used here.
    const char* qdisc = std::getenv("TWTEST_NETEM") ? std::getenv("TWTEST_NETEM")
                                                     : "netem loss 15% duplicate 15% delay 1ms reorder 15%";
    std::string ip_path;
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (ip_path.empty() && ::access(p, X_OK) == 0) ip_path = p;
    }
    if (ip_path.empty()) GTEST_SKIP() << "no ip command (iproute2) on this computer";
    const std::string ns = "twagent" + std::to_string(::getpid());
    // These setup commands call "ip" through the shell's search path, while ip_path, found above,
    // is the program used to run twnet inside the namespace.
    auto ip = [&](const std::string& args) { return std::system(("ip " + args + " >/dev/null 2>&1").c_str()); };
    if (ip("netns add " + ns) != 0) GTEST_SKIP() << "cannot make a network namespace (ip netns add failed)";
    // Remove deletes the namespace on every way out of the test once it exists, including a
    // GTEST_SKIP, which returns from the test body.
    struct Remove {
        std::function<void()> f;
        ~Remove() { f(); }
    } remove{[&] { ip("netns del " + ns); }};
    // A new namespace starts with its loopback down.
    if (ip("netns exec " + ns + " ip link set lo up") != 0) GTEST_SKIP() << "cannot bring up the namespace's loopback";
    if (ip("netns exec " + ns + " tc qdisc add dev lo root " + std::string(qdisc)) != 0) {
        GTEST_SKIP() << "the kernel has no netem queue discipline (tc qdisc add ... " << qdisc << " failed)";
    }
    for (const char* via : {"udp", "mailslot"}) {
        const unsigned offset = twtest::fresh_port_offset();
        Computer server("SERVER", 2, {2, 4}, offset);
        Computer client("CLIENT", 4, {2, 4}, offset);
        // Both programs run through "ip netns exec", so their loopback traffic crosses netem.
        exchange_on_a_lossy_network(server, client, via, {ip_path, "netns", "exec", ns});
    }
}

}  // namespace
