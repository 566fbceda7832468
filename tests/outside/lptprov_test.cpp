// The local-port provider as TWAPI2 drives it: loaded with the platform
// loader, bound through its export, called through its provider record, with
// a real simulated printer process behind a spooler printer's port.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "contract/provider.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/printer_command.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using namespace std::chrono_literals;

// The outcome of one TWPReceive call: its result, the id of the request answered, and either the
// reply bytes or, when the result is negative, placeholders as long as the needed size.
struct Reply {
    int result = 0;
    int id = 0;
    std::string bytes;
};

// A computer with:
//   Office   on port SIM1:, which leads to the simulated printer "Office Kestrel"
//   Plain    on port LPT1:, which is no port of the provider
//   \\ATTIC\Upstairs, a connection whose server reports port SIM1: too
//   Dark     on port SIM2:, whose simulated printer is not running
class LptProviderTest : public ::testing::Test {
protected:
    // The simulator is started first, so the port mapped below leads to a running printer. Then
    // the spooler printers and port mappings are set up, the library is loaded, both exports are
    // bound and the provider record is fetched.
    void SetUp() override {
        start_simulator();
        ASSERT_TRUE(platform::add_printer({.printer_name = "Office", .port_name = "SIM1:", .driver_name = "d"}));
        ASSERT_TRUE(platform::add_printer({.printer_name = "Plain", .port_name = "LPT1:", .driver_name = "d"}));
        ASSERT_TRUE(platform::add_printer({.printer_name = "Dark", .port_name = "SIM2:", .driver_name = "d"}));
        ASSERT_TRUE(platform::add_printer_connection(
            {.server_name = "ATTIC", .printer_name = "Upstairs", .port_name = "SIM1:", .driver_name = "d"}));
        // SIM2: is mapped to a name no running simulator serves, which lets Dark count as the
        // provider's own printer while being unreachable.
        ASSERT_TRUE(lptprov::map_port("SIM1:", "Office Kestrel"));
        ASSERT_TRUE(lptprov::map_port("SIM2:", "Switched Off"));

        // If any ASSERT below fails, SetUp stops. module_ stays kNullHandle in the early cases,
        // and TearDown then skips the cancel and the free.
        auto module = platform::load_library(TWP_LPT_PROVIDER);
        ASSERT_TRUE(module) << module.error().describe();
        module_ = *module;
        auto info = platform::get_proc_address(module_, "TWPGetProviderInfo");
        ASSERT_TRUE(info);
        auto local = platform::get_proc_address(module_, "TWPGetLocal");
        ASSERT_TRUE(local);
        get_provider_info_ = reinterpret_cast<TWPGetProviderInfoFn>(*info);
        get_local_ = reinterpret_cast<TWPGetLocalFn>(*local);
        ProviderRecord* record = nullptr;
        ASSERT_EQ(get_provider_info_(&record), 0);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->number3, 6u);
        // All later calls go through the function pointers in this copy. They point into the
        // loaded module, so they stay usable only until free_library in TearDown.
        record_ = *record;  // TWAPI2 keeps a copy, so do we
    }

    // Receiving is cancelled before the library is freed, because the cancel function itself lives
    // in the module.
    void TearDown() override {
        if (module_ != platform::kNullHandle) {
            record_.TWPReceiveCancel();
            EXPECT_TRUE(platform::free_library(module_));
        }
    }

    // Waits for the child's ready line, so requests made afterwards find the printer listening.
    // rfind(..., 0) == 0 is a prefix test.
    void start_simulator() {
        simulator_ = std::make_unique<twtest::ChildProcess>(twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", "Office Kestrel"}));
        std::string line = simulator_->read_line();
        ASSERT_EQ(line.rfind("ready: printer Office Kestrel", 0), 0u) << line;
    }

    // Connect info for an address: the result, and the connection it wrote.
    int connect(const char* address, std::string* connection = nullptr, std::vector<std::uint8_t>* table = nullptr) {
        char conn[260];
        std::uint8_t channels[128];
        // The buffer is prefilled with 0x55, so strnlen stops at the buffer size if the provider
        // writes no terminating zero.
        std::memset(conn, 0x55, sizeof conn);
        int n = record_.TWPGetConnectInfo(address, conn, channels);
        if (n > 0 && connection) connection->assign(conn, strnlen(conn, sizeof conn));
        // Each channel entry is 8 bytes, so a result of 5 copies 40 bytes of the table.
        if (n > 0 && table) table->assign(channels, channels + 8 * n);
        return n;
    }

    // size goes in as the buffer length. It comes back as the reply length on success, or as the
    // length needed on -5.
    Reply receive(int buffer_size = 2048) {
        Reply r;
        std::string buffer(static_cast<std::size_t>(buffer_size), '\0');
        int size = buffer_size;
        r.result = record_.TWPReceive(&r.id, buffer.data(), &size);
        if (r.result >= 0) r.bytes.assign(buffer.data(), static_cast<std::size_t>(size));
        else r.bytes.assign(static_cast<std::size_t>(size), '?');  // size carries the needed length
        return r;
    }

    twtest::TempMachineRoot root_;
    std::unique_ptr<twtest::ChildProcess> simulator_;
    platform::Handle module_ = platform::kNullHandle;
    TWPGetProviderInfoFn get_provider_info_ = nullptr;
    TWPGetLocalFn get_local_ = nullptr;
    ProviderRecord record_{};
};

