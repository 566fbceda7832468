// A real twprinter-sim process per test, in a machine root of its own,
// reached through the client library and changed with the control tool while
// it runs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "outside/printer_sim/endpoint.h"
#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/printer_command.h"
#include "outside/printer_sim/sim_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using namespace std::chrono_literals;
using twsim::Bytes;
using twsim::SimulatorConnection;

// Turns a byte-count result into a plain status: an empty status on success, otherwise the call's
// error. This lets the refusal table hold send() outcomes next to calls that already return
// SimStatus.
twsim::SimStatus as_status(const twsim::SimResult<std::int32_t>& r) {
    if (r) return {};
    return r.error();
}

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Runs the control tool to its end; its exit code.
int tool(const std::vector<std::string>& args) {
    // The tool's output is read line by line until read_line gives an empty string, and only then
    // does the call wait for the exit code. The output itself is thrown away.
    auto child = twtest::spawn_program(TWPRINTER_SIM_PROGRAM, args);
    while (!child.read_line(20000).empty()) {
    }
    return child.wait();
}

// Each test gets a simulator named kName, started by SetUp and kept as servers_[0]. Tests that
// start more printers add them after it, so index 0 always refers to the first one.
class SimProcessTest : public ::testing::Test {
protected:
    static constexpr const char* kName = "Office Kestrel";

    // Every test starts with the default printer already serving, so a test that runs the tool's
    // serve command for kName expects it to be refused.
    void SetUp() override { start(kName); }

    // The child is stored in servers_ before its first line is read, so it lives as long as the
    // fixture. The first line must start with "ready: printer <name>"; rfind at position 0 is the
    // starts-with check. Extra arguments such as a model go after the name.
    twtest::ChildProcess& start(const std::string& name, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"serve", name};
        args.insert(args.end(), extra.begin(), extra.end());
        servers_.push_back(std::make_unique<twtest::ChildProcess>(twtest::spawn_program(TWPRINTER_SIM_PROGRAM, args)));
        std::string line = servers_.back()->read_line();
        // A wrong first line records a failure but does not stop the test. The reference is still
        // returned.
        EXPECT_EQ(line.rfind("ready: printer " + name, 0), 0u) << line;
        return *servers_.back();
    }

    // On failure this records a non-fatal expectation and returns nullptr, so callers follow it
    // with ASSERT_TRUE on the pointer.
    std::unique_ptr<SimulatorConnection> connect(const std::string& name = kName) {
        auto c = SimulatorConnection::connect(name);
        EXPECT_TRUE(c) << c.error().describe();
        return c ? std::move(*c) : nullptr;
    }

    // Asks for status and waits for its reply.
    std::string status(SimulatorConnection& c, std::uint32_t id, std::uint32_t channel = twsim::kStatusChannel) {
        // The reply must carry the same request id and channel that were asked for. Otherwise a
        // stray or reordered reply would pass as this one.
        EXPECT_TRUE(c.request_status(id, channel));
        auto r = c.receive(20s);
        EXPECT_TRUE(r) << r.error().describe();
        if (!r) return {};
        EXPECT_EQ(r->request_id, id);
        EXPECT_EQ(r->channel, channel);
        return text(r->data);
    }

    // Declared before servers_, so it is destroyed after them: the child processes are torn down
    // while their machine root still exists.
    twtest::TempMachineRoot root_;
    std::vector<std::unique_ptr<twtest::ChildProcess>> servers_;
};

