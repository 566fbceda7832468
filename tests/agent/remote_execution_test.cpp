// Remote execution in one process: its dispatcher's work driven by the test,
// the server connection on an in-memory network, the real TWAPI2 with the
// scripted provider in the local-port slot, controlled in-process.
#include "agent/remote_execution.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "common/debug_trace.h"
#include "common/share_records.h"
#include "contract/result_codes.h"
#include "contract/provider.h"
#include "contract/provider_registration.h"
#include "platform/kernel/event.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/modules/library.h"
#include "platform/system/spooler.h"
#include "tests/agent/fake_network.h"
#include "tests/support/test_root.h"
#include "tests/twapi/script_provider.h"

namespace {

using agent::Role;

constexpr std::uint32_t kShortLimitMs = 300;

agent::ConnectionConfig quick_config() {
    agent::ConnectionConfig c;
    c.mailslot.ack_timeout_ms = 150;
    c.udp.ack_timeout_ms = 150;
    c.timeout_interval_ms = 20;
    return c;
}

// A print server SERVER sharing "Kestrel" as KESTREL, whose TWAPI2 reaches it
// through the scripted provider; PC1 asks it.
class RemoteExecutionInProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::add_printer({.printer_name = "Kestrel",
                                           .share_name = "KESTREL",
                                           .port_name = "LPT1:",
                                           .driver_name = "Kestrel"})
                        .ok());
        ASSERT_TRUE(contract::register_provider_route(contract::kLocalPortRouterWord, contract::kLocalPortProviderKey,
                                                      SCRIPTPROV_PATH)
                        .ok());
        // The module TWAPI2 loads later is this one, so the test holds its script.
        auto module = platform::load_library(SCRIPTPROV_PATH);
        ASSERT_TRUE(module.ok()) << module.error().describe();
        module_ = *module;
        auto control = platform::get_proc_as<scriptprov::ScriptControl*()>(module_, "ScriptProvControl");
        ASSERT_TRUE(control);
        provider_ = (*control)();
        provider_->reset();
        provider_->set_connect_answer("UFName:Kestrel", 1, "LPT-KESTREL", {{2, 0xA502, 0}});
        provider_->set_auto_reply(scriptprov::Request::Status, scriptprov::kReplyLength, "@BDC ST2;");

        net_.add_computer("SERVER", true, false);
        net_.add_computer("PC1", true, false);
        server_ = net_.connect("SERVER", Role::Server, quick_config());
        client_ = net_.connect("PC1", Role::Client, quick_config());
    }

    void TearDown() override {
        stop();
        client_.reset();
        server_.reset();
        if (module_) (void)platform::free_library(module_);
    }

    void start(std::uint32_t pending_limit_ms) {
        agent::AgentSettings settings;
        settings.allow_monitoring = true;
        settings.twapi_path = TWAPI2_PATH;
        remote_.emplace(settings, *server_, agent::AgentTrace(&trace_), pending_limit_ms);
        remote_->start_binding();
        ASSERT_TRUE(remote_->bound());
        // The agent's dispatcher: a bounded wait, so that limits are kept.
        dispatcher_ = std::thread([this] {
            const platform::Handle waits[] = {stop_.get(), remote_->result_event(), server_->send_state_event(),
                                              server_->receive_event()};
            while (platform::wait_for_multiple_objects(waits, 50) != platform::WAIT_OBJECT_0) remote_->serve();
        });
    }

    void stop() {
        if (dispatcher_.joinable()) {
            platform::set_event(stop_.get());
            dispatcher_.join();
        }
        remote_.reset();
    }

    void ask(std::uint32_t pid, std::int32_t request_id, std::int32_t cmd, std::int32_t channel) {
        auto record = common::encode_record({request_id, "KESTREL", cmd, channel, {}});
        ASSERT_TRUE(client_->send(*record, "SERVER", pid));
    }

    // The next reply PC1 receives (nullopt after a limit against a stuck server).
    std::optional<std::pair<std::uint32_t, common::Record>> next_reply() {
        for (int i = 0; i < 200; ++i) {
            if (received_.empty())
                for (auto& m : client_->take_received()) received_.push_back(std::move(m));
            if (!received_.empty()) {
                auto m = std::move(received_.front());
                received_.erase(received_.begin());
                auto record = common::decode_record(m.data);
                if (!record) return std::nullopt;
                return std::pair{m.pid, *record};
            }
            platform::wait_for_single_object(client_->receive_event(), 100);
        }
        return std::nullopt;
    }

    std::string trace_text() const {
        std::ifstream in(root_.path() / "drives" / "c" / "agent.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    twtest::TempMachineRoot root_;
    common::DebugTrace trace_{common::kTraceMessages, "C:\\agent.log"};
    twtest::FakeNetwork net_;
    platform::Handle module_ = 0;
    scriptprov::ScriptControl* provider_ = nullptr;
    std::unique_ptr<agent::PacketConnection> server_;
    std::unique_ptr<agent::PacketConnection> client_;
    std::optional<agent::RemoteExecution> remote_;
    platform::UniqueHandle stop_{platform::create_event("", platform::EventReset::Manual, false)};
    std::thread dispatcher_;
    std::vector<agent::ReceivedMessage> received_;
};

// A printer that never answers a status request: the request is answered with
// failure once its limit has passed, and is forgotten: the answer that comes
// at last is dropped, and the next request for that printer is not held back
// behind it.
TEST_F(RemoteExecutionInProcessTest, ARequestWithoutResultIsAnsweredWithFailureAfterItsLimitAndFreed) {
    provider_->hold_replies(true);
    start(kShortLimitMs);
    const std::uint32_t asked = platform::get_tick_count();
    ask(101, 1, 36, 2);
    ASSERT_TRUE(provider_->wait_for_requests(1, 10000));

    auto expired = next_reply();
    ASSERT_TRUE(expired);
    EXPECT_GE(platform::get_tick_count() - asked, kShortLimitMs);
    EXPECT_EQ(expired->first, 101u);
    EXPECT_EQ(expired->second.request_id, 1);
    EXPECT_EQ(expired->second.channel_or_result, -1);
    EXPECT_TRUE(expired->second.data.empty());

    // The printer answers at last; then another request.
    provider_->hold_replies(false);
    provider_->release_held();
    ask(102, 2, 36, 2);
    auto next = next_reply();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->first, 102u) << "the late answer was sent as a second reply";
    EXPECT_EQ(next->second.request_id, 2);
    EXPECT_EQ(next->second.channel_or_result, 9);
    EXPECT_EQ(std::string(next->second.data.begin(), next->second.data.end()), "@BDC ST2;");
    EXPECT_EQ(provider_->calls().size(), 3u) << "connect, then both status requests";
}