// A positive connect result marks one of the provider's own printers, and it is the channel count.
// GetLocal returns 0 for those printers even when, like Dark, the printer is not running. Every
// other address gives -4 and a non-zero GetLocal result.
TEST_F(LptProviderTest, ConnectInfoAndGetLocalTellOwnPrintersFromOthers) {
    struct Case {
        const char* address;
        int connect_result;  // > 0: own printer with that many channels
        bool local;
    };
    const Case cases[] = {
        {"UFName:Office", 5, true},
        {"UFName:OFFICE", 5, true},               // letter case ignored, as the spooler does
        {"UFName:\\\\TWPHOST\\Office", 5, true},  // this computer's own name in front
        {"UFName:Plain", -4, false},              // a port the provider does not serve
        {"UFName:Nobody", -4, false},             // unknown to the spooler
        {"UFName:\\\\ATTIC\\Upstairs", -4, false},  // another computer's printer, whatever its port
        {"UFName:", -4, false},
        {"Office", -4, false},                    // not an address of this provider
        {"UFName:Dark", -1, true},                // its own, but the printer is not running
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::string connection;
        std::vector<std::uint8_t> table;
        EXPECT_EQ(connect(c.address, &connection, &table), c.connect_result);
        EXPECT_EQ(get_local_(c.address) == 0, c.local);
        if (c.connect_result > 0) {
            // Every accepted spelling of Office resolves to the port name, which later requests
            // use as their connection.
            EXPECT_EQ(connection, "SIM1:");
            // First entry: the status channel 4 with mode 4, little-endian.
            ASSERT_GE(table.size(), 8u);
            // The entry is two 32-bit little-endian values.
            EXPECT_EQ(std::vector<std::uint8_t>(table.begin(), table.begin() + 8),
                      (std::vector<std::uint8_t>{4, 0, 0, 0, 4, 0, 0, 0}));
        }
    }
    // Each null argument on its own gives -7.
    char conn[260];
    std::uint8_t channels[128];
    EXPECT_EQ(record_.TWPGetConnectInfo(nullptr, conn, channels), -7);
    EXPECT_EQ(record_.TWPGetConnectInfo("UFName:Office", nullptr, channels), -7);
    EXPECT_EQ(record_.TWPGetConnectInfo("UFName:Office", conn, nullptr), -7);
    EXPECT_NE(get_local_(nullptr), 0);
}

