// TwpShre2 loaded as TWAPI2 loads it, against an agent stand-in process that
// serves its queues by script (agent_stand_in.h).
#include "contract/provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "common/queue_entries.h"
#include "common/shared_queue.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/machine/paths.h"
#include "platform/modules/library.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"
#include "tests/shareprov/agent_stand_in.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// The provider's settings go under this key, and each test writes them before starting the agent
// and attaching.
constexpr const char* kEnv = "Software\\KAVRO\\TWPrinter\\TWProvider\\SHARE2\\Env";

// Reads two hex digits per byte. The i + 1 bound drops an odd trailing digit, and an empty string
// gives no bytes.
std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Byte i is first + i kept to 8 bits, so hex_of(3, 0xfe) is "feff00" and hex_of(100, 0) gives the
// bytes 0x00 to 0x63.
std::string hex_of(std::size_t count, std::uint8_t first) {
    std::string out;
    char buf[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<std::uint8_t>(first + i));
        out += buf;
    }
    return out;
}

// Each test gets its own machine root, at most one agent child at a time, the loaded module and a
// copy of the provider's record. attached_ tells TearDown whether the provider still needs
// cancelling.
class ShareProviderTest : public ::testing::Test {
protected:
    // Cancelling comes before freeing the module because the record's functions are code inside
    // that module.
    void TearDown() override {
        if (attached_) provider_.TWPReceiveCancel();
        if (module_ != kNullHandle) (void)free_library(module_);
    }

    static void set_env(const char* name, std::uint32_t value) {
        auto key = RegKey::create(RootKey::LocalMachine, kEnv);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_dword(name, value).ok());
    }

    // The child runs the script lines in order. The test blocks on its "ready" line, so the agent
    // is serving before any attach.
    void start_agent(std::vector<std::string> script) {
        agent_.emplace(twtest::spawn_child("agent", script));
        ASSERT_EQ(agent_->read_line(), "ready");
    }

    // Loads the library and calls its export; on success keeps a copy of the
    // record, as TWAPI2 does.
    int load_and_attach() {
        // 1000 and 1001 lie apart from the codes the provider returns here, so a load failure or a
        // missing export is told apart from a refusal.
        auto module = load_library(TWPSHRE2_PATH);
        if (!module) return 1000;
        module_ = *module;
        auto entry = get_proc_address(module_, "TWPGetProviderInfo");
        if (!entry) return 1001;
        ProviderRecord* record = nullptr;
        int rc = reinterpret_cast<TWPGetProviderInfoFn>(*entry)(&record);
        // The record is copied only on success; a refused call leaves provider_ empty and
        // attached_ false.
        if (rc == 0) {
            provider_ = *record;
            attached_ = true;
        }
        return rc;
    }

    void attach() {
        ASSERT_EQ(load_and_attach(), 0);
        // The agent reports the thread id the provider attached with, printed as a signed 32-bit
        // number.
        ASSERT_EQ(agent_->read_line(), "attached " + std::to_string(static_cast<std::int32_t>(current_thread_id())));
    }

    void detach() {
        ASSERT_TRUE(attached_);
        EXPECT_EQ(provider_.TWPReceiveCancel(), 0);
        // Cleared so TearDown does not cancel a second time.
        attached_ = false;
        EXPECT_EQ(agent_->read_line(), "detach");
    }

    // A connection for \\SRV\<printer>, answered by the agent's script.
    std::int32_t connect(const std::string& printer) {
        std::int32_t connection = 0;
        std::uint8_t table[contract::kChannelTableSize] = {};
        int rc = provider_.TWPGetConnectInfo(("\\\\SRV\\" + printer).c_str(), &connection, table);
        EXPECT_GE(rc, 0);
        return connection;
    }

    struct Received {
        int rc;
        int request_id;
        std::vector<std::uint8_t> data;
    };
    // size goes in as the buffer's capacity. A positive rc is the reply length and trims the
    // buffer; anything else leaves no data. request_id starts at -99 so an id that was never set
    // shows.
    Received receive(int size = contract::kReceiveBufferSize) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
        int request_id = -99;
        int rc = provider_.TWPReceive(&request_id, buffer.data(), &size);
        if (rc > 0) buffer.resize(static_cast<std::size_t>(rc));
        else buffer.clear();
        return {rc, request_id, buffer};
    }

    twtest::TempMachineRoot root_;
    std::optional<twtest::ChildProcess> agent_;
    Handle module_ = kNullHandle;
    ProviderRecord provider_{};
    bool attached_ = false;
};

