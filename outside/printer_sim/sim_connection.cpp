// A reader thread owns the receiving side of the socket and sorts what comes
// in: answers go to the call that waits for their tag, replies to the reply
// queue. Callers write under one mutex, so frames never interleave.
//
// The three requests the printer replies to later do not wait for the
// printer at all: the connection checks them against the printer's channel
// table (read once) with the printer's own rule, refuses at once what the
// printer would refuse, and writes the rest flagged "answer only a refusal".
// So a request is one write, and its reply the only frame that comes back. A
// request is noted as outstanding before it is written; a refusal that comes
// back after all (the printer's rule is the same, so only a printer of
// another make would) turns into a failed reply, so that every request ends
// in exactly one of: a refusal from the call, or one reply.
//
// Condition variables are notified after their mutex is released, so that a
// woken thread does not go back to sleep on the mutex its waker still holds.
#include "outside/printer_sim/sim_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "outside/printer_sim/endpoint.h"

namespace twsim {

using platform::Error;
using platform::Result;

namespace {
SimError refusal(std::int32_t result, const Bytes& payload) {
    return SimError::refused(static_cast<WireResult>(result), as_text(payload));
}
Error gone() {
    return Error{platform::ERROR_BROKEN_PIPE, "the simulated printer closed the connection"};
}
}  // namespace

struct SimulatorConnection::Inner {
    UniqueFd fd;
    std::shared_ptr<ReplyQueue> replies;
    bool own_queue = false;
    std::mutex write_mutex;

    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t next_tag = 1;
    std::map<std::uint32_t, std::optional<Frame>> answers;  // tag -> answer, once in
    struct Outstanding {
        std::uint32_t request_id;
        std::uint32_t channel;
        std::uint32_t tag;
    };
    std::deque<Outstanding> outstanding;
    std::optional<std::vector<ChannelInfo>> table;  // the printer's channels, once read
    bool disconnected = false;
    std::thread reader;

    void read_loop() {
        FrameReader frames;
        std::uint8_t buffer[8192];
        while (true) {
            ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            frames.feed({buffer, static_cast<std::size_t>(got)});
            while (auto f = frames.next()) deliver(std::move(*f));
            if (frames.error() != DecodeError::None) break;
        }
        std::deque<Outstanding> unanswered;
        {
            std::lock_guard lock(mutex);
            disconnected = true;
            unanswered.swap(outstanding);
        }
        changed.notify_all();
        for (const auto& o : unanswered) replies->push({o.request_id, o.channel, {}, platform::ERROR_BROKEN_PIPE});
        if (own_queue) replies->close();
    }

    // Under `mutex`. False when the request is no longer outstanding.
    bool forget_outstanding(std::uint32_t request_id, std::uint32_t channel) {
        auto it = std::find_if(outstanding.begin(), outstanding.end(), [&](const Outstanding& o) {
            return o.request_id == request_id && o.channel == channel;
        });
        if (it == outstanding.end()) return false;
        outstanding.erase(it);
        return true;
    }

