// A print server's agent executing other computers' requests against its own
// TWAPI2, a shared simulated printer behind it; requests are request records
// sent to its server role with twnet, and its replies come back to twnet.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "agent/twapi_binding.h"
#include "common/share_records.h"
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
        std::ifstream pid_file(server_.root() / "printers" / "office kestrel.pid");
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

TEST(ResultConversionTest, ApiCodesTravelBackAsTheProviderCodesTheAskingTwapi2Expects) {
    const std::pair<int, int> table[] = {{1, 1},    {-18, -15}, {-17, -12}, {-16, -10}, {-10, -6}, {-6, -3},
                                         {-3, -2},  {0, -1},    {2, -1},    {-4, -1},   {-5, -1},  {-9, -1},
                                         {-13, -1}, {-99, -1}};
    for (auto [api, provider] : table) EXPECT_EQ(agent::to_provider_code(api), provider) << api;
}

}  // namespace