// A reply of n entries fills n 8-byte rows of the table and nothing past them. Connection ids are
// handed out per port name, so both Laser calls get 1, yet each call still sends its own request
// to the agent.
TEST_F(ShareProviderTest, ConnectInfoMarksEveryChannelAndKeepsConnectionIdsPerPortName) {
    const std::string table3 = "0102030405000708" "1112131415a61718" "21222324253f2728";
    start_agent({"take", "ack", "reply:3:" + table3,  // \\SRV\Laser
                 "take", "ack", "reply:1:" + table3.substr(0, 16),
                 "take", "ack", "reply:-10:-",  // \\SRV\Other, relayed error
                 "take", "ack", "reply:0:-"});
    attach();
    // The record's three numbers are fixed values, checked as found.
    EXPECT_EQ(provider_.number1, 4u);
    EXPECT_EQ(provider_.number2, 11u);
    EXPECT_EQ(provider_.number3, 6u);

    std::int32_t connection = 0;
    std::uint8_t table[contract::kChannelTableSize] = {};
    ASSERT_EQ(provider_.TWPGetConnectInfo("\\\\SRV\\Laser", &connection, table), 3);
    EXPECT_EQ(agent_->read_line(), "req cmd=34 rid=0 ch=0 name=Laser nm=SRV data=-");
    EXPECT_EQ(connection, 1);
    auto expected = from_hex(table3);
    // Byte 5 of each row comes back with its top two bits set: 0x00 becomes 0xc0, 0xa6 becomes
    // 0xe6 and 0x3f becomes 0xff.
    for (std::size_t entry = 0; entry < 3; ++entry) expected[entry * 8 + 5] |= 0xC0;
    EXPECT_EQ(std::vector<std::uint8_t>(table, table + 24), expected);
    EXPECT_EQ(table[24], 0) << "nothing written past the reply's entries";

    connection = 0;
    EXPECT_EQ(provider_.TWPGetConnectInfo("\\\\SRV\\Laser", &connection, table), 1);
    EXPECT_EQ(connection, 1) << "same port name, same connection";
    EXPECT_EQ(agent_->read_line(), "req cmd=34 rid=0 ch=0 name=Laser nm=SRV data=-");

    connection = 0;
    EXPECT_EQ(provider_.TWPGetConnectInfo("\\\\SRV\\Other", &connection, table), -10);
    EXPECT_EQ(connection, 0) << "a failed call leaves the connection alone";
    EXPECT_EQ(agent_->read_line(), "req cmd=34 rid=0 ch=0 name=Other nm=SRV data=-");
    // Once a call for Other succeeds, it gets 2, the id after Laser's 1.
    EXPECT_EQ(provider_.TWPGetConnectInfo("\\\\SRV\\Other", &connection, table), 0);
    EXPECT_EQ(connection, 2);
    EXPECT_EQ(agent_->read_line(), "req cmd=34 rid=0 ch=0 name=Other nm=SRV data=-");
    detach();
}