// Three requests are queued on one connection, and the replies come back in request order under
// their ids. TWPSend returns the number of bytes it accepted, and a device ID reply's result
// equals its byte count.
TEST_F(LptProviderTest, RepliesComeThroughReceiveUnderTheirIdsInOrder) {
    std::string connection;
    ASSERT_EQ(connect("UFName:Office", &connection), 5);
    const auto remain = twsim::command_ink_remain();
    EXPECT_EQ(record_.TWPDeviceIDRequest(101, connection.c_str()), 0);
    EXPECT_EQ(record_.TWPStatusRequest(102, connection.c_str(), 4), 0);
    EXPECT_EQ(record_.TWPSend(103, connection.c_str(), 0x10000005, remain.data(), static_cast<int>(remain.size())),
              static_cast<int>(remain.size()));

    Reply device_id = receive();
    Reply status = receive();
    Reply answer = receive();
    EXPECT_EQ(device_id.id, 101);
    EXPECT_NE(device_id.bytes.find("MFG:KAVRO;"), std::string::npos);
    EXPECT_EQ(device_id.result, static_cast<int>(device_id.bytes.size()));
    EXPECT_EQ(status.id, 102);
    EXPECT_EQ(status.bytes, "@BDC ST\r\nST:04;IQ:64646464;RV:0;TC:0000;\x0c");
    EXPECT_EQ(answer.id, 103);
    EXPECT_EQ(answer.bytes, "@BDC PS\r\nIR:00640064;\x0c");
}

// All the calls run while the array is initialised, in order, before any result is checked. None
// of them queues a reply, so the only reply waiting afterwards belongs to request 8.
TEST_F(LptProviderTest, RequestsThatCannotBeMadeSayWhy) {
    std::string connection;
    ASSERT_EQ(connect("UFName:Office", &connection), 5);
    const auto reset = twsim::command_reset();
    const int n = static_cast<int>(reset.size());
    struct Case {
        const char* what;
        int result;
        int expected;
    };
    const Case cases[] = {
        {"status on a channel the printer lacks", record_.TWPStatusRequest(1, connection.c_str(), 5), -3},
        {"commands to a status-only channel", record_.TWPSend(2, connection.c_str(), 4, reset.data(), n), -2},
        {"connection never handed out", record_.TWPStatusRequest(3, "LPT1:", 4), -4},
        {"connection never handed out (device ID)", record_.TWPDeviceIDRequest(4, "SIM9:"), -4},
        {"null connection", record_.TWPStatusRequest(5, nullptr, 4), -7},
        {"null data", record_.TWPSend(6, connection.c_str(), 0x10000005, nullptr, 5), -7},
        {"negative length", record_.TWPSend(7, connection.c_str(), 0x10000005, reset.data(), -1), -7},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    // The connection string is compared ignoring letter case, as port names are.
    EXPECT_EQ(record_.TWPStatusRequest(8, "sim1:", 4), 0);
    EXPECT_EQ(receive().id, 8);
}

// A buffer that is too small gives -5 along with the reply's id and its needed size, and the reply
// stays queued. A buffer exactly the needed size then succeeds, and the next receive moves on to
// the following request.
TEST_F(LptProviderTest, AReplyLargerThanTheBufferIsKeptForTheNextCall) {
    std::string connection;
    ASSERT_EQ(connect("UFName:Office", &connection), 5);
    ASSERT_EQ(record_.TWPDeviceIDRequest(7, connection.c_str()), 0);
    ASSERT_EQ(record_.TWPStatusRequest(8, connection.c_str(), 4), 0);

    Reply small = receive(4);
    EXPECT_EQ(small.result, -5);
    EXPECT_EQ(small.id, 7);
    const std::size_t needed = small.bytes.size();
    ASSERT_GT(needed, 4u);
    EXPECT_EQ(receive(static_cast<int>(needed) - 1).result, -5);  // still too small: still kept

    Reply whole = receive(static_cast<int>(needed));
    EXPECT_EQ(whole.result, static_cast<int>(needed));
    EXPECT_EQ(whole.id, 7);
    EXPECT_NE(whole.bytes.find("MFG:KAVRO;"), std::string::npos);
    Reply next = receive();
    EXPECT_EQ(next.id, 8);  // the kept reply is handed out once
    EXPECT_EQ(next.bytes.rfind("@BDC ST\r\n", 0), 0u);
}

// The receiver thread blocks because nothing was requested. After the cancel, receive and connect
// both give -6 until get_provider_info is called again. result is read only after join.
TEST_F(LptProviderTest, CancelEndsABlockedReceiveAndTheProviderCanAttachAgain) {
    std::atomic<bool> returned{false};
    int result = 0;
    std::thread receiver([&] {
        result = receive().result;
        returned = true;
    });
    // The sleep only gives the thread time to block; it proves no ordering.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load());  // nothing was asked, so it still waits
    EXPECT_EQ(record_.TWPReceiveCancel(), 0);
    receiver.join();
    EXPECT_EQ(result, -6);
    EXPECT_EQ(receive().result, -6);  // receiving has ended
    EXPECT_EQ(connect("UFName:Office"), -6);

    // The re-fetched record is not used. The calls below still go through record_, so the copied
    // functions keep working once the provider is attached again.
    ProviderRecord* again = nullptr;
    ASSERT_EQ(get_provider_info_(&again), 0);
    std::string connection;
    ASSERT_EQ(connect("UFName:Office", &connection), 5);
    ASSERT_EQ(record_.TWPStatusRequest(9, connection.c_str(), 4), 0);
    EXPECT_EQ(receive().id, 9);
}

TEST_F(LptProviderTest, APrinterThatGoesAwayFailsItsRequestsAndIsReachedAgainWhenBack) {
    std::string connection;
    ASSERT_EQ(connect("UFName:Office", &connection), 5);
    {
        auto control = twsim::SimulatorConnection::connect("Office Kestrel");
        ASSERT_TRUE(control);
        // The setting is sent through a control connection that closes at the end of this block,
        // before the request is made.
        ASSERT_TRUE((*control)->set({"silent=1"}));
    }
    ASSERT_EQ(record_.TWPStatusRequest(21, connection.c_str(), 4), 0);
    // The request is still pending when the printer dies, so it ends as a -1 reply under its own
    // id.
    simulator_->kill();
    Reply lost = receive();
    EXPECT_EQ(lost.id, 21);
    EXPECT_EQ(lost.result, -1);

    // With no printer running, the request is refused at once rather than queued.
    EXPECT_EQ(record_.TWPStatusRequest(22, connection.c_str(), 4), -1);  // nobody to ask
    // The restarted printer has the same name, so the existing mapping and connection reach it
    // without a new connect info.
    start_simulator();
    ASSERT_EQ(record_.TWPStatusRequest(23, connection.c_str(), 4), 0);
    Reply back = receive();
    EXPECT_EQ(back.id, 23);
    EXPECT_EQ(back.bytes.rfind("@BDC ST\r\n", 0), 0u);
}

// The device_id helper asks for connect info each time, so remapping SIM1: between the two calls
// is picked up on the second request.
TEST_F(LptProviderTest, APortMappedToAnotherPrinterIsFollowedAtTheNextConnectInfo) {
    auto second = twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"serve", "Second", "--model", "kestrel-870"});
    ASSERT_EQ(second.read_line().rfind("ready: printer Second", 0), 0u);
    auto device_id = [&](int id) {
        std::string connection;
        EXPECT_EQ(connect("UFName:Office", &connection), 5);
        EXPECT_EQ(record_.TWPDeviceIDRequest(id, connection.c_str()), 0);
        Reply r = receive();
        EXPECT_EQ(r.id, id);
        return r.bytes;
    };
    EXPECT_NE(device_id(31).find("MDL:Kestrel 800;"), std::string::npos);
    ASSERT_TRUE(lptprov::map_port("SIM1:", "Second"));
    EXPECT_NE(device_id(32).find("MDL:Kestrel 870;"), std::string::npos);
}

