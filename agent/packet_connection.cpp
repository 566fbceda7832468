// The connection keeps the Part of the agent that every message passes
// through small and lockable: a send list (one entry per message in flight)
// under the send lock, a receive list (receive_list.h) under the receive lock,
// and one thread that is the only reader of the transports' queues. Acks are
// matched to sends by PID alone, as peers expect, but only when they name this
// computer as the message's sender.
#include "agent/packet_connection.h"

#include <algorithm>
#include <array>

#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"

namespace agent {

namespace {

// Unnamed, auto-reset and initially unset, so one wake of a waiter clears it again.
platform::UniqueHandle auto_event() {
    return platform::UniqueHandle(platform::create_event("", platform::EventReset::Auto, false));
}

// Whether `deadline_ms` has passed since `start`, in wrapping ticks.
bool passed(std::uint32_t start, std::uint32_t deadline_ms) {
    // The subtraction is unsigned, so the result stays right across the tick counter's wrap: a
    // start of 0xFFFFFFF0 and a current tick of 0x10 give 0x20, which is 32 ms elapsed.
    return static_cast<std::uint32_t>(platform::get_tick_count() - start) >= deadline_ms;
}

}  // namespace

PacketConnection::PacketConnection(ConnectionConfig config, std::shared_ptr<NameCache> cache,
                                   std::unique_ptr<MailslotLink> mailslot, std::shared_ptr<UdpLink> udp,
                                   AgentTrace trace)
    : config_(std::move(config)),
      cache_(std::move(cache)),
      mailslot_(std::move(mailslot)),
      udp_(std::move(udp)),
      trace_(trace),
      send_state_event_(auto_event()),
      receive_event_(auto_event()),
      stop_event_(auto_event()) {
    // Both largest packet sizes are worked out before the links are checked, so they hold values
    // even on a connection that never starts; a non-empty `why` is only traced.
    std::string why;
    mailslot_max_len_ = usable_max_len(config_.mailslot.max_len, config_.own_name.size(), &why);
    if (!why.empty()) trace_.message_text("SndRcvConnect: MSMaxLen Err.", "Use", why);
    why.clear();
    udp_max_len_ = usable_max_len(config_.udp.max_len, config_.own_name.size(), &why);
    if (!why.empty()) trace_.message_text("SndRcvConnect: WSMaxLen Err.", "Use", why);
    // With neither link no thread is made, so started() stays false and send refuses everything.
    if (!mailslot_ && !udp_) return;
    // Set before the thread exists so that its loop does not end on its first check; the thread is
    // created suspended and is resumed only once its creation succeeded.
    running_ = true;
    thread_ = platform::create_thread([this] { return thread_main(); }, 0, platform::ThreadStart::Suspended,
                                      nullptr);
    if (thread_ == platform::kNullHandle) {
        running_ = false;
        return;
    }
    platform::resume_thread(thread_);
}

// Only a started connection has a thread to stop. Clearing running_ and setting stop_event_ end
// its wait, and the infinite wait ensures the links below are released only after the thread has
// returned.
PacketConnection::~PacketConnection() {
    if (thread_ != platform::kNullHandle) {
        running_ = false;
        platform::set_event(stop_event_.get());
        platform::wait_for_single_object(thread_, platform::kInfinite);
        platform::close_handle(thread_);
    }
    mailslot_.reset();
    udp_.reset();
}

void PacketConnection::set_mailslot_reading(bool on) {
    if (mailslot_) mailslot_->set_reading(on);
}

// ---- sending ----

std::optional<PacketConnection::Choice> PacketConnection::choose_transport(std::string_view target) {
    // A connection with only a mailslot never consults the name cache. A connection with only UDP
    // still does, and it can end up with no usable choice.
    if (mailslot_ && !udp_) return Choice{Via::Mailslot, 0};
    // A resolved entry with a non-zero address means UDP to that address, and address 0 means
    // mailslot, since process_packet records 0 for what came by mailslot. An entry that points to
    // a transport this connection lacks gives nothing.
    auto from_cache = [&]() -> std::optional<Choice> {
        auto entry = cache_->find(target);
        if (!entry || !entry->resolved) return std::nullopt;
        if (entry->address != 0 && udp_) return Choice{Via::Udp, entry->address};
        if (entry->address == 0 && mailslot_) return Choice{Via::Mailslot, 0};
        return std::nullopt;
    };
    if (auto known = from_cache()) return known;

    // Both probes go out before any waiting. A probe counts only when it returned an event to wait
    // on.
    std::array<platform::Handle, 2> answers{};
    std::size_t count = 0;
    if (udp_) {
        if (auto event = udp_->name_query(target)) answers[count++] = event;
    }
    if (mailslot_) {
        if (auto event = mailslot_->ping(target)) answers[count++] = event;
    }
    const std::uint32_t start = platform::get_tick_count();
    const std::uint32_t limit = config_.mailslot.ack_timeout_ms;
    // Each wake re-reads the cache, so whichever answer fills it first decides. Each wait is given
    // the full limit again, but passed() caps the whole loop at that one limit. When no probe was
    // sent, the loop is skipped.
    while (count > 0) {
        const std::uint32_t r = platform::wait_for_multiple_objects({answers.data(), count}, limit);
        if (r == platform::WAIT_TIMEOUT || r == platform::WAIT_FAILED) break;
        if (auto known = from_cache()) return known;
        if (passed(start, limit)) break;
    }
    // A last look catches an answer that was recorded just as the wait ended.
    return from_cache();
}

bool PacketConnection::send_packet(const Choice& choice, std::string_view target,
                                   std::span<const std::uint8_t> packet) {
    if (choice.via == Via::Mailslot) return mailslot_->write_to_peer(target, packet);
    return udp_->send_data(target, choice.address, config_.role, packet);
}

bool PacketConnection::send_message(SendEntry& entry, bool first) {
    auto choice = choose_transport(entry.target);
    if (!choice) {
        trace_.message("WriteSendPacket End.  SelectSRType Err");
        return false;
    }
    const TransportTable& table = choice->via == Via::Mailslot ? config_.mailslot : config_.udp;
    // Only the first sending sets the retry count, from the table of the transport chosen then. A
    // resend keeps counting down what is left, even if it goes by the other transport.
    if (first) entry.retries_left = table.write_retry_number;
    const std::size_t max_len = choice->via == Via::Mailslot ? mailslot_max_len_ : udp_max_len_;
    // Each packet carries a header sized by this computer's name, so the data slice is whatever
    // remains of the transport's largest packet.
    const std::size_t slice = max_len - packet_header_size(config_.own_name.size());
    const std::size_t length = entry.data.size();
    TransferPacket packet;
    packet.type = kPacketData;
    packet.pid = entry.pid;
    // This rounds up, and send's check that data is not empty keeps length - 1 from wrapping. With
    // 2048 bytes and a slice of 1000: 2047 / 1000 + 1 = 3 packets, of 1000, 1000 and 48 bytes.
    packet.count = static_cast<std::uint32_t>((length - 1) / slice + 1);
    packet.sender = config_.own_name;
    for (std::uint32_t i = 0; i < packet.count; ++i) {
        const std::size_t begin = i * slice;
        const std::size_t end = std::min(length, begin + slice);
        packet.index = i;
        packet.data.assign(entry.data.begin() + static_cast<std::ptrdiff_t>(begin),
                           entry.data.begin() + static_cast<std::ptrdiff_t>(end));
        auto bytes = encode_packet(packet);
        // The first packet that fails to encode or send ends the message. Packets already sent are
        // not taken back.
        if (!bytes || !send_packet(*choice, entry.target, *bytes)) return false;
    }
    return true;
}

int PacketConnection::send(std::span<const std::uint8_t> data, std::string_view target, std::uint32_t pid) {
    // These are refused before any lock is taken: a connection without a thread, empty data, or
    // more than kMaxMessageBytes.
    if (!started() || data.empty() || data.size() > kMaxMessageBytes) return 0;
    SendEntry entry;
    entry.target = std::string(target);
    entry.pid = pid;
    entry.data.assign(data.begin(), data.end());
    // The lock is held across the transport choice and every packet, so other sends and the
    // thread's timers wait for it.
    std::lock_guard guard(send_lock_);
    // A message that fails its first sending is never listed, so it never appears in
    // take_finished_sends.
    if (!send_message(entry, true)) {
        trace_.message("Send Err", "PID", pid);
        return 0;
    }
    // The ack timeout runs from the moment the last packet went out.
    entry.tick = platform::get_tick_count();
    sends_.push_back(std::move(entry));
    return 1;
}

std::vector<FinishedSend> PacketConnection::take_finished_sends() {
    std::vector<FinishedSend> out;
    std::lock_guard guard(send_lock_);
    // Entries still waiting (state 0) stay. State 1 is reported as delivered and state 2 as
    // failed, and both are removed.
    std::erase_if(sends_, [&](const SendEntry& e) {
        if (e.state == 0) return false;
        out.push_back({e.pid, e.state == 1});
        return true;
    });
    return out;
}

std::vector<ReceivedMessage> PacketConnection::take_received() {
    std::vector<ReceivedMessage> out;
    {
        std::lock_guard guard(receive_lock_);
        out = receives_.take_complete();
    }
    // Traced after the lock is released.
    for (const auto& m : out) trace_.message("Receive AddNewObj", "PID", m.pid);
    return out;
}

void PacketConnection::send_ack(std::uint32_t pid, const std::string& sender) {
    auto choice = choose_transport(sender);
    if (!choice) {
        trace_.message("WriteAckPacket End.  SelectSRType Err");
        return;
    }
    TransferPacket ack;
    ack.type = kPacketAck;
    ack.pid = pid;
    // The ack names the message's sender, not this computer. process_packet on the receiving side
    // takes an ack only when this name equals its own.
    ack.sender = sender;
    // Whether the ack went out is not checked.
    if (auto bytes = encode_packet(ack)) send_packet(*choice, sender, *bytes);
}

// ---- receiving ----

void PacketConnection::store_data_packet(const TransferPacket& packet) {
    StoreResult result;
    {
        std::lock_guard guard(receive_lock_);
        // Only the list's work is done under the receive lock; the acks and traces come after it,
        // so the lock is not held while a transport sends.
        result = receives_.store(packet, platform::get_tick_count());
    }
    if (result.found) trace_.message("SearchReceiveListBySRPID: Found", "PID", packet.pid);
    switch (result.outcome) {
    case StoreOutcome::Completed:
        send_ack(packet.pid, packet.sender);
        platform::set_event(receive_event_.get());
        break;
    // The message is acknowledged again, but receive_event_ is not set.
    case StoreOutcome::Reacknowledge:
        send_ack(packet.pid, packet.sender);
        break;
    case StoreOutcome::Refused:
        trace_.message_text("AddReceivedPacketToList: Packet Refused.", "Why", result.why);
        break;
    case StoreOutcome::AssembleError:
        trace_.message("AddReceivedPacketToList: Receive Data Assemble Err.", "PID", packet.pid);
        break;
    case StoreOutcome::Stored:
    case StoreOutcome::Duplicate:
        break;
    }
}

void PacketConnection::process_packet(std::span<const std::uint8_t> bytes, std::uint32_t source_address) {
    auto packet = decode_packet(bytes);
    if (!packet) {
        trace_.message("ProcessReadData Decoder Err.", "Size", static_cast<std::uint32_t>(bytes.size()));
        return;
    }
    if (packet->type == kPacketData) {
        // The sender's name is recorded with the address it came from (0 for mailslot) before the
        // data is stored, so the ack's transport choice finds it in the cache.
        cache_->record(packet->sender, source_address, platform::get_tick_count());
        store_data_packet(*packet);
    } else if (packet->type == kPacketAck) {
        // An ack is taken only when it names this computer as the message's sender. The first
        // waiting entry with that PID is then marked, and acks for unknown or finished PIDs are
        // dropped.
        if (!platform::iequals(packet->sender, config_.own_name)) return;
        std::lock_guard guard(send_lock_);
        auto it = std::find_if(sends_.begin(), sends_.end(),
                               [&](const SendEntry& e) { return e.pid == packet->pid && e.state == 0; });
        if (it == sends_.end()) return;
        it->state = 1;
        platform::set_event(send_state_event_.get());
    }
}

void PacketConnection::drain_transports() {
    // Each pass takes at most one item from each transport, so a busy one cannot starve the other.
    // Passes repeat until one takes nothing or the connection stops.
    for (bool more = true; more && running_;) {
        more = false;
        if (udp_) {
            if (auto datagram = udp_->take(config_.role)) {
                process_packet(datagram->packet, datagram->source_address);
                more = true;
            }
        }
        if (mailslot_) {
            if (auto message = mailslot_->take_message()) {
                process_packet(*message, 0);
                more = true;
            }
        }
    }
}

// ---- timers ----

void PacketConnection::run_timers() {
    const std::uint32_t now = platform::get_tick_count();
    {
        std::lock_guard guard(send_lock_);
        for (auto& entry : sends_) {
            if (entry.state != 0) continue;
            // Both transports use the mailslot table's ack timeout.
            if (static_cast<std::uint32_t>(now - entry.tick) < config_.mailslot.ack_timeout_ms) continue;
            // The target's cache entry is marked unresolved, so the resend chooses its transport
            // afresh.
            cache_->mark_unresolved(entry.target, now);
            // The count is lowered before it is tested. With write_retry_number 3 the message goes
            // out three times in all and fails at the third timeout; with 0 or 1 it fails at the
            // first timeout, with no resend.
            if (entry.retries_left > 0) --entry.retries_left;
            if (entry.retries_left > 0) {
                trace_.message("Now going to Re-Send.", "PID", entry.pid);
                // The resend's result is ignored and the tick restarts anyway, so a resend that
                // could not go out still waits a full timeout. The thread also waits here for the
                // transport choice while holding the send lock.
                send_message(entry, false);
                entry.tick = now;
            } else {
                entry.state = 2;
                platform::set_event(send_state_event_.get());
                trace_.message("Ack timeout occured.", "PID", entry.pid);
            }
        }
    }
    std::vector<ExpiredMessage> expired;
    {
        std::lock_guard guard(receive_lock_);
        // Received messages older than the mailslot table's read timeout are dropped, and they are
        // traced after the lock is released.
        expired = receives_.expire(now, config_.mailslot.read_data_timeout_ms);
    }
    for (const auto& e : expired) {
        trace_.message(e.complete ? "ReceiveInfo Timeout." : "ReceiveInfo Timeout (incomplete).", "PID", e.pid);
    }
}

std::uint32_t PacketConnection::thread_main() {
    // Slot 0 is always the stop event, so WAIT_OBJECT_0 means stop. The links' events follow, as
    // far as the links exist.
    std::array<platform::Handle, 3> waits{stop_event_.get()};
    std::size_t count = 1;
    if (mailslot_) waits[count++] = mailslot_->receive_event();
    if (udp_) waits[count++] = udp_->receive_event(config_.role);
    while (running_) {
        // This timeout bounds how long the timers can go unrun. A timeout, like any link's event,
        // drains both transports.
        const std::uint32_t r = platform::wait_for_multiple_objects({waits.data(), count}, config_.timeout_interval_ms);
        if (!running_) break;
        if (r == platform::WAIT_FAILED) {
            // A failed wait would return at once, and the pause keeps the loop from spinning.
            platform::sleep_ms(500);
        } else if (r != platform::WAIT_OBJECT_0) {
            drain_transports();
        }
        // The timers run on every pass, whatever woke the thread.
        run_timers();
    }
    return 0;
}

}  // namespace agent