// A printer that stops answering holds only its own requests: a status
// request for another shared printer, asked after it, is executed and
// answered while the first still waits.
TEST_F(RemoteExecutionInProcessTest, APrinterThatStopsAnsweringDoesNotHoldAnotherPrintersRequests) {
    ASSERT_TRUE(platform::add_printer({.printer_name = "Heron",
                                       .share_name = "HERON",
                                       .port_name = "LPT2:",
                                       .driver_name = "Heron"})
                    .ok());
    provider_->reset();  // status requests get no automatic reply: each waits for the test
    provider_->set_connect_answer("UFName:Kestrel", 1, "LPT-KESTREL", {{2, 0xA502, 0}});
    provider_->set_connect_answer("UFName:Heron", 1, "LPT-HERON", {{2, 0xA502, 0}});
    start(agent::RemoteExecution::kPendingLimitMs);
    ask(201, 1, 36, 2);  // KESTREL: never answered
    ASSERT_TRUE(provider_->wait_for_requests(1, 10000));
    auto record = common::encode_record({2, "HERON", 36, 2, {}});
    ASSERT_TRUE(client_->send(*record, "SERVER", 202));
    ASSERT_TRUE(provider_->wait_for_requests(2, 10000)) << "HERON's request waited behind KESTREL's";
    int heron_request = -1;
    for (const auto& call : provider_->calls()) {
        if (call.what == "status" && call.connection == "LPT-HERON") heron_request = call.request_id;
    }
    ASSERT_GE(heron_request, 0);
    provider_->push_reply(heron_request, 9, "@BDC HERON");
    auto reply = next_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first, 202u);
    EXPECT_EQ(reply->second.channel_or_result, 10);
    EXPECT_EQ(std::string(reply->second.data.begin(), reply->second.data.end()), "@BDC HERON");
    // KESTREL answers at last, so that nothing is left inside TWAPI2 at the end.
    for (const auto& call : provider_->calls()) {
        if (call.what == "status" && call.connection == "LPT-KESTREL") provider_->push_reply(call.request_id, 2, "@B");
    }
}

// A send TWAPI2 refuses is answered at once with the converted code, and the
// channel opened for it is closed: TWAPI2 no longer knows its handle.
TEST_F(RemoteExecutionInProcessTest, AFailingSendIsAnsweredAtOnceAndItsChannelClosed) {
    provider_->set_request_result(scriptprov::Request::Send, -8);
    start(agent::RemoteExecution::kPendingLimitMs);
    auto record = common::encode_record({3, "KESTREL", 35, 2, {'i', 'i'}});
    ASSERT_TRUE(client_->send(*record, "SERVER", 103));
    auto reply = next_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first, 103u);
    EXPECT_EQ(reply->second.channel_or_result, -10);
    EXPECT_TRUE(reply->second.data.empty());

    const std::string trace = trace_text();
    const auto opened = trace.find("TWOpenChannel hChannel=0x");
    ASSERT_NE(opened, std::string::npos) << trace;
    const int handle = static_cast<int>(std::stoul(trace.substr(opened + 25), nullptr, 16));
    ASSERT_GT(handle, 0);
    EXPECT_EQ(trace.find("TWSend: AddNewObj"), std::string::npos) << "a refused send waits for no answer";

    // The agent's TWAPI2 is this process's: ask it about the handle. An open
    // channel refuses the unknown option; a closed one is an unknown handle.
    auto twapi = platform::load_library(TWAPI2_PATH);
    ASSERT_TRUE(twapi.ok());
    auto get_option = platform::get_proc_as<int(int, int, int*, unsigned int*)>(*twapi, "TWGetOption");
    ASSERT_TRUE(get_option.ok());
    int value = 0;
    unsigned int size = sizeof value;
    EXPECT_EQ((*get_option)(handle, -1, &value, &size), contract::TW_INVALID_HANDLE) << "the channel stayed open";
    stop();
    (void)platform::free_library(*twapi);
}

}  // namespace
