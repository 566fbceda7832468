// One thread, one poll() loop. Each client has a FrameReader for what it
// sends and a byte queue for what it is owed; sockets are non-blocking, so a
// client that stops reading only fills its own queue (and is dropped when
// that grows past kMaxQueued) and never stalls the printer for the others.
// What one turn of the loop owes a client goes out in one send at the end of
// the turn, so an answer and the reply behind it cost the client one wake-up.
#include "outside/printer_sim/sim_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <queue>
#include <set>
#include <vector>

namespace twsim {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Status;
using Clock = std::chrono::steady_clock;

namespace {

// Limit on one client's unsent bytes; queue_bytes() drops a client whose backlog passes it.
constexpr std::size_t kMaxQueued = 16 * 1024 * 1024;

struct Client {
    UniqueFd fd;
    FrameReader reader;
    Bytes out;
    // Offset into `out` of the bytes already sent; `out` is cleared only when all of it went, so
    // out.size() - out_sent is what the client still owes.
    std::size_t out_sent = 0;
    // A multiset so opens are counted: opening a channel twice and closing it once leaves it open.
    std::multiset<std::uint32_t> open_channels;
    // Latest due time given to this client's replies; reply() never schedules one earlier, so
    // replies leave in request order. If busy_ms was 500 for one request and 0 for the next, the
    // second is held until the first is due.
    Clock::time_point last_due{};
    bool closing = false;  // drop once `out` is written
};

// Ordered for std::greater<>, so the priority queue's top is the earliest due; equal due times go
// out in the order they were pushed, by `order`.
struct Pending {
    Clock::time_point due;
    std::uint64_t order;
    std::uint64_t client;
    Bytes frame;
    bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};

// Makes bytes printable for the show text: CR and LF become \r and \n, other control bytes and
// bytes from 0x7F up become \xHH with two upper-case hex digits.
std::string escape(const Bytes& b) {
    std::string out;
    for (auto c : b) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char h[8];
            std::snprintf(h, sizeof h, "\\x%02X", c);
            out += h;
        } else out += static_cast<char>(c);
    }
    return out;
}