TEST_F(SimProcessTest, AnswersThroughTheClientLibrary) {
    // Lookup by name ignores case, so this mixed-case spelling reaches the printer that SetUp
    // started as "Office Kestrel".
    auto c = connect("office KESTREL");  // names ignore letter case
    ASSERT_TRUE(c);
    auto channels = c->channels();
    ASSERT_TRUE(channels);
    std::vector<std::uint32_t> numbers;
    // The channel table comes back in the printer's own order, and the expected vector checks that
    // order along with the numbers.
    for (const auto& e : *channels) numbers.push_back(static_cast<std::uint32_t>(e.channel));
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{4, 0x10000005, 0x10010003, 0x10000003, 0x02000001}));

    ASSERT_TRUE(c->request_device_id(41));
    auto id = c->receive(20s);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->request_id, 41u);
    EXPECT_NE(text(id->data).find("MDL:Kestrel 800;"), std::string::npos);

    EXPECT_EQ(status(*c, 42), "@BDC ST\r\nST:04;IQ:64646464;RV:0;TC:0000;\x0c");

    // send() returns the number of bytes taken, and command_ink_remain() is five bytes
    // ('i','r',1,0,0x80), hence the 5 expected below.
    auto sent = c->send(43, twsim::kCommandChannel, twsim::command_ink_remain());
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, 5);
    auto reply = c->receive(20s);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->request_id, 43u);
    EXPECT_EQ(text(reply->data), "@BDC PS\r\nIR:00640064;\x0c");

    // The command channel can be opened and then closed again. The refusal test shows that closing
    // it without opening it first is refused.
    EXPECT_TRUE(c->open_channel(twsim::kCommandChannel));
    EXPECT_TRUE(c->close_channel(twsim::kCommandChannel));
}

TEST_F(SimProcessTest, RefusalsNameTheProblem) {
    auto c = connect();
    ASSERT_TRUE(c);
    struct Case {
        const char* what;
        twsim::SimStatus result;
        twsim::WireResult expected;
    };
    // Each call runs as this array is built, in listed order and on one connection, before any
    // check looks at the results.
    Case cases[] = {
        {"send to a status-only channel", as_status(c->send(1, twsim::kStatusChannel, twsim::command_reset())),
         twsim::WireResult::WrongMode},
        {"status on a channel it lacks", c->request_status(2, 5), twsim::WireResult::UnknownChannel},
        {"open a channel it lacks", c->open_channel(0x10000004), twsim::WireResult::UnknownChannel},
        {"close a channel never opened", c->close_channel(4), twsim::WireResult::NotOpen},
        {"an unknown setting", c->set({"colour=red"}), twsim::WireResult::BadControl},
    };
    for (const auto& k : cases) {
        ASSERT_FALSE(k.result.ok()) << k.what;
        EXPECT_EQ(k.result.error().refusal(), k.expected) << k.what << ": " << k.result.error().describe();
    }
    // None of them produced a reply.
    auto r = c->receive(200ms);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error().code, platform::ERROR_TIMEOUT);
}

TEST_F(SimProcessTest, ControlToolChangesAreSeenInTheNextStatus) {
    auto c = connect();
    ASSERT_TRUE(c);
    // The tool changes the running printer from outside. The very next status on an already open
    // connection shows the change, with no reconnect.
    EXPECT_EQ(tool({"set", kName, "ink.black=0", "ink.cyan=NA"}), 0);
    EXPECT_EQ(status(*c, 1), "@BDC ST\r\nST:00;ER:05;IQ:00NA6464;RV:0;TC:0000;\x0c");

    // A printer command changes it back, as the status window's button would.
    EXPECT_EQ(tool({"set", kName, "ink.all=50", "paperout=1"}), 0);
    // Setting paperout adds an error code to the status. The paper-out-return command below clears
    // it, and the status then matches the normal form with the new ink level of 50 in every slot.
    EXPECT_NE(status(*c, 2).find("ER:06;"), std::string::npos);
    ASSERT_TRUE(c->send(3, twsim::kCommandChannel, twsim::command_paper_out_return()));
    auto r = c->receive(20s);
    ASSERT_TRUE(r);
    EXPECT_EQ(text(r->data), "pe:01:OK;\x0c");
    EXPECT_EQ(status(*c, 4), "@BDC ST\r\nST:04;IQ:32323232;RV:0;TC:0000;\x0c");

    // show() lists the current settings as key=value lines. So the command sent over the wire is
    // seen to have reset paperout, while the ink level set by the tool stays.
    auto shown = c->show();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("ink.black=50\n"), std::string::npos);
    EXPECT_NE(shown->find("paperout=0\n"), std::string::npos);
}