TEST_F(ShareProviderTest, ConcurrentConnectInfoCallsEachEndWithTheirOwnReply) {
    // Both requests are out before either is answered, and the later one is
    // answered first: every connect-info request carries requestId 0.
    start_agent({"take", "ack", "take", "ack", "reply:1:echo", "replyto:0:1:echo"});
    attach();
    // The reply echoes the printer name into the start of the table, so the first four bytes tell
    // which reply each thread got.
    auto call = [this](std::string printer, std::string* table_start, int* rc) {
        std::int32_t connection = 0;
        std::uint8_t table[contract::kChannelTableSize] = {};
        *rc = provider_.TWPGetConnectInfo(("\\\\SRV\\" + printer).c_str(), &connection, table);
        *table_start = std::string(reinterpret_cast<char*>(table), 4);
    };
    std::string a, b;
    int rc_a = 0, rc_b = 0;
    std::thread first(call, "AAAA", &a, &rc_a);
    std::thread second(call, "BBBB", &b, &rc_b);
    first.join();
    second.join();
    // The two requests reach the agent in either order, so their lines are compared as a set.
    std::set<std::string> seen = {agent_->read_line(), agent_->read_line()};
    EXPECT_EQ(seen, (std::set<std::string>{"req cmd=34 rid=0 ch=0 name=AAAA nm=SRV data=-",
                                           "req cmd=34 rid=0 ch=0 name=BBBB nm=SRV data=-"}));
    EXPECT_EQ(rc_a, 1);
    EXPECT_EQ(rc_b, 1);
    EXPECT_EQ(a, "AAAA");
    EXPECT_EQ(b, "BBBB");
    detach();
}

// Each case lists the agent's script after its "take", the call that sends the request, the line
// the agent prints for it, and the rc and hex data that receive should return. rc is the reply's
// byte count or a relayed error.
TEST_F(ShareProviderTest, RequestsFinishAsTheAgentAnswersThem) {
    struct Case {
        const char* what;
        std::vector<std::string> script;  // after "take"
        int (*call)(const ProviderRecord&, std::int32_t*);
        const char* request_line;
        int rc;
        std::string data;  // hex
    };
    // A send the agent could not deliver comes back as -1 with no data, and a reply that arrives
    // before its acknowledgement is still handed out with its data.
    const Case cases[] = {
        {"device ID, acknowledged then answered", {"ack", "reply:0:4d46473a"},
         [](const ProviderRecord& p, std::int32_t* c) { return p.TWPDeviceIDRequest(11, c); },
         "req cmd=33 rid=11 ch=0 name=P nm=SRV data=-", 4, "4d46473a"},
        {"send, acknowledged then answered", {"ack", "reply:0:00"},
         [](const ProviderRecord& p, std::int32_t* c) {
             const std::uint8_t bytes[] = {0x1b, 0x40, 0x00};
             // TWPSend returns the count of bytes it took, so the lambda turns the full count into
             // the 0 the loop asserts.
             return p.TWPSend(12, c, 2, bytes, 3) == 3 ? 0 : -100;
         },
         "req cmd=35 rid=12 ch=2 name=P nm=SRV data=1b4000", 1, "00"},
        {"status, answered with an error", {"ack", "reply:-3:-"},
         [](const ProviderRecord& p, std::int32_t* c) { return p.TWPStatusRequest(13, c, 5); },
         "req cmd=36 rid=13 ch=5 name=P nm=SRV data=-", -3, ""},
        {"status, reply overtaking its acknowledgement", {"reply:0:0102", "ack"},
         [](const ProviderRecord& p, std::int32_t* c) { return p.TWPStatusRequest(14, c, 0); },
         "req cmd=36 rid=14 ch=0 name=P nm=SRV data=-", 2, "0102"},
        {"send the agent could not deliver (send flag 0)", {"ack0"},
         [](const ProviderRecord& p, std::int32_t* c) {
             const std::uint8_t bytes[] = {7};
             return p.TWPSend(15, c, 1, bytes, 1) == 1 ? 0 : -100;
         },
         "req cmd=35 rid=15 ch=1 name=P nm=SRV data=07", -1, ""},
    };
    // The script answers the connect request first and then each case in turn, so the cases must
    // run in this same order.
    std::vector<std::string> script = {"take", "ack", "reply:0:-"};
    for (const auto& c : cases) {
        script.push_back("take");
        script.insert(script.end(), c.script.begin(), c.script.end());
    }
    start_agent(script);
    attach();
    std::int32_t connection = connect("P");
    // Drops the agent's line for the connect request.
    agent_->read_line();
    // Request ids run from 11 to 15 in case order.
    int expected_id = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(provider_, &connection), 0);
        EXPECT_EQ(agent_->read_line(), c.request_line);
        auto got = receive();
        EXPECT_EQ(got.rc, c.rc);
        EXPECT_EQ(got.request_id, expected_id++);
        EXPECT_EQ(got.data, from_hex(c.data));
    }
    detach();
}

