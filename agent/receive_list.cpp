/*
 * Collects network data packets into per-message slot vectors and joins the slots once every one
 * is filled. store() checks a packet with refuse_reason() first. It then finds the message's entry
 * by PID and sender, or makes room and creates one, fills the packet's slot and assembles the
 * message after the last distinct slot arrives. Each entry moves from Collecting to Complete to
 * HandedOver: take_complete() moves joined messages out, and expire() drops old entries that are
 * not Complete. The state decides which entries make_room() may evict and when a packet only asks
 * for a fresh acknowledgement.
 */
#include "agent/receive_list.h"

#include <algorithm>

#include "platform/base/text.h"

namespace agent {

std::string refuse_reason(const TransferPacket& packet) {
    if (packet.count == 0) return "count 0";
    if (packet.index >= packet.count) return "index at or beyond count";
    if (packet.data.empty()) return "no data";
    // Every slice but the last is as long as this one when this one is not the
    // last; every slice holds at least one byte.
    const std::uint64_t others = packet.count - 1;
    // Computed in 64 bits from the smallest message this packet allows. With count 3 and 100
    // bytes, a non-last index gives 2*100+1 = 201 and the last index gives 2+100 = 102. A non-last
    // packet of 1000 bytes with count 4 gives 3001 > 2048, so it is refused.
    const std::uint64_t least = packet.index + 1 < packet.count ? others * packet.data.size() + 1
                                                                : others + packet.data.size();
    if (least > kMaxMessageBytes) return "count beyond the largest message";
    return {};
}

// Entries match on PID plus sender compared with platform::iequals, so the same PID from two
// senders keeps two entries.
std::list<ReceiveList::Entry>::iterator ReceiveList::find(std::uint32_t pid, const std::string& sender) {
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.pid == pid && platform::iequals(e.sender, sender);
    });
}

// New entries are appended, so list order is arrival order. The first Collecting entry is the
// oldest incomplete one; a handed-over entry goes only when none is collecting, and Complete
// entries are never evicted.
bool ReceiveList::make_room() {
    if (entries_.size() < max_messages_) return true;
    auto victim = std::find_if(entries_.begin(), entries_.end(),
                               [](const Entry& e) { return e.state == State::Collecting; });
    if (victim == entries_.end()) {
        victim = std::find_if(entries_.begin(), entries_.end(),
                              [](const Entry& e) { return e.state == State::HandedOver; });
    }
    if (victim == entries_.end()) return false;  // all complete and waiting for the owner
    entries_.erase(victim);
    return true;
}

// Fails when any slot is still empty or the joined length exceeds kMaxMessageBytes; on success the
// slots are freed so only the joined message is held.
bool ReceiveList::assemble(Entry& entry) {
    std::size_t total = 0;
    for (const auto& slot : entry.slots) {
        if (!slot) return false;
        total += slot->size();
    }
    if (total > kMaxMessageBytes) return false;
    entry.message.clear();
    entry.message.reserve(total);
    for (const auto& slot : entry.slots) entry.message.insert(entry.message.end(), slot->begin(), slot->end());
    entry.slots.clear();
    return entry.message.size() == total;
}

StoreResult ReceiveList::store(const TransferPacket& packet, std::uint32_t now) {
    StoreResult result;
    result.why = refuse_reason(packet);
    if (!result.why.empty()) return result;
    auto it = find(packet.pid, packet.sender);
    result.found = it != entries_.end();
    // Slots are sized from the count only here, after refuse_reason() bounded it.
    if (it == entries_.end()) {
        if (!make_room()) {
            result.why = "receive list full";
            return result;
        }
        Entry entry;
        entry.sender = packet.sender;
        entry.pid = packet.pid;
        entry.count = packet.count;
        entry.tick = now;
        entry.slots.resize(packet.count);
        it = entries_.insert(entries_.end(), std::move(entry));
    } else if (it->count != packet.count) {
        result.why = "count unlike its message's";
        return result;
    }
    Entry& entry = *it;
    // Complete and HandedOver entries both answer Reacknowledge, so a resent message is never
    // delivered twice.
    if (entry.state != State::Collecting) {
        result.outcome = StoreOutcome::Reacknowledge;
        return result;
    }
    // In range: refuse_reason() checked index < count, and count equals the entry's.
    auto& slot = entry.slots[packet.index];
    if (slot) {
        result.outcome = StoreOutcome::Duplicate;
        return result;
    }
    slot = packet.data;
    // Duplicates returned earlier, so `received` counts distinct filled slots.
    if (++entry.received < entry.count) {
        result.outcome = StoreOutcome::Stored;
        return result;
    }
    // A failed join erases the entry, and a later resend starts a new one.
    if (!assemble(entry)) {
        entries_.erase(it);
        result.outcome = StoreOutcome::AssembleError;
        return result;
    }
    entry.state = State::Complete;
    result.outcome = StoreOutcome::Completed;
    return result;
}

std::vector<ReceivedMessage> ReceiveList::take_complete() {
    std::vector<ReceivedMessage> out;
    for (auto& entry : entries_) {
        if (entry.state != State::Complete) continue;
        // The entry stays, emptied, so resent packets still get Reacknowledge until expire()
        // removes it.
        entry.state = State::HandedOver;
        out.push_back({entry.pid, entry.sender, std::move(entry.message)});
        entry.message = {};
    }
    return out;
}

std::vector<ExpiredMessage> ReceiveList::expire(std::uint32_t now, std::uint32_t timeout_ms) {
    std::vector<ExpiredMessage> out;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Unsigned subtraction survives tick wrap. With tick 0xFFFFFF00 and now 0x100 the age is
        // 0x200.
        const bool old = static_cast<std::uint32_t>(now - it->tick) > timeout_ms;
        // Complete messages not yet taken never expire, so the owner cannot lose them.
        if (old && it->state != State::Complete) {
            out.push_back({it->pid, it->state == State::HandedOver});
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace agent