// Four threads send 25 requests each on different channels, with ids 1000 * (t + 1) + i (thread
// 2's eighth request is 3007). Comparing multisets requires each id to arrive exactly once. ids is
// touched only by the receiver and is read after its join.
TEST_F(LptProviderTest, ManyThreadsRequestWhileOneReceives) {
    std::string connection;
    ASSERT_EQ(connect("UFName:Office", &connection), 5);
    constexpr int kThreads = 4, kEach = 25;
    const int channels[kThreads] = {4, 0x10010003, 0x10000003, 0x02000001};
    std::multiset<int> ids;
    std::thread receiver([&] {
        for (int i = 0; i < kThreads * kEach; ++i) {
            Reply r = receive();
            // Stops early on a failed receive, so a lost reply ends in a count mismatch rather
            // than a hang.
            if (r.result < 0) break;
            ids.insert(r.id);
        }
    });
    std::vector<std::thread> askers;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        askers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (record_.TWPStatusRequest(1000 * (t + 1) + i, connection.c_str(), channels[t]) != 0) ++refused;
        });
    }
    for (auto& a : askers) a.join();
    receiver.join();
    EXPECT_EQ(refused.load(), 0);
    std::multiset<int> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) expected.insert(1000 * (t + 1) + i);
    EXPECT_EQ(ids, expected);
}

