// Winsock for computers sharing one host: look-ups, source addresses,
// broadcasts through the targets list, taken ports, port offsets, and waking a
// blocked receive. Other computers are real processes with roots of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/machine/machine_root.h"
#include "platform/system/winsock.h"
#include "tests/platform/system/network_fixture.h"

using namespace platform;
using twtest::bytes_of;
using twtest::loopback;
using twtest::text_of;

namespace {

// Both the listener processes and this process use this port, so offsets and broadcasts are
// compared on one port number.
constexpr std::uint16_t kAgentPort = 2051;

// Binds port 2051 on the computer's first address, says "ready", then prints
// "<text> from <address>:<port>" for each datagram until one says "stop";
// a datagram saying "echo" is sent back to its source.
twtest::ComputerRole udp_listener("udp-listener", [](const std::vector<std::string>&) {
    // The exit codes 1 to 4 tell the parent which step failed: startup, address look-up, socket or
    // bind, or receive.
    if (!wsa_startup(make_word(1, 1))) return 1;
    auto self = get_host_name();
    auto addresses = self ? get_host_by_name(*self) : Result<std::vector<std::uint32_t>>(Error{});
    if (!addresses) return 2;
    auto s = create_udp_socket();
    if (!s || !bind_socket(*s, {addresses->front(), hton16(kAgentPort)})) return 3;
    // The parent waits for this line before sending, so no datagram is sent before the bind.
    std::printf("ready\n");
    std::byte buffer[2048];
    while (true) {
        SockAddrIn from;
        auto n = recv_from(*s, buffer, &from);
        if (!n) return 4;
        std::string text = text_of(std::span(buffer, *n));
        std::printf("%s from %s:%u\n", text.c_str(), ipv4_to_text(from.address).c_str(), ntoh16(from.port));
        // The reply goes to the source as received, before the stop check.
        if (text == "echo") (void)send_to(*s, bytes_of("echoed"), from);
        if (text == "stop") return 0;
    }
});

class WinsockTest : public ::testing::Test {
protected:
    // Every test starts with one 1.1 startup, and TearDown undoes it with one cleanup.
    void SetUp() override { ASSERT_TRUE(wsa_startup(make_word(1, 1))); }
    void TearDown() override { (void)wsa_cleanup(); }

    // Makes this process act as the named computer, with its own addresses, broadcast targets and
    // port offset.
    void become(const std::string& name, const std::string& addresses, const std::string& targets,
                unsigned offset) {
        twtest::become_computer({name, addresses, targets, offset});
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions that
    // return void.
    Socket bound_socket(int x, std::uint16_t port) {
        auto s = create_udp_socket();
        EXPECT_TRUE(s);
        EXPECT_TRUE(bind_socket(*s, loopback(x, port))) << last_error();
        return *s;
    }
    // A failure comes back as "error N" with the last error, so it shows up in the string
    // comparison.
    std::string receive(Socket s, SockAddrIn* from = nullptr) {
        std::byte buffer[2048];
        auto n = recv_from(s, buffer, from);
        return n ? text_of(std::span(buffer, *n)) : "error " + std::to_string(last_error());
    }

    twtest::TempMachineRoot root_;
};

TEST_F(WinsockTest, StartupGivesTheVersionAskedUpToTwoTwo) {
    struct Case {
        std::uint16_t requested;
        std::uint16_t obtained;
    } cases[] = {{make_word(1, 1), make_word(1, 1)}, {make_word(2, 0), make_word(2, 0)},
                 {make_word(3, 0), make_word(2, 2)}};
    // Each startup here is paired with a cleanup, so the fixture's own startup is still the one
    // left for TearDown.
    for (const auto& c : cases) {
        auto data = wsa_startup(c.requested);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->version, c.obtained) << c.requested;
        ASSERT_TRUE(wsa_cleanup());
    }
    // A version below those served fails with WSAVERNOTSUPPORTED.
    auto none = wsa_startup(make_word(0, 9));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, WSAVERNOTSUPPORTED);
}

TEST_F(WinsockTest, OwnNameGivesOwnAddressesFirstFirstAndOtherNamesAreNotFound) {
    become("ALPHA", "127.0.0.2,127.0.0.5", "127.0.0.2", 1000);
    auto name = get_host_name();
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, "ALPHA");
    // Host names match ignoring case, and the addresses come in the configured order.
    auto own = get_host_by_name("alpha");
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, (std::vector<std::uint32_t>{ipv4_from_text("127.0.0.2"), ipv4_from_text("127.0.0.5")}));
    auto other = get_host_by_name("BRAVO");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().code, WSAHOST_NOT_FOUND);
    // 11001 is the numeric value of WSAHOST_NOT_FOUND.
    EXPECT_EQ(wsa_get_last_error(), 11001u);

    // Without a startup left, every call is refused as Windows refuses it.
    ASSERT_TRUE(wsa_cleanup());
    EXPECT_EQ(get_host_by_name("ALPHA").error().code, WSANOTINITIALISED);
    EXPECT_EQ(create_udp_socket().error().code, WSANOTINITIALISED);
    ASSERT_TRUE(wsa_startup(make_word(1, 1)));
}

