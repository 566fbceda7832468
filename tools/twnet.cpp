// twnet: the agents' network seen from one computer (TWPRINTER_ROOT): who
// answers for a computer name, whether its agent reads its mailslot, messages
// sent to an agent's role with their acknowledgements, an echo that serves a
// role (for tests and the benchmark), and raw bytes for trying an agent with
// malformed traffic. It uses the same packet layer and transports as Herald2,
// so it cannot run beside a Herald2 of the same computer on the same
// transport (the UDP port and each role's mailslot are the agent's). With the
// agent's trace switched on in the computer's registry, twnet writes the same
// trace lines to the same file.
#include <string_view>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "agent/mailslot_io.h"
#include "agent/network.h"
#include "agent/settings.h"
#include "agent/udp_ip_io.h"
#include "common/debug_trace.h"
#include "common/protocol_set.h"
#include "platform/base/text.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/machine/version.h"
#include "platform/system/mailslot.h"
#include "platform/system/winsock.h"
#include "tools/command_line.h"

namespace {

// Printed for --help and usage errors. Exit 6 is twtools::kExitTimedOut, which query and ping
// return.
constexpr const char* kUsage =
    "usage: twnet query NAME              who answers a UDP name query for NAME: its address and the time\n"
    "       twnet ping NAME               a mailslot ping to NAME's agent, and the time of its answer\n"
    "       twnet send NAME               messages to a role of NAME's agent, each with its acknowledgement\n"
    "       twnet echo                    serve a role: send every message back to its sender\n"
    "       twnet raw ADDRESS HEX         one UDP datagram of these bytes to ADDRESS, port 2051\n"
    "       twnet raw-mailslot NAME MAILSLOT HEX\n"
    "                                     one message of these bytes to MAILSLOT on computer NAME\n"
    "       twnet --help\n"
    "options:\n"
    "  --role server|client   the role reached (send, ping) or served (echo); default server\n"
    "  --via any|udp|mailslot the transports used; default any (as the agent chooses)\n"
    "  --bytes N              message size for send (1 to 2048; default 100)\n"
    "  --hex HEX              send: this message instead (a request record, say)\n"
    "  --count N              messages for send (default 1)\n"
    "  --reply                send: also wait for the answer under the same PID (an echo's copy,\n"
    "                         an agent's reply record) and print it in hexadecimal\n"
    "  --seconds S            echo: serve this long (default: until killed)\n"
    "  --timeout MS           how long to wait for an answer (default: the agent's MSAckTimeout)\n"
    "  --max-len N, --retries N, --ack-timeout MS\n"
    "                         override the agent's settings for this run (both transports)\n"
    "The transports' settings come from the computer's registry, as Herald2 reads them.\n"
    "Exit codes: 0 done, 1 a send failed (or no transport here), 2 bad command line,\n"
    "6 query or ping: no answer within the timeout.\n";

// The agent's trace, when the computer's registry switches it on.
common::DebugTrace* trace_file() {
    // Read from the registry once, on the first call. Every AgentTrace made by trace() writes to
    // this same file.
    static std::unique_ptr<common::DebugTrace> trace = common::DebugTrace::from_registry(common::kAgentTrace);
    return trace.get();
}

agent::AgentTrace trace() { return agent::AgentTrace(trace_file()); }

// -1 in a number field means the option was not given, so the agent's own setting stands. An empty
// `message` means a patterned message of `bytes` bytes is used.
struct Options {
    agent::Role role = agent::Role::Server;
    std::string via = "any";
    std::size_t bytes = 100;
    std::vector<std::uint8_t> message;  // --hex
    int count = 1;
    bool reply = false;
    int seconds = -1;
    long timeout_ms = -1;
    long max_len = -1, retries = -1, ack_timeout_ms = -1;
    std::vector<std::string> words;
};

// Built once and shared by main and usage_error.
const twtools::CommandLineParser& parser() {
    using twtools::TakesValue;
    static const twtools::CommandLineParser p(
        "twnet", kUsage,
        {{"role", TakesValue::Yes}, {"via", TakesValue::Yes}, {"bytes", TakesValue::Yes}, {"count", TakesValue::Yes},
         {"hex", TakesValue::Yes}, {"reply"}, {"seconds", TakesValue::Yes}, {"timeout", TakesValue::Yes},
         {"max-len", TakesValue::Yes}, {"retries", TakesValue::Yes}, {"ack-timeout", TakesValue::Yes}});
    return p;
}

int usage_error(const std::string& what) { return parser().usage_error(what); }

double elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Decimal only. Empty text and trailing characters are refused, and the bounds are inclusive.
bool parse_number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    out = v;
    return true;
}