TEST_F(SimProcessTest, ShowAsJsonHoldsTheModelTheSettingsAndTheReplies) {
    EXPECT_EQ(tool({"set", kName, "ink.cyan=7", "jam=1"}), 0);
    auto child = twtest::spawn_program(TWPRINTER_SIM_PROGRAM, {"show", kName, "--json"});
    std::string out;
    // Lines are rejoined with newlines so the whole output parses as one JSON document.
    for (std::string line; !(line = child.read_line(20000)).empty();) out += line + "\n";
    ASSERT_EQ(child.wait(), 0) << out;
    auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["printer-name"], kName);
    EXPECT_EQ(j["printer-make-and-model"], "Kestrel 800");
    // Setting values come back as JSON strings, "7" and "1", not numbers.
    EXPECT_EQ(j["settings"]["ink.cyan"], "7");
    EXPECT_EQ(j["settings"]["jam"], "1");
    EXPECT_EQ(j["status-reply"].get<std::string>().rfind("@BDC ST", 0), 0u) << out;
    EXPECT_NE(j["printer-device-id"].get<std::string>().find("MDL:Kestrel 800;"), std::string::npos) << out;
}

TEST_F(SimProcessTest, ControlToolExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // 0 is success, 2 is bad usage (missing or malformed arguments, a value out of range, a bad
    // name, an unknown model), and 1 is a well-formed request that fails: a printer that is not
    // there, or a name that already serves.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--version"}, 0},
        {{"show", kName}, 0},
        {{"list"}, 0},
        {{"models"}, 0},
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"set", kName}, 2},
        {{"set", kName, "ink.black"}, 2},
        {{"set", kName, "ink.black=999"}, 2},
        {{"set", "bad/name", "jam=1"}, 2},
        {{"serve", "x", "--model", "unknown"}, 2},
        {{"set", "Nobody Here", "jam=1"}, 1},
        {{"show", "Nobody Here"}, 1},
        {{"serve", kName}, 1},  // already running
    };
    for (const auto& c : cases) {
        std::string line;
        // The arguments are joined with spaces only to label a failing case.
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(tool(c.args), c.code) << line;
    }
    // The refused ones changed nothing and the printer still runs.
    auto conn = connect();
    ASSERT_TRUE(conn);
    // Bad arguments must not have touched the running printer, so its status still equals the
    // startup status from the first test.
    EXPECT_EQ(status(*conn, 1), "@BDC ST\r\nST:04;IQ:64646464;RV:0;TC:0000;\x0c");
}

TEST_F(SimProcessTest, SilentPrinterLeavesReceiveWaitingUntilCancelled) {
    auto c = connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->set({"silent=1"}));
    ASSERT_TRUE(c->request_status(7, twsim::kStatusChannel));
    // Both requests are accepted by the silent printer, yet neither gets a reply.
    ASSERT_TRUE(c->send(8, twsim::kCommandChannel, twsim::command_ink_information()));

    // The main thread reads this flag while the receiver may still be writing it, so it is atomic.
    // code is plain because it is only read after join().
    std::atomic<bool> returned{false};
    platform::WinError code = 0;
    std::thread receiver([&] {
        // No timeout is given, so this blocks until a reply comes or the receive is cancelled.
        auto r = c->receive();
        if (!r) code = r.error().code;
        returned = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned) << "a silent printer's request must not be answered";
    // Cancelling wakes the blocked receive with kReceiveCancelled.
    c->cancel_receive();
    receiver.join();
    EXPECT_EQ(code, twsim::kReceiveCancelled);
    // Cancelling is the end of receiving on that connection.
    auto again = c->receive(10ms);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, twsim::kReceiveCancelled);

    // Once it answers again, new requests get replies; the withheld ones never come.
    auto other = connect();
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->set({"silent=0"}));
    EXPECT_EQ(status(*other, 9).substr(0, 9), "@BDC ST\r\n");
    // After reply 9, nothing else arrives: the two requests taken while silent stay unanswered.
    EXPECT_FALSE(other->receive(100ms));
}