TEST_F(WinsockTest, DatagramsLeaveFromTheOwnAddressAndRepliesComeBackToTheUnshiftedPort) {
    // The port offset is 2000, so port 2051 is really 4051 on the host, yet every address the
    // program sees stays 2051.
    become("ALPHA", "127.0.0.2", "127.0.0.2,127.0.0.3", 2000);
    twtest::ComputerProcess bravo("udp-listener", {"BRAVO", "127.0.0.3", "127.0.0.2,127.0.0.3", 2000});
    ASSERT_TRUE(bravo.process().wait_for_line("ready"));

    auto s = create_udp_socket();  // never bound: bound on its first send
    ASSERT_TRUE(s);
    ASSERT_TRUE(send_to(*s, bytes_of("echo"), loopback(3, kAgentPort)));
    // The bind made by the first send chose ALPHA's own address, 127.0.0.2.
    auto local = get_sock_name(*s);
    ASSERT_TRUE(local);
    EXPECT_EQ(ipv4_to_text(local->address), "127.0.0.2");
    EXPECT_EQ(bravo.process().read_line(), "echo from 127.0.0.2:" + std::to_string(ntoh16(local->port)));

    SockAddrIn from;
    EXPECT_EQ(receive(*s, &from), "echoed");
    // The reply shows the unshifted port even though it came from the shifted one.
    EXPECT_EQ(from, loopback(3, kAgentPort));  // 2051, not 2051 + 2000
    ASSERT_TRUE(send_to(*s, bytes_of("stop"), loopback(3, kAgentPort)));
    EXPECT_EQ(bravo.process().wait(), 0);
}

TEST_F(WinsockTest, BroadcastReachesEachTargetAndTheOwnSocketOnly) {
    const std::string targets = "127.0.0.2,127.0.0.3,127.0.0.4";
    become("ALPHA", "127.0.0.2", targets, 3000);
    twtest::ComputerProcess bravo("udp-listener", {"BRAVO", "127.0.0.3", targets, 3000});
    twtest::ComputerProcess charlie("udp-listener", {"CHARLIE", "127.0.0.4", targets, 3000});
    // Same port, but not among ALPHA's targets.
    twtest::ComputerProcess delta("udp-listener", {"DELTA", "127.0.0.5", "127.0.0.5", 3000});
    // Datagrams are sent only after all three listeners have bound their port.
    for (auto* c : {&bravo, &charlie, &delta}) ASSERT_TRUE(c->process().wait_for_line("ready"));

    Socket receiver = bound_socket(2, kAgentPort);
    auto sender = create_udp_socket();
    ASSERT_TRUE(sender);
    const SockAddrIn everyone{kAddressBroadcast, hton16(kAgentPort)};
    // Without the broadcast option a broadcast send fails with WSAEACCES.
    auto refused = send_to(*sender, bytes_of("hello"), everyone);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, WSAEACCES);

    ASSERT_TRUE(set_sock_opt(*sender, SocketOption::Broadcast, true));
    ASSERT_TRUE(send_to(*sender, bytes_of("hello"), everyone));
    // The sender's port was chosen by the bind made on its first successful send.
    auto from_alpha = " from 127.0.0.2:" + std::to_string(ntoh16(get_sock_name(*sender)->port));
    EXPECT_EQ(bravo.process().read_line(), "hello" + from_alpha);
    EXPECT_EQ(charlie.process().read_line(), "hello" + from_alpha);
    SockAddrIn from;
    EXPECT_EQ(receive(receiver, &from), "hello");
    EXPECT_EQ(ipv4_to_text(from.address), "127.0.0.2");

    // DELTA's first datagram is the one sent to it directly, after the broadcast.
    ASSERT_TRUE(send_to(*sender, bytes_of("stop"), loopback(5, kAgentPort)));
    EXPECT_EQ(delta.process().read_line(), "stop" + from_alpha);
    // The final broadcast stops BRAVO and CHARLIE. DELTA already stopped on the direct datagram.
    ASSERT_TRUE(send_to(*sender, bytes_of("stop"), everyone));
    EXPECT_EQ(bravo.process().wait(), 0);
    EXPECT_EQ(charlie.process().wait(), 0);
}

TEST_F(WinsockTest, TakenPortFailsWithAddressInUse) {
    become("ALPHA", "127.0.0.2", "127.0.0.2", 4000);
    Socket first = bound_socket(2, kAgentPort);
    auto second = create_udp_socket();
    ASSERT_TRUE(second);
    auto taken = bind_socket(*second, loopback(2, kAgentPort));
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, WSAEADDRINUSE);
    // 10048 is the numeric value of WSAEADDRINUSE.
    EXPECT_EQ(wsa_get_last_error(), 10048u);
    // INADDR_ANY means the computer's first address: the same port is taken.
    EXPECT_EQ(bind_socket(*second, {kAddressAny, hton16(kAgentPort)}).error().code, WSAEADDRINUSE);
    // Once the first socket is closed, its port can be bound again.
    ASSERT_TRUE(close_socket(first));
    EXPECT_TRUE(bind_socket(*second, loopback(2, kAgentPort)));
}