// Two hex digits make each byte. An odd length is refused, and the loop stops with `ok` false at
// the first pair strtoul cannot read in full.
std::vector<std::uint8_t> parse_hex(const std::string& hex, bool& ok) {
    std::vector<std::uint8_t> out;
    ok = hex.size() % 2 == 0;
    for (std::size_t i = 0; ok && i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = hex.substr(i, 2);
        out.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), &end, 16)));
        ok = *end == 0;
    }
    return out;
}

// --via narrows the registry's protocols by masking, so it can never turn on a transport the
// registry has off. The overrides apply to both transport tables alike.
agent::AgentSettings settings_for(const Options& o) {
    agent::AgentSettings s = agent::read_agent_settings();
    if (o.via == "udp") s.protocols &= common::kProtocolUdp;
    if (o.via == "mailslot") s.protocols &= common::kProtocolMailslot;
    for (agent::TransportTable* t : {&s.mailslot, &s.udp}) {
        if (o.max_len >= 0) t->max_len = static_cast<std::uint32_t>(o.max_len);
        if (o.retries >= 0) t->write_retry_number = static_cast<std::uint32_t>(o.retries);
        if (o.ack_timeout_ms >= 0) t->ack_timeout_ms = static_cast<std::uint32_t>(o.ack_timeout_ms);
    }
    return s;
}

// Without --timeout, the mailslot table's ack timeout is used, for the UDP query as well.
std::uint32_t answer_wait(const Options& o, const agent::AgentSettings& s) {
    return o.timeout_ms >= 0 ? static_cast<std::uint32_t>(o.timeout_ms) : s.mailslot.ack_timeout_ms;
}