TEST_F(SimProcessTest, BusyPrinterAnswersLateButInOrder) {
    auto c = connect();
    ASSERT_TRUE(c);
    // The delay is fixed when a request is taken. Request 1 is sent under busy=400, and busy is
    // back to 0 before request 2.
    ASSERT_TRUE(c->set({"busy=400"}));
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(c->request_status(1, twsim::kStatusChannel));
    ASSERT_TRUE(c->set({"busy=0"}));
    ASSERT_TRUE(c->send(2, twsim::kCommandChannel, twsim::command_cartridge_check()));
    // The second receive waits until after the first reply's arrival time is recorded, so the 400
    // ms check measures reply 1 alone.
    auto first = c->receive(20s);
    auto arrived = std::chrono::steady_clock::now();
    auto second = c->receive(20s);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // Reply 2 had no delay, yet it still comes after reply 1: replies leave in request order.
    EXPECT_EQ(first->request_id, 1u) << "a later, quicker reply must not overtake";
    EXPECT_EQ(second->request_id, 2u);
    EXPECT_GE(arrived - asked, 400ms);
    EXPECT_EQ(text(second->data), "ex:00:OK;\x0c");
}

TEST_F(SimProcessTest, TwoClientsAtOnceEachGetTheirOwnReplies) {
    auto a = connect();
    auto b = connect();
    ASSERT_TRUE(a && b);
    // Each client sends all 100 requests first, alternating the status channel (even i) and the
    // command-status channel (odd i), and then reads 100 replies. Any failure returns early, so
    // the size checks below catch it.
    auto run = [&](SimulatorConnection& c, std::uint32_t base, std::vector<std::uint32_t>& got) {
        for (std::uint32_t i = 0; i < 100; ++i) {
            std::uint32_t channel = i % 2 ? twsim::kCommandStatusChannel : twsim::kStatusChannel;
            if (!c.request_status(base + i, channel)) return;
        }
        for (int i = 0; i < 100; ++i) {
            auto r = c.receive(20s);
            if (!r) return;
            got.push_back(r->request_id);
        }
    };
    std::vector<std::uint32_t> got_a, got_b;
    // The bases keep the id ranges apart: a must see 1000..1099 and b 5000..5099, each in order,
    // with none of the other's ids.
    std::thread ta([&] { run(*a, 1000, got_a); });
    std::thread tb([&] { run(*b, 5000, got_b); });
    ta.join();
    tb.join();
    ASSERT_EQ(got_a.size(), 100u);
    ASSERT_EQ(got_b.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(got_a[i], 1000 + i);
        EXPECT_EQ(got_b[i], 5000 + i);
    }
    // One client's change is the other's next status.
    ASSERT_TRUE(a->set({"jam=1"}));
    EXPECT_NE(status(*b, 1).find("ST:00;ER:04;"), std::string::npos);
}