TEST_F(WinsockTest, PortOffsetsKeepComputersOnOneAddressApart) {
    become("ALPHA", "127.0.0.2", "127.0.0.2", 5000);
    // BRAVO has ALPHA's address but another offset: its port 2051 is another port.
    twtest::ComputerProcess bravo("udp-listener", {"BRAVO", "127.0.0.2", "127.0.0.2", 5500});
    ASSERT_TRUE(bravo.process().wait_for_line("ready"));
    Socket s = bound_socket(2, kAgentPort);
    auto name = get_sock_name(s);
    ASSERT_TRUE(name);
    // get_sock_name reports the unshifted port, 2051.
    EXPECT_EQ(*name, loopback(2, kAgentPort));

    ASSERT_TRUE(send_to(s, bytes_of("to myself"), loopback(2, kAgentPort)));
    SockAddrIn from;
    EXPECT_EQ(receive(s, &from), "to myself");
    EXPECT_EQ(from, loopback(2, kAgentPort));
    // And BRAVO's first datagram is the one sent to its own offset.
    ASSERT_TRUE(set_machine_fact("PortOffset", "5500").ok());
    auto t = create_udp_socket();
    ASSERT_TRUE(send_to(*t, bytes_of("stop"), loopback(2, kAgentPort)));
    EXPECT_EQ(bravo.process().read_line().substr(0, 4), "stop");
}

TEST_F(WinsockTest, BlockedReceiveWakesForItsOwnAddressAndForCloseSocket) {
    become("ALPHA", "127.0.0.2", "127.0.0.2", 6000);
    Socket s = bound_socket(2, kAgentPort);
    std::string first, second;
    WinError second_error = 0;
    std::atomic<bool> first_done{false};
    // The first receive blocks until the datagram below arrives. The second receive is ended only
    // by close_socket.
    std::thread reader([&] {
        first = receive(s);
        first_done = true;
        std::byte buffer[64];
        auto n = recv_from(s, buffer, nullptr);
        second_error = n ? 0 : wsa_get_last_error();
    });
    // The way the agent stops its receiving thread: a datagram to its own bound address.
    auto waker = create_udp_socket();
    ASSERT_TRUE(send_to(*waker, bytes_of("stop"), loopback(2, kAgentPort)));
    while (!first_done) std::this_thread::yield();
    // The second receive may or may not have begun to wait; closing ends it either way.
    ASSERT_TRUE(close_socket(s));
    reader.join();
    EXPECT_EQ(first, "stop");
    // Which code the second receive gets depends on whether it had started waiting when the socket
    // closed.
    EXPECT_TRUE(second_error == WSAEINTR || second_error == WSAENOTSOCK) << second_error;
    std::byte buffer[8];
    // After close, the same socket value is no longer a socket.
    EXPECT_EQ(recv_from(s, buffer, nullptr).error().code, WSAENOTSOCK);
}

TEST_F(WinsockTest, ErrorsAreTheOnesWindowsGives) {
    become("ALPHA", "127.0.0.2", "127.0.0.2", 7000);
    Socket bound = bound_socket(2, kAgentPort);
    auto unbound = create_udp_socket();
    ASSERT_TRUE(unbound);
    std::byte small[4];
    std::vector<std::byte> huge(kMaxDatagram + 1);

    // The 17-byte text does not fit the 4-byte buffer used next.
    ASSERT_TRUE(send_to(bound, bytes_of("too long for four"), loopback(2, kAgentPort)));
    // The cut datagram fails with WSAEMSGSIZE but still fills the buffer with its first four
    // bytes, as checked at the end.
    auto cut = recv_from(bound, small, nullptr);
    struct Case {
        const char* what;
        WinError got;
        WinError expected;
    } cases[] = {
        {"receive into a small buffer", cut ? 0 : cut.error().code, WSAEMSGSIZE},
        {"send above 65507 bytes", send_to(bound, huge, loopback(2, kAgentPort)).error().code, WSAEMSGSIZE},
        {"receive while unbound", recv_from(*unbound, small, nullptr).error().code, WSAEINVAL},
        {"bind another computer's address", bind_socket(*unbound, loopback(3, kAgentPort)).error().code,
         WSAEADDRNOTAVAIL},
        {"bind twice", bind_socket(bound, loopback(2, 2052)).error().code, WSAEINVAL},
        {"a value that is no socket", close_socket(12345).error().code, WSAENOTSOCK},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(text_of(std::span(small, 4)), "too ");
}

}  // namespace
