// A print server's agent executing other computers' requests against its own
// TWAPI2, a shared simulated printer behind it; requests are request records
// sent to its server role with twnet, and its replies come back to twnet.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "agent/settings.h"
#include "agent/twapi_binding.h"
#include "common/share_records.h"
#include "contract/provider.h"
#include "contract/provider_registration.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"
#include "tests/agent/agent_computers.h"
#include "tests/agent/wire_builders.h"

namespace {

using twtest::Computer;
using twtest::hex;
using twtest::unhex;

constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";

// A print server with a simulated printer shared as KESTREL, its agent
// running; and a computer that asks it.
class RemoteExecutionTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1); }
    void TearDown() override {
        stop_agent();
        std::ifstream pid_file(server_.root() / "objects" / "printers" / "office kestrel.pid");
        long pid = 0;
        if (pid_file >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    void start(bool allow_monitoring) {
        auto added = server_.run(TWSPOOL_PATH, {"add-sim", "Office Kestrel", "--share", "KESTREL"});
        ASSERT_EQ(added.first, 0) << added.second;
        server_.set_dword(kAgentKey, "AllowMonitoring", allow_monitoring ? 1 : 0);
        server_.trace_agent();
        agent_.emplace(server_.start_agent());
    }

    void stop_agent() {
        if (!agent_) return;
        EXPECT_EQ(server_.stop_agent(*agent_), 0);
        agent_.reset();
    }

    // Sends a request record to SERVER's server role and leaves once it is
    // acknowledged: nobody on CLIENT listens for its reply.
    void send_only(std::int32_t request_id, const std::string& share, std::int32_t cmd, std::int32_t channel,
                   std::vector<std::uint8_t> data = {}) {
        auto record = common::encode_record({request_id, share, cmd, channel, std::move(data)});
        auto [code, out] = client_.run(twtest::twnet(), {"send", "SERVER", "--hex", hex(*record)});
        EXPECT_EQ(code, 0) << out;
    }

    // Sends a request record to SERVER's server role; the reply record.
    std::optional<common::Record> ask(std::int32_t request_id, const std::string& share, std::int32_t cmd,
                                      std::int32_t channel, std::vector<std::uint8_t> data = {}) {
        auto record = common::encode_record({request_id, share, cmd, channel, std::move(data)});
        auto [code, out] = client_.run(twtest::twnet(), {"send", "SERVER", "--hex", hex(*record), "--reply"});
        const auto at = out.find("ms: ");
        if (code != 0 || at == std::string::npos) {
            ADD_FAILURE() << out;
            return std::nullopt;
        }
        std::string reply = out.substr(at + 4);
        reply = reply.substr(0, reply.find('\n'));
        return common::decode_record(unhex(reply));
    }

    unsigned offset_ = twtest::fresh_port_offset();
    Computer server_{"SERVER", 2, {2, 4}, offset_};
    Computer client_{"CLIENT", 4, {2, 4}, offset_};
    std::optional<twtest::ChildProcess> agent_;
};

TEST_F(RemoteExecutionTest, ASharedPrinterAnswersThroughTheServersTwapi2) {
    start(true);
    auto id = ask(7, "kestrel", 33, 0);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->request_id, 7);
    EXPECT_EQ(id->cmd, 33);
    EXPECT_EQ(id->channel_or_result, 0);
    EXPECT_NE(std::string(id->data.begin(), id->data.end()).find("MDL:Kestrel"), std::string::npos);

    auto channels = ask(8, "KESTREL", 34, 0);
    ASSERT_TRUE(channels);
    EXPECT_GT(channels->channel_or_result, 0) << "the channel count";
    EXPECT_EQ(channels->data.size(), 8u * static_cast<std::size_t>(channels->channel_or_result));

    // Each entry: the channel's number, then its mode word (1 commands, 2
    // replies, 4 status).
    std::int32_t status_channel = -1, command_channel = -1;
    for (std::size_t at = 0; at + 8 <= channels->data.size(); at += 8) {
        const std::int32_t number = static_cast<std::int32_t>(
            channels->data[at] | channels->data[at + 1] << 8 | channels->data[at + 2] << 16 |
            static_cast<std::uint32_t>(channels->data[at + 3]) << 24);
        const int mode = channels->data[at + 4] | channels->data[at + 5] << 8;
        if ((mode & 4) && status_channel < 0) status_channel = number;
        if ((mode & 3) == 3 && command_channel < 0) command_channel = number;
    }
    ASSERT_GE(status_channel, 0);
    ASSERT_GE(command_channel, 0) << hex(channels->data);
    auto status = ask(9, "KESTREL", 36, status_channel);
    ASSERT_TRUE(status);
    EXPECT_GE(status->channel_or_result, 0);
    EXPECT_EQ(std::string(status->data.begin(), status->data.end()).rfind("@BDC", 0), 0u);

    // A printer command: sent, then its answer received and returned.
    auto answer = ask(10, "KESTREL", 35, command_channel, {'i', 'i', 1, 0, 1});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->cmd, 35);
    EXPECT_GT(answer->channel_or_result, 0) << "the bytes received";
    EXPECT_EQ(answer->data.size(), static_cast<std::size_t>(answer->channel_or_result));
}