// Registering twice must set slot TWP2 to "LPT" exactly once and keep TWP1's value. The path
// stored is the one registered last.
TEST(LptConfigTest, RegistrationSwitchesSlotZeroOnOnce) {
    twtest::TempMachineRoot root;
    using platform::RegKey;
    using platform::RootKey;
    auto router = RegKey::create(RootKey::LocalMachine, contract::kRouterKey);
    ASSERT_TRUE(router);
    ASSERT_TRUE(router->key.set_string("TWP1", "SHARE"));  // another slot's switch stays

    ASSERT_TRUE(lptprov::register_provider("C:\\WINNT\\SYSTEM32\\TWPLPT.DLL"));
    ASSERT_TRUE(lptprov::register_provider("/elsewhere/TwpLpt.so"));
    std::map<std::string, std::string> values;
    // Enumerates values until enum_value fails. Comparing whole maps catches any extra slot a
    // second registration might add.
    for (std::uint32_t i = 0;; ++i) {
        auto v = router->key.enum_value(i);
        if (!v) break;
        values[v->name] = *router->key.query_string(v->name);
    }
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"TWP1", "SHARE"}, {"TWP2", "LPT"}}));
    auto provider = RegKey::open(RootKey::LocalMachine, contract::kLocalPortProviderKey);
    ASSERT_TRUE(provider);
    EXPECT_EQ(*provider->query_string("Path"), "/elsewhere/TwpLpt.so");

    // free_sim_port gives the lowest SIM port with no mapping. simulator_of_port ignores letter
    // case and fails for an unmapped port.
    EXPECT_EQ(lptprov::free_sim_port().value(), "SIM1:");
    ASSERT_TRUE(lptprov::map_port("SIM1:", "A"));
    EXPECT_EQ(lptprov::free_sim_port().value(), "SIM2:");
    EXPECT_EQ(*lptprov::simulator_of_port("sim1:"), "A");
    EXPECT_FALSE(lptprov::simulator_of_port("SIM2:"));
}

// A port is taken when it leads to another simulated printer or another
// printer of the spooler sits on it, mapped or not.
TEST(LptConfigTest, TakenPortsAreNamedAndSkipped) {
    twtest::TempMachineRoot root;
    ASSERT_TRUE(lptprov::map_port("SIM1:", "A"));
    ASSERT_TRUE(platform::add_printer({.printer_name = "A", .port_name = "SIM1:", .driver_name = "d"}));
    ASSERT_TRUE(platform::add_printer({.printer_name = "Hand Made", .port_name = "sim2:", .driver_name = "d"}));
    // SIM1: is mapped, and sim2: has a spooler printer in lower case, so both count as taken and
    // SIM3: is the first free port.
    EXPECT_EQ(lptprov::free_sim_port().value(), "SIM3:");
    struct Case {
        const char* port;
        const char* printer;
        const char* holder;  // nullptr: free for that printer
    } const cases[] = {
        {"SIM1:", "a", nullptr},
        {"SIM1:", "B", "leads to the simulated printer \"A\""},
        {"SIM2:", "Hand Made", nullptr},
        {"SIM2:", "B", "printer \"Hand Made\" is on it"},
        {"SIM3:", "B", nullptr},
    };
    // A port counts as free for the printer that already holds it, matched ignoring letter case
    // ("a" for "A"). For any other printer the check fails with ERROR_ALREADY_EXISTS, and the text
    // names the holder.
    for (const auto& c : cases) {
        platform::Status s = lptprov::check_port_free(c.port, c.printer);
        SCOPED_TRACE(std::string(c.port) + " for " + c.printer);
        if (!c.holder) {
            EXPECT_TRUE(s.ok()) << s.error().describe();
            continue;
        }
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().code, platform::ERROR_ALREADY_EXISTS);
        EXPECT_NE(s.error().text.find(c.holder), std::string::npos) << s.error().text;
    }
}

}  // namespace