    void deliver(Frame f) {
        if (f.header.kind == FrameKind::Reply) {
            {
                std::lock_guard lock(mutex);
                forget_outstanding(f.header.request_id, f.header.channel);
            }
            replies->push({f.header.request_id, f.header.channel, std::move(f.payload), 0});
            return;
        }
        if (f.header.kind != FrameKind::Answer) return;
        std::optional<Outstanding> refused;
        {
            std::lock_guard lock(mutex);
            auto it = answers.find(f.header.tag);
            if (it != answers.end()) {
                it->second = std::move(f);
            } else if (f.header.result < 0) {
                // A request that did not wait for its answer was refused after all.
                auto o = std::find_if(outstanding.begin(), outstanding.end(),
                                      [&](const Outstanding& x) { return x.tag == f.header.tag; });
                if (o == outstanding.end()) return;
                refused = *o;
                outstanding.erase(o);
            } else {
                return;
            }
        }
        if (refused) {
            PrinterReply failed{refused->request_id, refused->channel, {}, platform::ERROR_NOT_SUPPORTED};
            failed.refusal = static_cast<WireResult>(f.header.result);
            replies->push(std::move(failed));
            return;
        }
        changed.notify_all();
    }
};

SimulatorConnection::SimulatorConnection(std::unique_ptr<Inner> inner, std::shared_ptr<ReplyQueue> replies,
                                         bool own_queue)
    : inner_(std::move(inner)), replies_(std::move(replies)), own_queue_(own_queue) {}

Result<std::unique_ptr<SimulatorConnection>> SimulatorConnection::connect(std::string_view name,
                                                                          std::shared_ptr<ReplyQueue> replies) {
    auto path = socket_path(name);
    if (!path) return std::move(path).error();
    auto c = connect_path(*path, std::move(replies));
    if (!c) {
        Error e = std::move(c).error();
        if (e.code == platform::ERROR_FILE_NOT_FOUND) e.text = "no simulated printer '" + std::string(name) + "' is running";
        return e;
    }
    return c;
}

Result<std::unique_ptr<SimulatorConnection>> SimulatorConnection::connect_path(const std::filesystem::path& socket,
                                                                               std::shared_ptr<ReplyQueue> replies) {
    auto fd = connect_to(socket);
    if (!fd) return std::move(fd).error();
    bool own = !replies;
    if (own) replies = std::make_shared<ReplyQueue>();
    auto inner = std::make_unique<Inner>();
    inner->fd = std::move(*fd);
    inner->replies = replies;
    inner->own_queue = own;
    inner->reader = std::thread([raw = inner.get()] { raw->read_loop(); });
    return std::unique_ptr<SimulatorConnection>(new SimulatorConnection(std::move(inner), std::move(replies), own));
}

SimulatorConnection::~SimulatorConnection() {
    if (own_queue_) replies_->cancel();
    ::shutdown(inner_->fd.get(), SHUT_RDWR);
    if (inner_->reader.joinable()) inner_->reader.join();
}

bool SimulatorConnection::write_frame(const FrameHeader& header, std::span<const std::uint8_t> payload) {
    Bytes frame = encode_frame(header, payload);
    std::lock_guard lock(inner_->write_mutex);
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(inner_->fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

SimResult<Frame> SimulatorConnection::call(FrameKind kind, std::uint32_t channel, std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPayload)
        return Error{platform::ERROR_INVALID_PARAMETER,
                     "request of " + std::to_string(payload.size()) + " bytes is longer than a frame takes"};
    Inner& in = *inner_;
    std::uint32_t tag;
    {
        std::lock_guard lock(in.mutex);
        if (in.disconnected) return gone();
        tag = in.next_tag++;
        in.answers.emplace(tag, std::nullopt);
    }
    FrameHeader h;
    h.kind = kind;
    h.tag = tag;
    h.channel = channel;
    const bool written = write_frame(h, payload);
    std::unique_lock lock(in.mutex);
    if (written) in.changed.wait(lock, [&] { return in.answers[tag].has_value() || in.disconnected; });
    std::optional<Frame> answer = std::move(in.answers[tag]);
    in.answers.erase(tag);
    if (!answer) return gone();
    if (answer->header.result < 0) return refusal(answer->header.result, answer->payload);
    return std::move(*answer);
}

SimStatus SimulatorConnection::post(FrameKind kind, std::uint32_t request_id, std::uint32_t channel,
                                    std::span<const std::uint8_t> payload) {
    if (payload.size() > kMaxPayload)
        return Error{platform::ERROR_INVALID_PARAMETER,
                     "request of " + std::to_string(payload.size()) + " bytes is longer than a frame takes"};
    Inner& in = *inner_;
    if (kind != FrameKind::DeviceId) {
        bool known;
        {
            std::lock_guard lock(in.mutex);
            known = in.table.has_value();
        }
        if (!known) {
            auto read = channels();
            if (!read) return std::move(read).error();
        }
        WireResult rule;
        {
            std::lock_guard lock(in.mutex);
            auto it = std::find_if(in.table->begin(), in.table->end(),
                                   [&](const ChannelInfo& c) { return static_cast<std::uint32_t>(c.channel) == channel; });
            rule = check_channel(kind, it != in.table->end() ? &*it : nullptr);
        }
        if (rule != WireResult::Ok) return SimError::refused(rule, {});
    }
    FrameHeader h;
    h.kind = kind;
    h.flags = kFlagRefusalOnly;
    h.request_id = request_id;
    h.channel = channel;
    {
        std::lock_guard lock(in.mutex);
        if (in.disconnected) return gone();
        h.tag = in.next_tag++;
        if (in.outstanding.size() >= kMaxOutstanding) in.outstanding.pop_front();
        in.outstanding.push_back({request_id, channel, h.tag});
    }
    if (write_frame(h, payload)) return {};
    // Not written. When the reader already gave up on the connection it
    // took this request along and reports it failed as a reply: then that
    // reply is its one outcome. Otherwise the call fails.
    std::lock_guard lock(in.mutex);
    if (!in.forget_outstanding(request_id, channel)) return {};
    return gone();
}

SimResult<std::vector<ChannelInfo>> SimulatorConnection::channels() {
    auto a = call(FrameKind::Channels, 0, {});
    if (!a) return std::move(a).error();
    auto table = contract::decode_channel_table(a->payload);
    if (!table) return Error{platform::ERROR_INVALID_DATA, "the printer sent a malformed channel table"};
    std::lock_guard lock(inner_->mutex);
    inner_->table = *table;
    return std::move(*table);
}

SimStatus SimulatorConnection::open_channel(std::uint32_t channel) {
    auto a = call(FrameKind::OpenChannel, channel, {});
    if (!a) return std::move(a).error();
    return {};
}

SimStatus SimulatorConnection::close_channel(std::uint32_t channel) {
    auto a = call(FrameKind::CloseChannel, channel, {});
    if (!a) return std::move(a).error();
    return {};
}

SimStatus SimulatorConnection::request_device_id(std::uint32_t request_id) {
    return post(FrameKind::DeviceId, request_id, 0, {});
}

SimResult<std::int32_t> SimulatorConnection::send(std::uint32_t request_id, std::uint32_t channel,
                                               std::span<const std::uint8_t> bytes) {
    auto posted = post(FrameKind::Send, request_id, channel, bytes);
    if (!posted) return posted.error();
    // The printer takes a send whole.
    return static_cast<std::int32_t>(bytes.size());
}

SimStatus SimulatorConnection::request_status(std::uint32_t request_id, std::uint32_t channel) {
    return post(FrameKind::Status, request_id, channel, {});
}

Result<PrinterReply> SimulatorConnection::receive(std::optional<std::chrono::milliseconds> limit) {
    return replies_->receive(limit);
}

void SimulatorConnection::cancel_receive() {
    replies_->cancel();
}

SimStatus SimulatorConnection::set(const std::vector<std::string>& assignments) {
    std::string text;
    for (const auto& a : assignments) text += a + "\n";
    auto a = call(FrameKind::ControlSet, 0, as_bytes(text));
    if (!a) return std::move(a).error();
    return {};
}

SimResult<std::int64_t> SimulatorConnection::print(std::span<const std::uint8_t> data) {
    std::int64_t taken = 0;
    while (static_cast<std::size_t>(taken) < data.size()) {
        auto piece = data.subspan(static_cast<std::size_t>(taken));
        if (piece.size() > kMaxPayload) piece = piece.first(kMaxPayload);
        auto a = call(FrameKind::PrintData, 0, piece);
        if (!a) return std::move(a).error();
        taken += static_cast<std::int64_t>(piece.size());
    }
    return taken;
}

SimResult<std::string> SimulatorConnection::show() {
    auto a = call(FrameKind::ControlShow, 0, {});
    if (!a) return std::move(a).error();
    return as_text(a->payload);
}

SimStatus SimulatorConnection::stop() {
    auto a = call(FrameKind::ControlStop, 0, {});
    if (!a) return std::move(a).error();
    return {};
}

}  // namespace twsim