TEST_F(RemoteExecutionTest, AShareNoPrinterUsesIsAnsweredWithFailureAtOnce) {
    start(true);
    auto reply = ask(5, "NOSUCH", 36, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->request_id, 5);
    EXPECT_EQ(reply->channel_or_result, -1);
    EXPECT_TRUE(reply->data.empty());
    stop_agent();
    EXPECT_EQ(server_.agent_trace().find("TWOpenChannel"), std::string::npos) << "TWAPI2 was not asked";
}

TEST_F(RemoteExecutionTest, WithoutMonitoringAllowedEveryRequestFails) {
    start(false);
    auto reply = ask(6, "KESTREL", 33, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->channel_or_result, -1);
    stop_agent();
    EXPECT_NE(server_.agent_trace().find("Not AllowMonitoring!"), std::string::npos);
}

// The scripted provider in the local-port slot of the server's TWAPI2, so
// that the test decides what TWAPI2 answers the agent. Its script is a file
// the agent's process reads when TWAPI2 loads the provider; its calls are
// logged to another file.
class ScriptedServerTest : public RemoteExecutionTest {
protected:
    // The printer "Kestrel", shared as KESTREL, has channels 1 and 2.
    static constexpr const char* kPrinter = "connect 2 LPT-KESTREL 1:A501,2:A502 UFName:Kestrel\n";

    void SetUp() override {
        RemoteExecutionTest::SetUp();
        ::setenv("SCRIPTPROV_SCRIPT", script_path().c_str(), 1);
        ::setenv("SCRIPTPROV_LOG", log_path().c_str(), 1);
    }
    void TearDown() override {
        RemoteExecutionTest::TearDown();
        ::unsetenv("SCRIPTPROV_SCRIPT");
        ::unsetenv("SCRIPTPROV_LOG");
    }

    std::filesystem::path script_path() const { return server_.root() / "provider.script"; }
    std::filesystem::path log_path() const { return server_.root() / "provider.log"; }
    std::filesystem::path gate(const std::string& name) const { return server_.root() / (name + ".gate"); }
    static void open_gate(const std::filesystem::path& path) { std::ofstream(path) << "open\n"; }

    void start_scripted(const std::string& script) {
        std::ofstream(script_path()) << kPrinter << script;
        auto added = server_.run(TWSPOOL_PATH, {"add", "Kestrel", "--port", "LPT1:", "--driver", "Kestrel", "--share",
                                                "KESTREL"});
        ASSERT_EQ(added.first, 0) << added.second;
        const auto registered = server_.in([] {
            return contract::register_provider_route(contract::kLocalPortRouterWord, contract::kLocalPortProviderKey,
                                                     SCRIPTPROV_PATH);
        });
        ASSERT_TRUE(registered.ok()) << registered.error().describe();
        server_.set_dword(kAgentKey, "AllowMonitoring", 1);
        // A reply nobody acknowledges fails after two tries of a second each.
        for (const char* transport : {"MS", "WS"}) {
            server_.set_dword(agent::kAgentEnvKey, std::string(transport) + "AckTimeout", 1000);
            server_.set_dword(agent::kAgentEnvKey, std::string(transport) + "WriteRetryNumber", 2);
        }
        // A send's answer comes when the test lets it, never by a time-out.
        server_.set_dword(agent::kAgentEnvKey, "SS_TWRcvCmdTimeOut", 600000);
        server_.trace_agent();
        agent_.emplace(server_.start_agent());
    }

    std::vector<std::string> provider_calls(const std::string& what) const {
        std::vector<std::string> lines;
        std::ifstream log(log_path());
        for (std::string line; std::getline(log, line);)
            if (line.rfind(what + " ", 0) == 0 || line == what) lines.push_back(line);
        return lines;
    }