TEST_F(ShareProviderTest, RequestsOfOneConnectionReachTheAgentOneAtATime) {
    // The agent looks at its request slot a while after taking the first
    // request: the second may only come once the first is acknowledged.
    start_agent({"take", "ack", "reply:0:-",            // connection
                 "take", "sleep:300", "peek", "ack", "reply:0:a1",
                 "take", "ack", "reply:0:a2"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    const std::uint8_t one[] = {1}, two[] = {2};
    EXPECT_EQ(provider_.TWPSend(1, &connection, 0, one, 1), 1);
    EXPECT_EQ(provider_.TWPSend(2, &connection, 0, two, 1), 1) << "queued, not refused";
    // The agent prints "slot-empty" after its 300 ms pause, which shows request 2 was still held
    // by the provider until request 1 was acknowledged.
    EXPECT_EQ(agent_->read_line(), "req cmd=35 rid=1 ch=0 name=P nm=SRV data=01");
    EXPECT_EQ(agent_->read_line(), "slot-empty");
    EXPECT_EQ(agent_->read_line(), "req cmd=35 rid=2 ch=0 name=P nm=SRV data=02");
    // Replies come back in request order, each with its own data.
    auto first = receive();
    auto second = receive();
    EXPECT_EQ(first.request_id, 1);
    EXPECT_EQ(first.data, from_hex("a1"));
    EXPECT_EQ(second.request_id, 2);
    EXPECT_EQ(second.data, from_hex("a2"));
    detach();
}

TEST_F(ShareProviderTest, ReplyBeforeAcknowledgementReleasesTheNextQueuedRequest) {
    // The first request is never acknowledged before its reply; only the
    // reply can let the second one go.
    start_agent({"take", "ack", "reply:0:-",
                 "take", "reply:0:c1", "sleep:200", "ack",
                 "take", "ack", "reply:0:c2"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    // Both calls return at once. Request 2 stays with the provider until request 1's reply
    // arrives, 200 ms before that request's acknowledgement.
    EXPECT_EQ(provider_.TWPStatusRequest(1, &connection, 0), 0);
    EXPECT_EQ(provider_.TWPStatusRequest(2, &connection, 0), 0);
    EXPECT_EQ(agent_->read_line(), "req cmd=36 rid=1 ch=0 name=P nm=SRV data=-");
    EXPECT_EQ(agent_->read_line(), "req cmd=36 rid=2 ch=0 name=P nm=SRV data=-");
    auto first = receive();
    auto second = receive();
    EXPECT_EQ(first.request_id, 1);
    EXPECT_EQ(first.data, from_hex("c1"));
    EXPECT_EQ(second.request_id, 2);
    EXPECT_EQ(second.data, from_hex("c2"));
    detach();
}

TEST_F(ShareProviderTest, UnacknowledgedRequestFailsAfterTheTimeOutAndItsEntryIsDeleted) {
    // With SendRcvTimeOut at 500, the unacknowledged request 7 comes back as -1 no sooner than 500
    // ms after it was sent. Debug flag 0x1 together with a file name makes the provider log the
    // deletion of its entry to that file.
    set_env("SendRcvTimeOut", 500);
    set_env("TimeOutInterval", 0);
    set_env("ShrDebugFlags", 0x1);
    ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, kEnv)->key.set_string("ShrDebugOutFileName", "C:\\shr.log").ok());
    // The agent takes the connect request, then stops reading until told.
    start_agent({"take", "ack", "reply:0:-", "await", "take", "ack", "reply:0:08"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    auto sent = Clock::now();
    EXPECT_EQ(provider_.TWPStatusRequest(7, &connection, 0), 0);
    EXPECT_EQ(provider_.TWPStatusRequest(8, &connection, 0), 0) << "queued behind 7";
    // This blocks until the time-out fails request 7, while request 8 stays queued behind it.
    auto got = receive();
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(500));
    EXPECT_EQ(got.rc, -1);
    EXPECT_EQ(got.request_id, 7);

    // Released, the agent finds the queued request 8, not the timed-out 7.
    UniqueHandle go(create_event(kGoEvent, EventReset::Auto, false));
    set_event(go.get());
    EXPECT_EQ(agent_->read_line(), "go");
    EXPECT_EQ(agent_->read_line(), "req cmd=36 rid=8 ch=0 name=P nm=SRV data=-");
    got = receive();
    EXPECT_EQ(got.request_id, 8);
    EXPECT_EQ(got.data, from_hex("08"));
    detach();

    // The log path inside the machine root is mapped to a host file so the test can read it.
    auto file = to_host_path("C:\\shr.log");
    ASSERT_TRUE(file);
    std::ifstream in(*file, std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    // The ReqDel line carries the same time stamp as every trace line, with both ids in lower-case
    // hex.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\r\n[ \d]*\d:[ \d]\d\.\d{3}  \\ReqDel\\ L\(2340\) \\ReqDel\\ TWPID=0x[0-9a-f]+ PID=0x[0-9a-f]+)")))
        << log;
}

TEST_F(ShareProviderTest, RequestTooLongForAnEntryFailsWithoutHoldingUpItsConnection) {
    // 15 + 1 + 2040 bytes do not fit the 2048 of an entry.
    const std::vector<std::uint8_t> too_long(2040, 0x55);
    start_agent({"take", "ack", "reply:0:-",
                 "take", "sleep:200", "ack", "reply:0:01",
                 "take", "ack", "reply:0:03"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    EXPECT_EQ(provider_.TWPStatusRequest(1, &connection, 0), 0);
    EXPECT_EQ(provider_.TWPSend(2, &connection, 0, too_long.data(), 2040), 2040) << "accepted, queued behind 1";
    EXPECT_EQ(provider_.TWPStatusRequest(3, &connection, 0), 0);
    // Only requests 1 and 3 reach the agent; request 2 fails without ever being written.
    EXPECT_EQ(agent_->read_line(), "req cmd=36 rid=1 ch=0 name=P nm=SRV data=-");
    EXPECT_EQ(agent_->read_line(), "req cmd=36 rid=3 ch=0 name=P nm=SRV data=-");
    // 2 fails when 1 is acknowledged, 1 when its reply comes: which of them is
    // handed out first depends on when the receiver looks; 3 comes last.
    std::map<int, int> results;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        auto got = receive();
        results[got.request_id] = got.rc;
        order.push_back(got.request_id);
    }
    // Requests 1 and 3 each get their one-byte reply, and request 2 gets -1.
    EXPECT_EQ(results, (std::map<int, int>{{1, 1}, {2, -1}, {3, 1}}));
    EXPECT_EQ(order.back(), 3);
    detach();
}

// A buffer smaller than the reply gets -5, with size set to the 100 bytes needed and the request
// id filled in. The reply stays queued, so a later call with a large enough buffer still gets all
// of it.
TEST_F(ShareProviderTest, TooSmallBufferKeepsTheReplyForTheNextCall) {
    const std::string reply = hex_of(100, 0);
    start_agent({"take", "ack", "reply:0:-", "take", "ack", "reply:0:" + reply});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    ASSERT_EQ(provider_.TWPDeviceIDRequest(21, &connection), 0);
    EXPECT_EQ(agent_->read_line(), "req cmd=33 rid=21 ch=0 name=P nm=SRV data=-");
    struct Step {
        int size;
        int rc;
        int size_after;
    };
    // Each step gives the size passed, the rc expected and the size read back: 8 and 50 fail and
    // report the needed 100, then 100 gets all 100 bytes.
    const Step steps[] = {{8, -5, 100}, {50, -5, 100}, {100, 100, 100}};
    std::vector<std::uint8_t> buffer(100);
    int request_id = -99;
    for (const auto& step : steps) {
        int size = step.size;
        EXPECT_EQ(provider_.TWPReceive(&request_id, buffer.data(), &size), step.rc) << step.size;
        EXPECT_EQ(size, step.size_after) << step.size;
        EXPECT_EQ(request_id, 21);
    }
    EXPECT_EQ(buffer, from_hex(reply));
    detach();
}

// Detaching while a connect-info call and a receive are waiting makes both return -6, and receive
// keeps returning -6 after the detach.
TEST_F(ShareProviderTest, DetachReleasesBlockedCallsWithStopping) {
    // Two requests out that the agent never answers: a connect info and a send.
    start_agent({"take", "ack", "reply:0:-", "take", "take"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    std::atomic<int> connect_rc{0}, receive_rc{0};
    std::thread connecting([&] {
        std::int32_t c = 0;
        std::uint8_t table[contract::kChannelTableSize];
        connect_rc = provider_.TWPGetConnectInfo("\\\\SRV\\Other", &c, table);
    });
    EXPECT_EQ(agent_->read_line(), "req cmd=34 rid=0 ch=0 name=Other nm=SRV data=-");
    const std::uint8_t bytes[] = {9};
    EXPECT_EQ(provider_.TWPSend(5, &connection, 0, bytes, 1), 1);
    EXPECT_EQ(agent_->read_line(), "req cmd=35 rid=5 ch=0 name=P nm=SRV data=09");
    std::thread receiving([&] {
        // This receive waits for request 5's reply, which the agent never sends.
        int id = 0, size = 2048;
        std::uint8_t buffer[2048];
        receive_rc = provider_.TWPReceive(&id, buffer, &size);
    });
    // Detach is what ends both waits, since the agent answers neither request.
    detach();
    connecting.join();
    receiving.join();
    EXPECT_EQ(connect_rc, -6);
    EXPECT_EQ(receive_rc, -6);
    int id = 0, size = 16;
    std::uint8_t buffer[16];
    EXPECT_EQ(provider_.TWPReceive(&id, buffer, &size), -6) << "still stopping after detach";
}

// The agent takes the queue lock and is killed while the provider's send waits. The send still
// returns 1, and a fresh agent, told the provider's id with "twpid:", finds request 31 already
// written.
TEST_F(ShareProviderTest, AgentKilledHoldingTheQueueLockDoesNotStopTheProvider) {
    start_agent({"take", "ack", "reply:0:-", "lock"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    ASSERT_EQ(agent_->read_line(), "locked");
    std::atomic<int> send_rc{0};
    std::thread sending([&] {
        const std::uint8_t bytes[] = {0x42};
        send_rc = provider_.TWPSend(31, &connection, 0, bytes, 1);
    });
    // Gives the send time to reach the held lock before the agent dies.
    sleep_ms(200);
    agent_->kill();
    sending.join();
    EXPECT_EQ(send_rc, 1);
    // A fresh agent serves the provider it learnt of before.
    start_agent({"twpid:" + std::to_string(static_cast<std::int32_t>(current_thread_id())), "take", "ack",
                 "reply:0:d1"});
    EXPECT_EQ(agent_->read_line(), "req cmd=35 rid=31 ch=0 name=P nm=SRV data=42");
    auto got = receive();
    EXPECT_EQ(got.rc, 1) << "the entry was written after the dead agent's lock was taken over";
    EXPECT_EQ(got.request_id, 31);
    EXPECT_EQ(got.data, from_hex("d1"));
    detach();
}

// A served port must have the right shape and a computer name of at most 15 bytes that is not
// registered as a network printer. That check ignores case, so netbox is matched against NetBox.
// Everything else returns -4, null arguments return -7, and an unknown connection id also returns
// -4.
TEST_F(ShareProviderTest, OnlyShareNamesOfShortComputerNamesAreServed) {
    auto ip = RegKey::create(RootKey::LocalMachine, "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\TWPIP");
    ASSERT_TRUE(ip && ip->key.set_string("ID3", "\\\\NetBox\\lp").ok());
    start_agent({"take", "ack", "reply:0:-"});
    attach();
    struct Case {
        std::string port;
        int rc;
    };
    const Case cases[] = {
        {"\\\\ABCDEFGHIJKLMNOP\\P", -4},  // 16-byte computer name
        {"\\\\SRV\\P\\extra", -4},
        {"SRV\\P", -4},
        {"\\\\SRV\\", -4},
        {"\\\\\\P", -4},
        {"\\\\SRV", -4},
        {"\\\\netbox\\P", -4},  // a network printer, not a share
        {"\\\\S\\" + std::string(256, 'p'), -4},
        {"\\\\ABCDEFGHIJKLMNO\\P", 0},  // 15 bytes: served
    };
    for (const auto& c : cases) {
        std::int32_t connection = 0;
        std::uint8_t table[contract::kChannelTableSize] = {};
        EXPECT_EQ(provider_.TWPGetConnectInfo(c.port.c_str(), &connection, table), c.rc) << c.port;
    }
    std::int32_t connection = 0;
    std::uint8_t table[contract::kChannelTableSize] = {};
    EXPECT_EQ(provider_.TWPGetConnectInfo(nullptr, &connection, table), -7);
    EXPECT_EQ(provider_.TWPGetConnectInfo("\\\\SRV\\P", nullptr, table), -7);
    EXPECT_EQ(provider_.TWPGetConnectInfo("\\\\SRV\\P", &connection, nullptr), -7);
    std::int32_t unknown = 77;
    EXPECT_EQ(provider_.TWPStatusRequest(1, &unknown, 0), -4);
    EXPECT_EQ(provider_.TWPSend(1, &unknown, 0, "x", 1), -4);
    // The single request line is the 15-byte computer's, so the refused calls sent nothing.
    EXPECT_EQ(agent_->read_line(), "req cmd=34 rid=0 ch=0 name=P nm=ABCDEFGHIJKLMNO data=-");
    detach();  // and nothing else reached the agent before the detach entry
}

// A null record pointer returns -7. Opening the global request queue afterwards creates it, so the
// provider left none behind.
TEST_F(ShareProviderTest, NullArgumentIsRefusedAndCreatesNothing) {
    auto module = load_library(TWPSHRE2_PATH);
    ASSERT_TRUE(module);
    module_ = *module;
    auto entry = get_proc_address(module_, "TWPGetProviderInfo");
    ASSERT_TRUE(entry);
    EXPECT_EQ(reinterpret_cast<TWPGetProviderInfoFn>(*entry)(nullptr), -7);
    common::SharedQueue global;
    global.open(common::QueueKind::GlobalRequest, 0);
    EXPECT_TRUE(global.created());
}

// The process id written under the agent's key is this process's own, so the provider is loaded
// where the agent claims to run and refuses with -11.
TEST_F(ShareProviderTest, RefusedInsideTheAgentsOwnProcess) {
    start_agent({});
    ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, "Software\\KAVRO\\TWPrinter\\Herald2")
                    ->key.set_dword("ProcessID", get_current_process_id())
                    .ok());
    EXPECT_EQ(load_and_attach(), -11);
}

// With no agent child started, the attach is refused with -11.
TEST_F(ShareProviderTest, RefusedWithoutARunningAgentAndTheGlobalQueueIsReleased) {
    EXPECT_EQ(load_and_attach(), -11);
    common::SharedQueue global;
    global.open(common::QueueKind::GlobalRequest, 0);
    EXPECT_TRUE(global.created()) << "the provider's attempt left nothing open";
}

// Only TWPGetProviderInfo is exported. The other entry points are reached through the record, and
// the internal C++ symbol is not visible either.
TEST_F(ShareProviderTest, OnlyExportIsTWPGetProviderInfo) {
    auto module = load_library(TWPSHRE2_PATH);
    ASSERT_TRUE(module);
    module_ = *module;
    EXPECT_TRUE(get_proc_address(module_, "TWPGetProviderInfo"));
    EXPECT_FALSE(get_proc_address(module_, "TWPReceive"));
    EXPECT_FALSE(get_proc_address(module_, "_ZN9shareprov5stateEv"));
}

TEST_F(ShareProviderTest, TimeOutScanWorksAcrossTheTickWrap) {
    // Attached and the request written shortly before the counter wraps; the
    // time-out falls after it.
    set_env("SendRcvTimeOut", 2000);
    set_env("TimeOutInterval", 500);
    set_tick_count_for_testing(0xFFFFFFFFu - 1500);
    start_agent({"take", "ack", "reply:0:-", "take"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    auto sent = Clock::now();
    std::uint32_t sent_tick = get_tick_count();
    ASSERT_GT(sent_tick, 0xFFFFFFFFu - 1500) << "written before the wrap";
    EXPECT_EQ(provider_.TWPStatusRequest(3, &connection, 0), 0);
    EXPECT_EQ(agent_->read_line(), "req cmd=36 rid=3 ch=0 name=P nm=SRV data=-");
    auto got = receive();
    EXPECT_EQ(got.rc, -1);
    EXPECT_EQ(got.request_id, 3);
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(2000));
    EXPECT_LT(get_tick_count(), sent_tick) << "the counter wrapped while the request waited";
    detach();
}

TEST_F(ShareProviderTest, TraceLinesFollowTheirLayouts) {
    // Flags 0x111 make the provider trace each step to the named file. Each layout below is one
    // line, preceded by CR LF and a time stamp.
    set_env("ShrDebugFlags", 0x111);
    ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, kEnv)->key.set_string("ShrDebugOutFileName", "C:\\shr.log").ok());
    start_agent({"take", "ack", "reply:0:-", "take", "ack", "reply:0:abcd"});
    attach();
    std::int32_t connection = connect("P");
    agent_->read_line();
    const std::uint8_t bytes[] = {'h', 'i'};
    EXPECT_EQ(provider_.TWPSend(8, &connection, 1, bytes, 2), 2);
    agent_->read_line();
    EXPECT_EQ(receive().rc, 2);
    detach();

    auto file = to_host_path("C:\\shr.log");
    ASSERT_TRUE(file);
    std::ifstream in(*file, std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(in)), {});
    char twpid[16];
    // The trace prints the thread id as lower-case hex after 0x.
    std::snprintf(twpid, sizeof twpid, "0x%x", current_thread_id());
    // Minutes since the computer started are not reduced: two places or more.
    const std::string stamp = R"(\r\n[ \d]*\d:[ \d]\d\.\d{3}  )";
    // Built with an explicit length of 18 because the bytes hold NULs, where the string's
    // constructor would otherwise stop. The 18 matches the L(18) of the ReqOut line.
    const std::string send_record = std::string("\x08\0\0\0\x01P\x23\0\0\0\x01\0\0\0\x02\0hi", 18);
    // The last layout ends in $, so the cancel trace must be the final line of the file.
    const std::string layouts[] = {
        stamp + R"(\\GlobalOut\\ L\(20\) \\GlobalOut\\ Wt=TWPSHARE2 TWPID=)" + twpid + R"(\r\n)",
        stamp + R"(TWPGetProviderInfo\. RC=0x0\r\n)",
        stamp + R"(\\ReqOut\\ L\(18\) TWPID=)" + twpid + R"( PID=0x([0-9a-f]+) CMD=35 NM=SRV\r\n  Data: )",
        stamp + R"(\\AckIn\\ L\(2340\) \\AckIn\\ TWPID=)" + twpid + R"( PID=0x[0-9a-f]+ Send=OK\r\n)",
        stamp + R"(\\RplyIn\\ L\(17\) TWPID=)" + twpid + R"( PID=0x[0-9a-f]+ NM=PRINTSRV\r\n  Data: )",
        stamp + R"(TWPReceive RC=0x2\r\n)",
        stamp + R"(\\ReqOut\\ L\(0\) Wait Read\. TWPID=)" + twpid + R"(\r\n)",
        stamp + R"(TWPReceiveCancel\. RC=0x0$)",
    };
    for (const auto& layout : layouts) {
        EXPECT_TRUE(std::regex_search(log, std::regex(layout))) << layout << "\n" << log;
    }
    EXPECT_NE(log.find(R"(CMD=35 NM=SRV)" "\r\n  Data: " + send_record), std::string::npos)
        << "the request record follows its line raw";
}

}  // namespace