TEST_F(SimProcessTest, ABadClientIsDroppedAndTheOthersAreServed) {
    auto good = connect();
    ASSERT_TRUE(good);
    auto path = twsim::socket_path(kName);
    ASSERT_TRUE(path);
    // A raw socket bypasses the client library, so the test can write bytes that the library would
    // never produce.
    auto raw = twsim::connect_to(*path);
    ASSERT_TRUE(raw);
    // A header announcing far more than a frame may carry, then random bytes.
    std::uint8_t header[twsim::kHeaderSize] = {0xFF, 0xFF, 0xFF, 0x7F, 6, 0};
    // MSG_NOSIGNAL makes a write after the simulator has closed return an error instead of raising
    // SIGPIPE in the test process.
    ASSERT_EQ(::send(raw->get(), header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
    std::uint8_t junk[64];
    // The junk is filler after the oversized header. Its send result is ignored because the
    // simulator may already have closed the socket.
    for (std::size_t i = 0; i < sizeof junk; ++i) junk[i] = static_cast<std::uint8_t>(i * 37);
    (void)::send(raw->get(), junk, sizeof junk, MSG_NOSIGNAL);
    std::uint8_t b;
    // recv returning 0 means orderly end of stream: the simulator closed this socket rather than
    // waiting for the announced length.
    EXPECT_EQ(::recv(raw->get(), &b, 1, 0), 0) << "the simulator closes a connection that breaks the protocol";
    // The good client, connected before the bad one, is still answered.
    EXPECT_EQ(status(*good, 3).substr(0, 9), "@BDC ST\r\n");
}

TEST_F(SimProcessTest, RequestsFlaggedRefusalOnlyAreAnsweredOnlyWhenRefused) {
    auto path = twsim::socket_path(kName);
    ASSERT_TRUE(path);
    auto raw = twsim::connect_to(*path);
    ASSERT_TRUE(raw);
    // Without a receive timeout, a simulator that stopped answering would hang the test. With it,
    // recv fails and the ASSERT_GT below reports how far the exchange got.
    timeval limit{20, 0};
    ::setsockopt(raw->get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    struct Request {
        twsim::FrameKind kind;
        std::uint32_t request_id;
        std::uint32_t channel;
        std::uint16_t flags;
    };
    const Request requests[] = {
        {twsim::FrameKind::Status, 71, twsim::kStatusChannel, twsim::kFlagRefusalOnly},  // accepted: the reply only
        {twsim::FrameKind::Status, 72, 5, twsim::kFlagRefusalOnly},                      // no such channel
        {twsim::FrameKind::Send, 73, twsim::kStatusChannel, twsim::kFlagRefusalOnly},    // no commands there
        {twsim::FrameKind::Status, 74, twsim::kStatusChannel, 0},                        // answer and reply
        {twsim::FrameKind::Channels, 0, 0, 0},                                          // the last answer
    };
    Bytes stream;
    std::uint32_t tag = 0;
    for (const auto& r : requests) {
        twsim::FrameHeader h;
        h.kind = r.kind;
        h.flags = r.flags;
        h.tag = ++tag;
        h.request_id = r.request_id;
        h.channel = r.channel;
        // Only the Send frame carries a payload, the reset command. The others are empty.
        Bytes frame = twsim::encode_frame(h, r.kind == twsim::FrameKind::Send ? twsim::command_reset() : Bytes{});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(::send(raw->get(), stream.data(), stream.size(), MSG_NOSIGNAL), static_cast<ssize_t>(stream.size()));

    std::vector<std::string> seen;
    twsim::FrameReader reader;
    bool last = false;
    // The loop stops at the answer for the last tag, the Channels request. It is answered at once
    // and comes last, so every earlier answer and reply has been read by then.
    while (!last) {
        std::uint8_t buffer[4096];
        ssize_t got = ::recv(raw->get(), buffer, sizeof buffer, 0);
        ASSERT_GT(got, 0) << "the simulator stopped answering after " << seen.size() << " frames";
        // recv may split or join frames. FrameReader buffers the bytes and hands out only complete
        // frames.
        reader.feed({buffer, static_cast<std::size_t>(got)});
        while (auto f = reader.next()) {
            if (f->header.kind == twsim::FrameKind::Reply) {
                seen.push_back("reply " + std::to_string(f->header.request_id));
            } else {
                seen.push_back("answer " + std::to_string(f->header.tag) + " " + std::to_string(f->header.result));
                last = f->header.tag == tag;
            }
        }
    }
    // Tag 1 was accepted with refusal-only set, so it gets its reply but no answer. Tags 2 and 3
    // are refused and get only an answer, carrying their refusal codes. Tag 4 has no flag, so it
    // gets both an answer and a reply. The Channels answer carries 5, the count of channels listed
    // in the first test.
    EXPECT_EQ(seen, (std::vector<std::string>{"reply 71", "answer 2 -3", "answer 3 -4", "answer 4 0", "reply 74",
                                              "answer 5 5"}));
}

TEST_F(SimProcessTest, StoppedByPidItRemovesItsEndpoint) {
    auto pid_file = twsim::pid_path(kName);
    auto sock = twsim::socket_path(kName);
    ASSERT_TRUE(pid_file && sock);
    long pid = 0;
    std::string name;
    {
        // The pid file holds the pid, one separator character, and then the printer name on the
        // rest of the line.
        std::ifstream in(*pid_file);
        in >> pid;
        in.ignore();
        std::getline(in, name);
    }
    EXPECT_EQ(pid, servers_[0]->pid());
    EXPECT_EQ(name, kName);

    auto c = connect();
    ASSERT_TRUE(c);
    // This receive blocks with no timeout. Once the simulator exits, the connection breaks and the
    // receive must fail with ERROR_BROKEN_PIPE.
    std::thread waiting([&] {
        auto r = c->receive();
        EXPECT_FALSE(r);
        if (!r) {
            EXPECT_EQ(r.error().code, platform::ERROR_BROKEN_PIPE);
        }
    });
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
    // SIGTERM still ends the process with exit code 0, after it has removed its pid file and
    // socket.
    EXPECT_EQ(servers_[0]->wait(), 0);
    waiting.join();
    EXPECT_FALSE(std::filesystem::exists(*pid_file));
    EXPECT_FALSE(std::filesystem::exists(*sock));
    auto gone = SimulatorConnection::connect(kName);
    ASSERT_FALSE(gone);
    // With the socket gone, connecting by name fails as file-not-found rather than as a refused
    // connection.
    EXPECT_EQ(gone.error().code, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(c->request_status(1, 4));
}

TEST_F(SimProcessTest, StopCommandEndsItAndTheNameCanServeAgain) {
    // A second printer of another model keeps running, so the stop command is checked to end only
    // the printer it names.
    start("Second", {"--model", "kestrel-870"});
    EXPECT_EQ(tool({"stop", kName}), 0);
    EXPECT_EQ(servers_[0]->wait(), 0);
    auto listed = twsim::list_printers();
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "Second");
    // answering reports that the listed printer replies, not just that its files exist.
    EXPECT_TRUE((*listed)[0].answering);

    // The model is given here by display name, while other calls use the id form. The longer IQ
    // field in the status below shows that this model's ink set took effect under the reused name.
    start(kName, {"--model", "Kestrel 860"});
    auto c = connect();
    ASSERT_TRUE(c);
    EXPECT_EQ(status(*c, 1), "@BDC ST\r\nST:04;IQ:646464646464;RV:0;TC:0000;\x0c");
}

// Print data is the printer's paper output: every byte in order, however
// many frames it took, and a printer that starts again has printed nothing.
TEST_F(SimProcessTest, PrintDataIsKeptInOrderUntilThePrinterStartsAgain) {
    // At 2 * kMaxPayload + 7 bytes, the data cannot fit in two frames. The pattern depends on
    // position, so chunks from different offsets differ.
    std::string data(2 * twsim::kMaxPayload + 7, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    auto c = connect();
    ASSERT_TRUE(c);
    auto taken = c->print(twsim::as_bytes(data));
    ASSERT_TRUE(taken) << taken.error().describe();
    // print() returns the full length taken, even though the data spans several frames.
    EXPECT_EQ(*taken, static_cast<std::int64_t>(data.size()));
    ASSERT_TRUE(c->print(twsim::as_bytes("tail")));
    auto path = twsim::printed_path(kName);
    ASSERT_TRUE(path);
    auto read = [&] {
        std::ifstream in(*path, std::ios::binary);
        // The file is read whole in binary mode. The checks use == inside EXPECT_TRUE, so a
        // mismatch reports only the size.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(read() == data + "tail") << read().size() << " bytes";
    auto shown = c->show();
    ASSERT_TRUE(shown);
    // "tail" adds 4 bytes, so the count shown is data.size() + 4.
    EXPECT_NE(shown->find("# printed: " + std::to_string(data.size() + 4) + " bytes"), std::string::npos) << *shown;

    // The client is dropped before the printer is stopped. The output file is checked again after
    // the process has exited.
    c.reset();
    EXPECT_EQ(tool({"stop", kName}), 0);
    EXPECT_EQ(servers_[0]->wait(), 0);
    EXPECT_TRUE(read() == data + "tail") << "the output stays after the printer ends";
    start(kName);
    // Starting the printer again empties the output file, even though stopping it had left the
    // file in place.
    EXPECT_EQ(read(), "");
}

TEST_F(SimProcessTest, StartLeavesItRunningInTheBackground) {
    // The tool returns only once the printer answers. This printer is not in servers_, so the test
    // must stop it itself.
    EXPECT_EQ(tool({"start", "Background", "--model", "kestrel-860"}), 0) << "returns once the printer answers";
    auto c = SimulatorConnection::connect("background");
    ASSERT_TRUE(c) << c.error().describe();
    EXPECT_EQ(status(**c, 1), "@BDC ST\r\nST:04;IQ:646464646464;RV:0;TC:0000;\x0c");
    // A second start under the same name fails with 1, as serving an existing name does.
    EXPECT_EQ(tool({"start", "Background"}), 1) << "one simulator per name";
    EXPECT_EQ(tool({"stop", "Background"}), 0);
    // Stopping the background printer breaks the open connection, so its pending receive fails
    // with ERROR_BROKEN_PIPE.
    auto r = (*c)->receive(20s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, platform::ERROR_BROKEN_PIPE);
}

// Random requests, well framed but with any kind, channel and payload, then
// raw garbage: the simulator answers or drops the connection, and goes on.
TEST_F(SimProcessTest, RandomFramesNeverStopThePrinter) {
    // A fixed seed makes every run send the same bytes, so a failure can be repeated.
    std::mt19937 random(4242);
    auto path = twsim::socket_path(kName);
    ASSERT_TRUE(path);
    // The list mixes this printer's five channels with numbers it does not have.
    const std::uint32_t channels[] = {0, 4, 5, 0x10000005, 0x10010003, 0x10000003, 0x02000001, 0xFFFFFFFF};
    for (int round = 0; round < 20; ++round) {
        auto raw = twsim::connect_to(*path);
        ASSERT_TRUE(raw);
        Bytes stream;
        for (int i = 0; i < 50; ++i) {
            twsim::FrameHeader h;
            // Every kind but stop (9), and the printer's own kinds sent back at it.
            const std::uint16_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 64, 65};
            h.kind = static_cast<twsim::FrameKind>(kinds[random() % std::size(kinds)]);
            // Tags and request ids are random, so the simulator also sees duplicates and ids it
            // never issued.
            h.tag = static_cast<std::uint32_t>(random());
            h.request_id = static_cast<std::uint32_t>(random());
            h.channel = channels[random() % std::size(channels)];
            Bytes payload(random() % 40);
            for (auto& b : payload) b = static_cast<std::uint8_t>(random());
            // Half the ControlSet frames carry a valid setting text that turns silence and busy
            // delay off. The rest carry random bytes.
            if (h.kind == twsim::FrameKind::ControlSet && random() % 2)
                payload = Bytes{'s', 'i', 'l', 'e', 'n', 't', '=', '0', '\n', 'b', 'u', 's', 'y', '=', '0'};
            Bytes frame = twsim::encode_frame(h, payload);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        // Odd rounds end the stream with 30 bytes that need not form a frame.
        if (round % 2) {
            for (int i = 0; i < 30; ++i) stream.push_back(static_cast<std::uint8_t>(random()));
        }
        (void)::send(raw->get(), stream.data(), stream.size(), MSG_NOSIGNAL);
        ::shutdown(raw->get(), SHUT_WR);
        std::uint8_t sink[4096];
        // Writing was shut down, so this drains replies until the simulator closes its side or
        // recv fails. Each round finishes before the next connection opens.
        while (::recv(raw->get(), sink, sizeof sink, 0) > 0) {
        }
    }
    auto c = connect();
    ASSERT_TRUE(c);
    // Random ControlSet frames may have left the printer silent or busy, so both are reset before
    // the final status check.
    ASSERT_TRUE(c->set({"silent=0", "busy=0"}));
    EXPECT_EQ(status(*c, 1).substr(0, 9), "@BDC ST\r\n");
}

// The local-port provider's shape: one receiving thread for every printer it
// talks to, and a request to a printer that goes away still comes back, failed.
TEST_F(SimProcessTest, PrintersSharingOneReplyQueue) {
    start("Upstairs", {"--model", "kestrel-870"});
    auto queue = std::make_shared<twsim::ReplyQueue>();
    // Both connections post replies into the same queue, so one receiver serves both printers.
    auto down = SimulatorConnection::connect(kName, queue);
    auto up = SimulatorConnection::connect("Upstairs", queue);
    ASSERT_TRUE(down && up);

    ASSERT_TRUE((*down)->request_status(1, twsim::kStatusChannel));
    ASSERT_TRUE((*up)->request_status(2, twsim::kStatusChannel));
    // The two printers may reply in either order, so replies are keyed by request id rather than
    // read in sequence.
    std::map<std::uint32_t, std::string> got;
    for (int i = 0; i < 2; ++i) {
        auto r = queue->receive(20s);
        ASSERT_TRUE(r) << r.error().describe();
        EXPECT_EQ(r->error, 0u);
        got[r->request_id] = text(r->data);
    }
    EXPECT_NE(got[1].find("IQ:64646464;"), std::string::npos);
    // The longer IQ field belongs to the other model started for Upstairs, which shows each reply
    // came from its own printer.
    EXPECT_NE(got[2].find("IQ:64646464646464;"), std::string::npos);

    // Upstairs stops answering, takes two requests, then is stopped.
    ASSERT_TRUE((*up)->set({"silent=1"}));
    ASSERT_TRUE((*up)->request_status(3, twsim::kRecordStatusChannel));
    ASSERT_TRUE((*up)->send(4, twsim::kCommandChannel, twsim::command_ink_information()));
    // A refused request is not waited for.
    EXPECT_FALSE((*up)->request_status(5, 0x12345678));
    EXPECT_EQ(tool({"stop", "Upstairs"}), 0);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> failed;
    for (int i = 0; i < 2; ++i) {
        auto r = queue->receive(20s);
        ASSERT_TRUE(r) << r.error().describe();
        EXPECT_EQ(r->error, platform::ERROR_BROKEN_PIPE);
        // A request lost to a vanished printer comes back with ERROR_BROKEN_PIPE, no data, and its
        // original id and channel, in the order the requests were sent.
        EXPECT_TRUE(r->data.empty());
        failed.emplace_back(r->request_id, r->channel);
    }
    EXPECT_EQ(failed, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3, twsim::kRecordStatusChannel},
                                                                           {4, twsim::kCommandChannel}}));
    // The shared queue is not closed by one printer going away.
    ASSERT_TRUE((*down)->request_status(6, twsim::kStatusChannel));
    auto r = queue->receive(20s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->request_id, 6u);
    EXPECT_EQ(r->error, 0u);

    // Cancelling wakes the one receiver for all of them.
    std::thread receiver([&] {
        // No timeout is given, so only queue->cancel() can end this receive. It must return
        // kReceiveCancelled.
        auto c = queue->receive();
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().code, twsim::kReceiveCancelled);
    });
    // The pause gives the receiver time to be waiting before the cancel.
    std::this_thread::sleep_for(50ms);
    queue->cancel();
    receiver.join();
}

}  // namespace