    // Waits (up to a generous limit, against a stuck agent) until `done`.
    template <class Done>
    static bool eventually(Done done) {
        for (int i = 0; i < 600; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The lines of the server's trace that name a message PID, in order.
    struct Line {
        std::string text;
        std::uint32_t pid = 0;
        // A request received: a data packet in.
        bool request() const { return text.find("In\\") != std::string::npos && text.find(" SN=") != std::string::npos; }
        // A reply leaving: a data packet out, or the send's failure when no
        // transport reached the asker.
        bool reply() const {
            return (text.find("Out\\") != std::string::npos && text.find(" SN=") != std::string::npos) ||
                   text.find("Send Err") != std::string::npos;
        }
    };
    std::vector<Line> pid_lines() const {
        std::vector<Line> lines;
        std::istringstream trace(server_.agent_trace());
        for (std::string line; std::getline(trace, line);) {
            const auto pid = line.find("PID=0x");
            if (pid != std::string::npos)
                lines.push_back({line, static_cast<std::uint32_t>(std::stoul(line.substr(pid + 6), nullptr, 16))});
        }
        return lines;
    }
    // The PIDs of the requests, in the order they arrived.
    std::vector<std::uint32_t> request_pids() const {
        std::vector<std::uint32_t> pids;
        for (const auto& l : pid_lines())
            if (l.request() && std::find(pids.begin(), pids.end(), l.pid) == pids.end()) pids.push_back(l.pid);
        return pids;
    }
    // Where in pid_lines() the reply under `pid` first leaves; -1 for never.
    long first_reply_at(std::uint32_t pid) const {
        const auto lines = pid_lines();
        for (std::size_t at = 0; at < lines.size(); ++at)
            if (lines[at].pid == pid && lines[at].reply()) return static_cast<long>(at);
        return -1;
    }
    // Where in pid_lines() `pid` is named the last time.
    long last_at(std::uint32_t pid) const {
        const auto lines = pid_lines();
        long last = -1;
        for (std::size_t at = 0; at < lines.size(); ++at)
            if (lines[at].pid == pid) last = static_cast<long>(at);
        return last;
    }
};

// Each TWAPI2 failure reaches the asking computer as the provider code its
// own TWAPI2 turns back into the same failure; a code without one is -1.
TEST_F(ScriptedServerTest, TwapiFailuresTravelBackAsProviderCodes) {
    struct Case {
        int provider;  // what the scripted provider answers the device-ID request
        int api;       // what the server's TWAPI2 makes of it
        int reply;     // the reply record's result
    };
    const Case cases[] = {{-8, -16, -10}, {-15, -18, -15}, {-12, -17, -12}, {-6, -10, -6},
                          {-3, -6, -3},   {-2, -3, -2},    {-1, -5, -1},    {-10, -9, -1}};
    std::string turns;
    for (const auto& c : cases) turns += " " + std::to_string(c.provider);
    start_scripted("request deviceid" + turns + "\n");
    std::int32_t id = 20;
    for (const auto& c : cases) {
        auto reply = ask(++id, "KESTREL", 33, 0);
        ASSERT_TRUE(reply) << c.provider;
        EXPECT_EQ(reply->request_id, id);
        EXPECT_EQ(reply->cmd, 33);
        EXPECT_EQ(reply->channel_or_result, c.reply) << "provider " << c.provider << ", TWAPI2 " << c.api;
        EXPECT_TRUE(reply->data.empty());
    }
    EXPECT_EQ(provider_calls("deviceid").size(), std::size(cases)) << "each reply came from the provider's answer";
    stop_agent();
    // Every trace line starts with a line break: the last one ends here.
    const std::string trace = server_.agent_trace() + "\r\n";
    for (const auto& c : cases) {
        char line[64];
        std::snprintf(line, sizeof line, "TWGetDeviceID RC=0x%x\r", static_cast<unsigned>(c.api));
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    }
}

// A send waits for the printer's answer; a status request from the same
// computer for the same printer overtakes it, and its result makes the send
// vanish: the answer that comes later is dropped, never replied.
TEST_F(ScriptedServerTest, AStatusResultDeletesTheSendStillWaitingBeforeIt) {
    start_scripted("reply send length ANSWER\n"
                   "gate send " + gate("send").string() + "\n"
                   "reply status length @BDC ST2;\n");
    send_only(1, "KESTREL", 35, 1, {'i', 'i'});
    ASSERT_TRUE(eventually([&] { return provider_calls("send").size() == 1; }));

    auto status = ask(2, "KESTREL", 36, 2);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->request_id, 2);
    EXPECT_EQ(std::string(status->data.begin(), status->data.end()), "@BDC ST2;");

    // The printer answers the send now; its result reaches the dispatcher
    // before the result of any request asked after it.
    open_gate(gate("send"));
    ASSERT_TRUE(eventually([&] {
        const std::string trace = server_.agent_trace();
        const auto received = trace.find("TWReceive(2)");
        return received != std::string::npos && trace.find("TWCloseChannel", received) != std::string::npos;
    }));
    auto later = ask(3, "KESTREL", 36, 2);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->request_id, 3);
    stop_agent();