// The answer to the name query arrives in the shared cache, which is checked each time the wait
// ends.
int query(const Options& o) {
    const auto s = settings_for(o);
    auto cache = std::make_shared<agent::NameCache>();
    auto udp = agent::UdpIpIO::create(platform::get_computer_name(), cache, trace());
    if (!udp) {
        std::fprintf(stderr, "twnet: no UDP here (the port is taken, or the computer has no address)\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t deadline = answer_wait(o, s);
    const std::uint32_t began = platform::get_tick_count();
    platform::Handle answered = udp->name_query(o.words[1]);
    for (;;) {
        // Unsigned subtraction of ticks gives the right elapsed time even when the tick count
        // wraps around.
        const std::uint32_t spent = platform::get_tick_count() - began;
        if (spent >= deadline) break;
        platform::wait_for_single_object(answered, deadline - spent);
        auto entry = cache->find(o.words[1]);
        // Only an entry resolved to a non-zero address counts. Until then, the loop waits out the
        // time that remains.
        if (entry && entry->resolved && entry->address != 0) {
            std::printf("%s %s %.2f ms\n", entry->name.c_str(), platform::ipv4_to_text(entry->address).c_str(),
                        elapsed_ms(start));
            return 0;
        }
    }
    std::printf("%s: no answer in %u ms\n", o.words[1].c_str(), deadline);
    return twtools::kExitTimedOut;
}

// twnet takes the opposite role of the one it pings. It writes to the target role's mailslot and
// reads answers on its own.
int ping(const Options& o) {
    const auto s = settings_for(o);
    agent::MailslotIO::Options m;
    m.computer_name = platform::get_computer_name();
    // Answers come to the mailslot of the other role.
    m.own_mailslot = o.role == agent::Role::Server ? agent::kClientMailslot : agent::kServerMailslot;
    m.peer_mailslot = o.role == agent::Role::Server ? agent::kServerMailslot : agent::kClientMailslot;
    m.role = o.role == agent::Role::Server ? agent::Role::Client : agent::Role::Server;
    m.table = s.mailslot;
    m.os_kind = s.os_kind;
    // Monitoring is allowed here, unlike in the other commands, so the mailslot can still be
    // opened.
    m.allow_monitoring = true;
    auto cache = std::make_shared<agent::NameCache>();
    auto io = agent::MailslotIO::create(m, cache, trace());
    if (!io) {
        std::fprintf(stderr, "twnet: the mailslot %s is taken on this computer\n", m.own_mailslot.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    platform::Handle answered = io->ping(o.words[1]);
    if (!answered) {
        std::printf("%s: the ping could not be written\n", o.words[1].c_str());
        return 1;
    }
    const std::uint32_t deadline = answer_wait(o, s);
    // It counts as an answer only when the event is signalled within the wait and the name is in
    // the cache afterwards.
    if (platform::wait_for_single_object(answered, deadline) == platform::WAIT_OBJECT_0 && cache->find(o.words[1])) {
        std::printf("%s answers by mailslot %.2f ms\n", o.words[1].c_str(), elapsed_ms(start));
        return 0;
    }
    std::printf("%s: no answer in %u ms\n", o.words[1].c_str(), deadline);
    return twtools::kExitTimedOut;
}

// Waits for the send `pid` to finish; true when it was delivered.
bool wait_delivered(agent::PacketConnection& c, std::uint32_t pid) {
    for (;;) {
        platform::wait_for_single_object(c.send_state_event(), 1000);
        for (const auto& f : c.take_finished_sends()) {
            if (f.pid == pid) return f.delivered;
        }
    }
}

// Messages already received are checked before each wait, so a reply that arrived earlier is not
// missed. Messages under other pids are dropped.
std::optional<std::vector<std::uint8_t>> wait_reply(agent::PacketConnection& c, std::uint32_t pid,
                                                    std::uint32_t limit_ms) {
    const std::uint32_t began = platform::get_tick_count();
    for (;;) {
        for (auto& m : c.take_received()) {
            if (m.pid == pid) return std::move(m.data);
        }
        const std::uint32_t spent = platform::get_tick_count() - began;
        if (spent >= limit_ms) return std::nullopt;
        platform::wait_for_single_object(c.receive_event(), limit_ms - spent);
    }
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The connection takes the role opposite to --role, so messages reach the role that was named.
int send(const Options& o) {
    const auto s = settings_for(o);
    const agent::Role own = o.role == agent::Role::Server ? agent::Role::Client : agent::Role::Server;
    auto c = agent::open_connection(own, s, trace());
    if (!c->started()) {
        std::fprintf(stderr, "twnet: no transport here (the UDP port or the mailslot is taken, or none is on)\n");
        return 1;
    }
    c->set_mailslot_reading(true);
    std::vector<std::uint8_t> message = o.message;
    // The default message is byte i = i*31+7 modulo 256, which gives 7, 38, 69 and so on.
    if (message.empty()) {
        message.resize(o.bytes);
        for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    int failures = 0;
    // The pid is the tick count shifted left 8 bits plus the message index, so runs started at
    // different ticks use different pids.
    const std::uint32_t base = platform::get_tick_count() << 8;
    for (int i = 0; i < o.count; ++i) {
        const std::uint32_t pid = base + static_cast<std::uint32_t>(i);
        const auto start = std::chrono::steady_clock::now();
        if (!c->send(message, o.words[1], pid)) {
            std::printf("message %d: not sent (no transport reaches %s)\n", i, o.words[1].c_str());
            ++failures;
            continue;
        }
        const bool delivered = wait_delivered(*c, pid);
        const double acked = elapsed_ms(start);
        if (!delivered) {
            std::printf("message %d: %zu bytes, not acknowledged after the retries\n", i, message.size());
            ++failures;
            continue;
        }
        std::optional<std::vector<std::uint8_t>> reply;
        // A reply is awaited for four times the answer wait. A missing reply counts as a failure,
        // just as a missing acknowledgement does.
        if (o.reply && !(reply = wait_reply(*c, pid, answer_wait(o, s) * 4))) {
            std::printf("message %d: %zu bytes, acknowledged in %.2f ms, no reply\n", i, message.size(), acked);
            ++failures;
            continue;
        }
        std::printf("message %d: %zu bytes, acknowledged in %.2f ms", i, message.size(), acked);
        if (reply) std::printf(", reply in %.2f ms: %s", elapsed_ms(start), to_hex(*reply).c_str());
        std::printf("\n");
    }
    return failures ? 1 : 0;
}

// Unlike send, echo serves the --role role itself.
int echo(const Options& o) {
    const auto s = settings_for(o);
    auto c = agent::open_connection(o.role, s, trace());
    if (!c->started()) {
        std::fprintf(stderr, "twnet: no transport here (the UDP port or the mailslot is taken, or none is on)\n");
        return 1;
    }
    c->set_mailslot_reading(true);
    std::printf("ready\n");
    std::fflush(stdout);
    const std::uint32_t began = platform::get_tick_count();
    for (;;) {
        const std::uint32_t spent = platform::get_tick_count() - began;
        // With --seconds 0 it returns on the first pass. Without --seconds it runs until killed.
        if (o.seconds >= 0 && spent >= static_cast<std::uint32_t>(o.seconds) * 1000) return 0;
        platform::wait_for_single_object(c->receive_event(), 1000);
        (void)c->take_finished_sends();
        for (const auto& m : c->take_received()) {
            std::printf("echo pid=0x%x from=%s bytes=%zu\n", m.pid, m.sender.c_str(), m.data.size());
            std::fflush(stdout);
            // The copy goes back under the sender's pid, which is what send --reply waits for.
            c->send(m.data, m.sender, m.pid);
        }
    }
}

int raw(const Options& o) {
    bool ok = false;
    auto bytes = parse_hex(o.words.back(), ok);
    if (!ok) return usage_error("HEX must be pairs of hexadecimal digits");
    if (o.words[0] == "raw-mailslot") {
        // The path is \\NAME\mailslot\MAILSLOT.
        const std::string path = "\\\\" + o.words[1] + "\\mailslot\\" + o.words[2];
        platform::UniqueHandle writer(platform::open_mailslot(path));
        if (!writer || !platform::write_mailslot(writer.get(), std::as_bytes(std::span(bytes)))) {
            std::fprintf(stderr, "twnet: %s: %s\n", path.c_str(), platform::last_error_text().c_str());
            return 1;
        }
        return 0;
    }
    const std::uint32_t address = platform::ipv4_from_text(o.words[1]);
    if (address == platform::kAddressBroadcast && o.words[1] != "255.255.255.255") {
        return usage_error("ADDRESS must be a dotted IPv4 address");
    }
    // Winsock 1.1 is started for this single datagram and cleaned up afterwards, even when no
    // socket was made.
    if (!platform::wsa_startup(platform::make_word(1, 1))) return 1;
    auto socket = platform::create_udp_socket();
    bool sent = false;
    if (socket) {
        (void)platform::set_sock_opt(*socket, platform::SocketOption::Broadcast, true);
        // Port 2051 is converted to network byte order.
        sent = platform::send_to(*socket, std::as_bytes(std::span(bytes)), {address, platform::hton16(2051)}).ok();
        (void)platform::close_socket(*socket);
    }
    (void)platform::wsa_cleanup();
    return sent ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    twtools::CommandLine line;
    if (auto code = parser().parse(argc, argv, line)) return *code;
    Options o;
    for (const auto& [name, value] : line.options) {
        const char* text = value.c_str();
        long v = 0;
        if (name == "role") {
            if (value == "server") o.role = agent::Role::Server;
            else if (value == "client") o.role = agent::Role::Client;
            else return usage_error("--role is server or client");
        } else if (name == "via") {
            o.via = value;
            if (o.via != "any" && o.via != "udp" && o.via != "mailslot") return usage_error("--via is any, udp or mailslot");
        } else if (name == "bytes") {
            if (!parse_number(text, 1, 2048, v)) return usage_error("--bytes is 1 to 2048");
            o.bytes = static_cast<std::size_t>(v);
        } else if (name == "count") {
            if (!parse_number(text, 1, 1000000, v)) return usage_error("--count is a positive number");
            o.count = static_cast<int>(v);
        } else if (name == "reply") {
            o.reply = true;
        } else if (name == "hex") {
            bool ok = false;
            o.message = parse_hex(value, ok);
            if (!ok || o.message.empty() || o.message.size() > 2048) return usage_error("--hex is 1 to 2048 bytes in hexadecimal");
        } else if (name == "seconds") {
            if (!parse_number(text, 0, 86400 * 365, v)) return usage_error("--seconds is a number");
            o.seconds = static_cast<int>(v);
        } else if (name == "timeout") {
            // A timeout of 0 is allowed and makes query and ping give up at once.
            if (!parse_number(text, 0, 86400000, o.timeout_ms)) return usage_error("--timeout is milliseconds");
        } else if (name == "max-len") {
            if (!parse_number(text, 1, 65535, o.max_len)) return usage_error("--max-len is 1 to 65535");
        } else if (name == "retries") {
            if (!parse_number(text, 1, 100, o.retries)) return usage_error("--retries is 1 to 100");
        } else if (name == "ack-timeout") {
            if (!parse_number(text, 1, 86400000, o.ack_timeout_ms)) return usage_error("--ack-timeout is milliseconds");
        }
    }
    o.words = line.words;
    if (o.words.empty()) return usage_error("a command is needed");
    const std::string& cmd = o.words[0];
    const std::size_t n = o.words.size();
    // Each command is dispatched only with its exact word count. Everything else is a usage error.
    if (cmd == "query" && n == 2) return query(o);
    if (cmd == "ping" && n == 2) return ping(o);
    if (cmd == "send" && n == 2) return send(o);
    if (cmd == "echo" && n == 1) return echo(o);
    if (cmd == "raw" && n == 3) return raw(o);
    if (cmd == "raw-mailslot" && n == 4) return raw(o);
    return usage_error("unknown command or wrong number of arguments: " + cmd);
}