// Splits on LF only, so a CR stays in its line; empty lines in the middle are kept but nothing
// follows a final LF. "a\n\nb" gives "a", "", "b"; "a\n" gives just "a".
std::vector<std::string> split_lines(const Bytes& payload) {
    std::vector<std::string> lines;
    std::string current;
    for (auto c : payload) {
        if (c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(c);
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

}  // namespace

struct SimulatorServer::State {
    explicit State(const PrinterModel& model) : printer(model) {}
    Printer printer;
    // Status replies by channel, built once per state: only commands and
    // control assignments change the state, and both clear this.
    std::map<std::uint32_t, Bytes> status_replies;
    std::map<std::uint64_t, Client> clients;
    std::uint64_t next_client = 1;
    // A min-heap by due time: delayed replies waiting for deliver_due().
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
    std::uint64_t next_order = 0;
    // Set by ControlStop; run() leaves its loop after finishing the turn.
    bool stop = false;
    // The printer's paper output: the print data it took, as it came.
    std::ofstream printed;
    fs::path printed_file;
    std::uint64_t printed_bytes = 0;

    // Sent by flush_all() at the end of the turn.
    void queue_bytes(std::uint64_t id, const Bytes& bytes) {
        auto it = clients.find(id);
        if (it == clients.end()) return;
        Client& c = it->second;
        c.out.insert(c.out.end(), bytes.begin(), bytes.end());
        // Only the unsent part counts. On overflow everything queued is thrown away and the client
        // is marked closing, so run() drops it at the end of the turn.
        if (c.out.size() - c.out_sent > kMaxQueued) {
            // It stopped reading: give up on it rather than hold its bytes without bound.
            c.closing = true;
            c.out.clear();
            c.out_sent = 0;
        }
    }

    void flush_all() {
        for (auto& [id, c] : clients)
            if (c.out_sent < c.out.size()) flush(c);
    }

    static void flush(Client& c) {
        while (c.out_sent < c.out.size()) {
            // MSG_NOSIGNAL turns a peer that went away into an EPIPE error, handled by the last
            // branch, rather than a signal to the process.
            ssize_t n = ::send(c.fd.get(), c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
            if (n > 0) {
                c.out_sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket is full: the rest stays queued and run() asks poll() for POLLOUT on
                // this client.
                return;
            } else {
                // Any other failure, or a send that took nothing: the bytes are thrown away and
                // the client is dropped once run() sees it closing.
                c.closing = true;
                c.out.clear();
                c.out_sent = 0;
                return;
            }
        }
        c.out.clear();
        c.out_sent = 0;
    }

    void answer(std::uint64_t id, const FrameHeader& request, WireResult result, std::span<const std::uint8_t> payload = {},
                std::int32_t value = 0) {
        // A client that does not wait for the answer hears only of a refusal.
        if (result == WireResult::Ok && (request.flags & kFlagRefusalOnly)) return;
        FrameHeader h;
        h.kind = FrameKind::Answer;
        h.tag = request.tag;
        h.request_id = request.request_id;
        h.channel = request.channel;
        // One field carries both: the value on success, or the WireResult code. A Send of 12 bytes
        // is answered with 12.
        h.result = result == WireResult::Ok ? value : static_cast<std::int32_t>(result);
        queue_bytes(id, encode_frame(h, payload));
    }

    // The printer's later reply to a request, as it would come from hardware.
    void reply(std::uint64_t id, const FrameHeader& request, const Bytes& data) {
        const PrinterState& s = printer.state();
        // A silent printer sends no reply at all; deliver_due() also drops replies already
        // waiting.
        if (s.silent) return;
        FrameHeader h;
        h.kind = FrameKind::Reply;
        h.request_id = request.request_id;
        h.channel = request.channel;
        Bytes frame = encode_frame(h, data);
        Client& c = clients.at(id);
        Clock::time_point due = Clock::now() + std::chrono::milliseconds(s.busy_ms);
        if (due < c.last_due) due = c.last_due;
        c.last_due = due;
        // The reply goes straight into the client's bytes only with no delay and nothing waiting,
        // so it cannot overtake an earlier delayed reply.
        if (s.busy_ms == 0 && pending.empty()) {
            queue_bytes(id, frame);
            return;
        }
        pending.push({due, next_order++, id, std::move(frame)});
    }

    void deliver_due() {
        auto now = Clock::now();
        // Moves every entry already due to its client's bytes; later ones stay for a following
        // turn.
        while (!pending.empty() && pending.top().due <= now) {
            Pending p = pending.top();
            pending.pop();
            // A printer that stopped answering does not answer old questions either.
            if (!printer.state().silent) queue_bytes(p.client, p.frame);
        }
    }

    int poll_timeout() const {
        if (pending.empty()) return -1;
        // The cast rounds down, so +1 makes poll() wake at or after the due time rather than just
        // before; the wait is capped at 60 s, 0 when already due, and -1 (no limit) with nothing
        // pending.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(pending.top().due - Clock::now()).count();
        return wait < 0 ? 0 : static_cast<int>(std::min<long long>(wait + 1, 60000));
    }

    const Bytes& status_reply(std::uint32_t channel) {
        auto it = status_replies.find(channel);
        // Built on first use per channel and kept until a command or control assignment clears the
        // cache.
        if (it == status_replies.end()) it = status_replies.emplace(channel, printer.status_reply(channel)).first;
        return it->second;
    }

    void handle(std::uint64_t id, const Frame& f) {
        const FrameHeader& h = f.header;
        Client& c = clients.at(id);
        // Null for a channel number the printer does not have; each request kind decides what that
        // means.
        const ChannelInfo* channel = printer.find_channel(h.channel);
        switch (h.kind) {
            case FrameKind::DeviceId:
                answer(id, h, WireResult::Ok);
                reply(id, h, printer.device_id());
                return;
            case FrameKind::Channels:
                answer(id, h, WireResult::Ok, contract::encode_channel_table(printer.channels()),
                       static_cast<std::int32_t>(printer.channels().size()));
                return;
            case FrameKind::OpenChannel:
                if (!channel) return answer(id, h, WireResult::UnknownChannel);
                c.open_channels.insert(h.channel);
                return answer(id, h, WireResult::Ok);
            case FrameKind::CloseChannel: {
                if (!channel) return answer(id, h, WireResult::UnknownChannel);
                auto it = c.open_channels.find(h.channel);
                if (it == c.open_channels.end()) return answer(id, h, WireResult::NotOpen);
                c.open_channels.erase(it);
                return answer(id, h, WireResult::Ok);
            }
            case FrameKind::Send: {
                if (WireResult refused = check_channel(h.kind, channel); refused != WireResult::Ok)
                    return answer(id, h, refused);
                // The answer is queued before the commands run, so it always precedes any reply
                // they cause in the client's bytes.
                answer(id, h, WireResult::Ok, {}, static_cast<std::int32_t>(f.payload.size()));
                status_replies.clear();
                auto data = printer.handle_commands(f.payload);
                // A reply comes only when the commands produced data and the channel's mode has
                // kModeReplies.
                if (data && (channel->mode & kModeReplies)) reply(id, h, *data);
                return;
            }
            case FrameKind::Status:
                if (WireResult refused = check_channel(h.kind, channel); refused != WireResult::Ok)
                    return answer(id, h, refused);
                answer(id, h, WireResult::Ok);
                reply(id, h, status_reply(h.channel));
                return;
            case FrameKind::ControlSet: {
                // Cleared before applying, so the cache is dropped even when the printer refuses
                // the assignments.
                status_replies.clear();
                auto why = printer.apply(split_lines(f.payload));
                if (why) return answer(id, h, WireResult::BadControl, as_bytes(*why));
                return answer(id, h, WireResult::Ok);
            }
            case FrameKind::ControlShow: {
                std::string text = "# printer " + printer.model().device_id.model + "\n" + printer.describe();
                // Built fresh from the printer, not from the status cache.
                text += "# status reply: " + escape(printer.status_reply(kStatusChannel)) + "\n";
                text += "# device ID: " + escape(printer.device_id()) + "\n";
                text += "# printed: " + std::to_string(printed_bytes) + " bytes, in " + printed_file.string() + "\n";
                return answer(id, h, WireResult::Ok, as_bytes(text));
            }
            case FrameKind::ControlStop:
                answer(id, h, WireResult::Ok);
                // Frames still in this client's buffer are not handled: run() breaks out after
                // this one and ends the loop after flushing the turn.
                stop = true;
                return;
            case FrameKind::PrintData:
                // Taken whatever the printer's state: a printer holds the
                // data it was sent while it waits for paper or ink.
                printed.write(reinterpret_cast<const char*>(f.payload.data()),
                              static_cast<std::streamsize>(f.payload.size()));
                printed.flush();
                // When the write fails the bytes are not counted in printed_bytes and the client
                // gets Failed with the file name.
                if (!printed)
                    return answer(id, h, WireResult::Failed, as_bytes("cannot write " + printed_file.string()));
                printed_bytes += f.payload.size();
                return answer(id, h, WireResult::Ok, {}, static_cast<std::int32_t>(f.payload.size()));
            case FrameKind::Answer:
            case FrameKind::Reply:
                // These kinds only ever come from the simulator, so a client sending one is
                // refused.
                return answer(id, h, WireResult::BadRequest);
        }
    }
};

SimulatorServer::SimulatorServer(std::string name, const PrinterModel& model, UniqueFd listener, fs::path socket_path,
                                 fs::path pid_path)
    : name_(std::move(name)),
      listener_(std::move(listener)),
      socket_path_(std::move(socket_path)),
      pid_path_(std::move(pid_path)),
      state_(std::make_unique<State>(model)) {}

// Every path is worked out and the socket is listening before any file is written, so a failure
// there leaves the files untouched.
Result<std::unique_ptr<SimulatorServer>> SimulatorServer::create(std::string name, const PrinterModel& model) {
    auto sock = socket_path(name);
    if (!sock) return std::move(sock).error();
    auto pid = pid_path(name);
    if (!pid) return std::move(pid).error();
    auto printed = printed_path(name);
    if (!printed) return std::move(printed).error();
    auto listener = listen_at(*sock);
    if (!listener) return std::move(listener).error();
    // A printer that starts has printed nothing yet.
    std::ofstream printed_out(*printed, std::ios::binary | std::ios::trunc);
    if (!printed_out) return Error{platform::ERROR_CANTWRITE, "cannot write " + printed->string()};
    // The pid file is written under a temporary name and renamed into place, so a reader never
    // sees it half written.
    fs::path temporary = *pid;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << ::getpid() << "\n" << name << "\n";
        if (!out) return Error{platform::ERROR_CANTWRITE, "cannot write " + temporary.string()};
    }
    std::error_code ec;
    fs::rename(temporary, *pid, ec);
    if (ec) return Error{platform::ERROR_CANTWRITE, "cannot write " + pid->string() + ": " + ec.message()};
    // Made with new because the constructor is private to create().
    std::unique_ptr<SimulatorServer> server(
        new SimulatorServer(std::move(name), model, std::move(*listener), *sock, *pid));
    server->state_->printed = std::move(printed_out);
    server->state_->printed_file = *printed;
    return server;
}

SimulatorServer::~SimulatorServer() {
    std::error_code ec;
    // Only our own files: a newer simulator of the same name may own them now.
    std::ifstream in(pid_path_);
    long pid = 0;
    if (in >> pid && pid == ::getpid()) {
        fs::remove(socket_path_, ec);
        fs::remove(pid_path_, ec);
    }
}

Status SimulatorServer::run(int stop_fd) {
    State& s = *state_;
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!s.stop) {
        fds.clear();
        ids.clear();
        // Slots 0 and 1 are the listener and stop_fd; client ids[i] sits at fds[i + 2]. A closing
        // client is polled only for POLLOUT.
        fds.push_back({listener_.get(), POLLIN, 0});
        fds.push_back({stop_fd, POLLIN, 0});
        for (auto& [id, c] : s.clients) {
            short events = c.closing ? 0 : POLLIN;
            if (c.out_sent < c.out.size()) events |= POLLOUT;
            fds.push_back({c.fd.get(), events, 0});
            ids.push_back(id);
        }
        int n = ::poll(fds.data(), fds.size(), s.poll_timeout());
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::errno_error("poll", socket_path_.string(), errno);
        }
        // poll() ignores a negative fd, so a stop_fd of -1 means the loop ends only by
        // ControlStop.
        if (stop_fd >= 0 && (fds[1].revents & POLLIN)) break;
        if (fds[0].revents & POLLIN) {
            while (true) {
                // Accepts until accept4 fails; new clients join the poll set on the next turn, as
                // they have no slot in this one.
                int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) break;
                s.clients.emplace(s.next_client++, Client{UniqueFd(fd), {}, {}, 0, {}, {}, false});
            }
        }
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Looked up again by id because the client may have been erased earlier in this turn.
            auto it = s.clients.find(ids[i]);
            if (it == s.clients.end()) continue;
            Client& c = it->second;
            short re = fds[i + 2].revents;
            if (re & POLLOUT) State::flush(c);
            if (re & (POLLIN | POLLHUP | POLLERR)) {
                std::uint8_t buffer[4096];
                ssize_t got = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
                // A read of 0 means the peer closed; that, or any error other than EAGAIN and
                // EINTR, drops the client at once with whatever it was still owed.
                if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
                    s.clients.erase(it);
                    continue;
                }
                if (got > 0) {
                    c.reader.feed({buffer, static_cast<std::size_t>(got)});
                    while (auto frame = c.reader.next()) {
                        s.handle(ids[i], *frame);
                        // Remaining frames are left unhandled once the printer was told to stop.
                        if (s.stop) break;
                    }
                    // A stream that cannot be decoded is not read any further; the client is
                    // dropped once its owed bytes are sent.
                    if (c.reader.error() != DecodeError::None) c.closing = true;
                }
            }
        }
        // Due replies are queued before the flush so they leave in the same send as this turn's
        // answers.
        s.deliver_due();
        s.flush_all();
        for (auto it = s.clients.begin(); it != s.clients.end();) {
            // A closing client is kept until its bytes are out; a failed send empties them, so
            // such a client goes now.
            bool done = it->second.closing && it->second.out_sent >= it->second.out.size();
            it = done ? s.clients.erase(it) : std::next(it);
        }
    }
    // Let the client that asked us to stop see its answer.
    for (auto& [id, c] : s.clients) {
        // Up to 100 waits of 10 ms, about a second per client, for the stop answer and any other
        // owed bytes to leave.
        for (int tries = 0; tries < 100 && c.out_sent < c.out.size() && !c.closing; ++tries) {
            pollfd p{c.fd.get(), POLLOUT, 0};
            ::poll(&p, 1, 10);
            State::flush(c);
        }
    }
    return {};
}

}  // namespace twsim