    const auto pids = request_pids();
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(first_reply_at(pids[0]), -1) << "the deleted send got a reply";
    EXPECT_GE(first_reply_at(pids[1]), 0);
    EXPECT_GE(first_reply_at(pids[2]), 0);
}

// Per computer and printer one reply is on its way at a time: with nobody on
// the asking computer to acknowledge the first reply, the second result is
// held back until the first reply's send has given up.
TEST_F(ScriptedServerTest, ASecondReplyWaitsUntilTheFirstOnesSendHasFinished) {
    start_scripted("reply status length @BDC ST2;\n"
                   "gate status " + gate("status").string() + "\n");
    // The first result waits at the gate until its asker has gone.
    send_only(1, "KESTREL", 36, 2);
    ASSERT_TRUE(eventually([&] { return provider_calls("status").size() == 1; }));
    send_only(2, "KESTREL", 36, 2);
    open_gate(gate("status"));

    ASSERT_TRUE(eventually([&] {
        const auto pids = request_pids();
        return pids.size() == 2 && first_reply_at(pids[1]) >= 0;
    })) << server_.agent_trace();
    stop_agent();

    const auto pids = request_pids();
    ASSERT_EQ(pids.size(), 2u);
    char suspended[64];
    std::snprintf(suspended, sizeof suspended, "TWAPIReply Suspended PID=0x%x\r", pids[1]);
    const std::string trace = server_.agent_trace() + "\r\n";
    EXPECT_NE(trace.find(suspended), std::string::npos) << suspended << "\n" << trace;
    // Every line that names the first request after its reply left is about
    // that reply's send, which nobody acknowledges.
    ASSERT_GE(first_reply_at(pids[0]), 0);
    EXPECT_GT(last_at(pids[0]), first_reply_at(pids[0])) << "the first reply's send went on";
    EXPECT_GT(first_reply_at(pids[1]), last_at(pids[0])) << "the second reply left while the first was on its way";
}

// A TWSend that fails is answered at once with its code and starts no
// receive; the next send on that channel opens it again and is answered with
// the printer's reply.
TEST_F(ScriptedServerTest, AFailingSendIsAnsweredAtOnceAndTheChannelServesTheNextSend) {
    start_scripted("request send -8 2\n"
                   "reply send length ANSWER\n");
    auto failed = ask(1, "KESTREL", 35, 1, {'i', 'i'});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->channel_or_result, -10);
    EXPECT_TRUE(failed->data.empty());

    auto answered = ask(2, "KESTREL", 35, 1, {'i', 'i'});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->channel_or_result, 6);
    EXPECT_EQ(std::string(answered->data.begin(), answered->data.end()), "ANSWER");
    EXPECT_EQ(provider_calls("send").size(), 2u);
    stop_agent();

    const std::string trace = server_.agent_trace();
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = trace.find(what); at != std::string::npos; at = trace.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("TWOpenChannel"), 2u);
    EXPECT_EQ(count("TWSend: AddNewObj"), 1u) << "a failed send waits for no answer";
    EXPECT_EQ(count("TWReceive RC="), 1u);
}

TEST(ResultConversionTest, ApiCodesTravelBackAsTheProviderCodesTheAskingTwapi2Expects) {
    const std::pair<int, int> table[] = {{1, 1},    {-18, -15}, {-17, -12}, {-16, -10}, {-10, -6}, {-6, -3},
                                         {-3, -2},  {0, -1},    {2, -1},    {-4, -1},   {-5, -1},  {-9, -1},
                                         {-13, -1}, {-99, -1}};
    for (auto [api, provider] : table) EXPECT_EQ(agent::to_provider_code(api), provider) << api;
}

}  // namespace
