/*
 * Runs one connection's mailslot transport. create opens the own mailslot and starts a reader
 * thread, which passes each message to handle. Pings are answered or recorded in the shared name
 * cache there, and other packets are copied into a locked queue that take_message empties in
 * arrival order, with the receive event set after each one. Writes open the target mailslot for
 * each message and trace what was sent. The running_ flag is shared by the reader and the
 * destructor, which clears it and then wakes a waiting read with a stop packet before joining the
 * thread.
 */
#include "agent/mailslot_io.h"

#include <cstdio>
#include <vector>

#include "agent/traffic_trace.h"
#include "agent/wire/ping_message.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/system/mailslot.h"

namespace agent {

namespace {

constexpr std::size_t kMaxComputerName = 15;
constexpr std::size_t kMaxMailslotName = 259;
// A path is not built when the computer and mailslot names together exceed this.
constexpr std::size_t kMaxPathNames = 247;
// Every read goes into one reused buffer of this size, which is why handle copies a message before
// queueing it.
constexpr std::size_t kReadBuffer = 64 * 1024;

std::span<const std::byte> as_bytes(std::span<const std::uint8_t> s) {
    return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

}  // namespace

MailslotIO::MailslotIO(Options options, std::shared_ptr<NameCache> cache, AgentTrace trace)
    : options_(std::move(options)), cache_(std::move(cache)), trace_(trace) {}

std::unique_ptr<MailslotIO> MailslotIO::create(Options options, std::shared_ptr<NameCache> cache, AgentTrace trace) {
    if (options.computer_name.size() > kMaxComputerName || options.own_mailslot.size() > kMaxMailslotName ||
        options.peer_mailslot.size() > kMaxMailslotName) {
        trace.message("CMailslotIO: Param Err.");
        return nullptr;
    }
    std::unique_ptr<MailslotIO> io(new MailslotIO(std::move(options), std::move(cache), trace));
    const std::string path = "\\\\.\\mailslot\\" + io->options_.own_mailslot;
    io->mailslot_.reset(platform::create_mailslot(path, 0, io->options_.table.read_timeout_ms));
    if (!io->mailslot_) {
        trace.message("CMailslotIO: mailslot create failed.", "RC", platform::last_error());
        return nullptr;
    }
    io->receive_event_.reset(platform::create_event("", platform::EventReset::Auto, false));
    io->ping_event_.reset(platform::create_event("", platform::EventReset::Auto, false));
    // Set before the thread exists so that its loop does not end at once; cleared again when the
    // thread cannot be made.
    io->running_ = true;
    // The thread gets a raw pointer; the destructor joins the thread before the object goes, which
    // keeps the pointer valid.
    io->reader_.reset(platform::create_thread([p = io.get()] { return p->reader_main(); }, 0,
                                              platform::ThreadStart::Suspended, nullptr));
    if (!io->reader_) {
        io->running_ = false;
        return nullptr;
    }
    platform::resume_thread(io->reader_.get());
    return io;
}

MailslotIO::~MailslotIO() {
    if (reader_) {
        running_ = false;
        // A stop packet in the own mailslot ends a read that is waiting.
        TransferPacket stop;
        stop.type = kPacketStop;
        // Sent to ".", this computer; read_one skips handling once running_ is false, so this
        // packet is never queued.
        write(".", options_.own_mailslot, *encode_packet(stop));
        platform::wait_for_single_object(reader_.get(), platform::kInfinite);
    }
}

bool MailslotIO::write(std::string_view computer, std::string_view mailslot, std::span<const std::uint8_t> bytes) {
    // Example: a 15-character computer name with a 233-character mailslot name totals 248 and is
    // refused before any path is built.
    if (computer.size() + mailslot.size() > kMaxPathNames) return false;
    const std::string path = "\\\\" + std::string(computer) + "\\mailslot\\" + std::string(mailslot);
    char detail[320];
    platform::UniqueHandle file(platform::open_mailslot(path));
    if (!file) {
        const auto error = platform::last_error();
        if (trace_.wants(common::kTraceMailslots)) {
            std::snprintf(detail, sizeof detail, "**Create Err** T=%d N=%.*s MN=%.*s", out_label(),
                          static_cast<int>(computer.size()), computer.data(), static_cast<int>(mailslot.size()),
                          mailslot.data());
            trace_.get()->error_data_line("\\MsOut\\", static_cast<int>(bytes.size()), detail,
                                          static_cast<int>(error));
        }
        return false;
    }
    const bool ok = platform::write_mailslot(file.get(), as_bytes(bytes)).ok();
    // The value returned is the write's own result; tracing only describes the bytes, as a ping
    // when they decode as one or as a transfer packet otherwise.
    if (trace_.wants(common::kTraceMailslots)) {
        std::string line;
        if (auto ping = decode_ping(bytes)) {
            std::snprintf(detail, sizeof detail, "T=Ping F=%d TN=%.*s N=", ping->function,
                          static_cast<int>(computer.size()), computer.data());
            line = detail + ping->name;
        } else {
            std::snprintf(detail, sizeof detail, "T=%d TN=%.*s", out_label(), static_cast<int>(computer.size()),
                          computer.data());
            line = detail + packet_detail(bytes);
        }
        trace_traffic(trace_, common::kTraceMailslots, common::kTraceMailslotData, "\\MsOut\\", bytes, line);
    }
    return ok;
}

bool MailslotIO::write_to_peer(std::string_view computer, std::span<const std::uint8_t> bytes) {
    return write(computer, options_.peer_mailslot, bytes);
}

platform::Handle MailslotIO::ping(std::string_view computer) {
    auto query = encode_ping({kPingQuery, options_.computer_name});
    // The returned event is auto-reset and is set by handle_ping for each ping answer from any
    // computer, so a waiter is woken by the next answer that arrives.
    if (!query || !write_to_peer(computer, *query)) return platform::kNullHandle;
    return ping_event_.get();
}

std::optional<Bytes> MailslotIO::take_message() {
    std::lock_guard guard(queue_lock_);
    if (queue_.empty()) return std::nullopt;
    Bytes message = std::move(queue_.front());
    queue_.pop_front();
    return message;
}

void MailslotIO::handle_ping(std::span<const std::uint8_t> message) {
    auto ping = decode_ping(message);
    const char* error = !ping ? "<**Ping Format Err**>"
                        : (ping->function != kPingQuery && ping->function != kPingAnswer) ? "<**Ping Func Err**>"
                                                                                            : nullptr;
    if (error) {
        trace_traffic(trace_, common::kTraceMailslots, common::kTraceMailslotData, "\\MsIn\\", message, error);
        return;
    }
    char detail[64];
    std::snprintf(detail, sizeof detail, "T=Ping F=%d N=", ping->function);
    trace_traffic(trace_, common::kTraceMailslots, common::kTraceMailslotData, "\\MsIn\\", message,
                  detail + ping->name);
    if (ping->function == kPingQuery) {
        // The answer goes to the peer mailslot on the computer named inside the query.
        if (auto answer = encode_ping({kPingAnswer, options_.computer_name})) write_to_peer(ping->name, *answer);
    } else {
        // Address 0 records the name as reachable by mailslot; the cache keeps any IP address
        // already known for it.
        cache_->record(ping->name, 0, platform::get_tick_count());
        platform::set_event(ping_event_.get());
    }
}

void MailslotIO::handle(std::span<const std::uint8_t> message) {
    if (first_field(message) == kPacketPing) {
        handle_ping(message);
        return;
    }
    if (trace_.wants(common::kTraceMailslots)) {
        char detail[16];
        std::snprintf(detail, sizeof detail, "T=%d ", in_label());
        trace_traffic(trace_, common::kTraceMailslots, common::kTraceMailslotData, "\\MsIn\\", message,
                      detail + packet_detail(message));
    }
    {
        std::lock_guard guard(queue_lock_);
        // Beyond kMaxQueued (1024) waiting packets, the new one is dropped rather than blocking
        // the reader.
        if (queue_.size() >= kMaxQueued) {
            trace_.message("CMailslotIO: receive queue full, message dropped.", "Size",
                           static_cast<std::uint32_t>(message.size()));
            return;
        }
        queue_.emplace_back(message.begin(), message.end());
    }
    // Set after the lock is released; several packets can be queued behind a single signal of this
    // auto-reset event.
    platform::set_event(receive_event_.get());
}

std::uint32_t MailslotIO::reader_main() {
    std::vector<std::byte> buffer(kReadBuffer);
    auto read_one = [&]() -> bool {
        auto n = platform::read_mailslot(mailslot_.get(), buffer);
        if (!n.ok() || *n == 0) return false;
        if (running_) handle({reinterpret_cast<const std::uint8_t*>(buffer.data()), *n});
        return true;
    };
    while (running_) {
        if (options_.os_kind == kOsWin9x) {
            if (reading_allowed()) {
                // Reads on Windows 95/98 cannot wait, so everything already in the mailslot is
                // drained before sleeping for the read interval.
                while (running_ && read_one()) {
                }
            }
            platform::sleep_ms(options_.table.read_interval_ms);
        } else if (!reading_allowed()) {
            platform::sleep_ms(options_.table.read_interval_ms);
        } else {
            // On the NT family one read blocks up to the read timeout, so the loop rechecks
            // running_ and the reading switch at least that often.
            read_one();
        }
    }
    return 0;
}

}  // namespace agent
