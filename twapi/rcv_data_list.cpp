/*
 * Keeps a slot's replies and registrations in one list of entries. Abandoned request ids sit in a
 * set, with a deque recording their age, and sleeping waiters sit in a vector, all under lock_.
 * The receive thread feeds add_reply_take_registration, which turns a registration into the reply,
 * flags matching waiters and trims the reply count. Caller threads use wait_for_reply,
 * add_registration and poll, and remove or abandon entries they no longer need. reply_count_
 * counts only complete entries, so every path that erases a reply lowers it, and registrations
 * never count against kMaxReplies.
 */
#include "twapi/rcv_data_list.h"

#include <algorithm>
#include <cstring>

#include "contract/provider.h"

namespace twapi {

// Returns the first entry with the id; callers hold the lock.
std::list<RcvData>::iterator CRcvDataList::find(int request_id) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [request_id](const RcvData& e) { return e.request_id == request_id; });
}

void CRcvDataList::forget_abandoned(int request_id) {
    abandoned_.erase(request_id);
    // The deque is scanned linearly, and its length is bounded by kMaxAbandoned.
    auto it = std::find(abandoned_order_.begin(), abandoned_order_.end(), request_id);
    if (it != abandoned_order_.end()) abandoned_order_.erase(it);
}

bool CRcvDataList::has_reply(int request_id) {
    return std::any_of(entries_.begin(), entries_.end(), [request_id](const RcvData& e) {
        // A reply with result 0 does not count, matching poll, which returns 0 for it just as for
        // no reply.
        return e.request_id == request_id && e.complete != 0 && e.result != 0;
    });
}

std::optional<Registration> CRcvDataList::add_reply_take_registration(RcvData reply) {
    std::optional<Registration> taken;
    Waiters to_wake;
    {
        std::lock_guard guard(lock_);
        // An abandoned id drops one reply and is then forgotten, so a later reply with the same id
        // is kept.
        if (abandoned_.contains(reply.request_id)) {
            forget_abandoned(reply.request_id);
            return std::nullopt;
        }
        auto it = find(reply.request_id);
        if (it != entries_.end()) {
            // A second reply for an id that already has one is discarded, and the first stays.
            if (it->complete) return std::nullopt;
            if (it->window != 0) taken = Registration{it->window, it->message, it->channel};
            // A registration is replaced by the reply, and its window is handed back for the
            // caller to notify.
            entries_.erase(it);
        }
        // A zero result counts as no reply, so it wakes nobody.
        if (reply.result != 0) {
            for (const auto& waiter : waiters_) {
                // reply_arrived keeps the same waiter from being flagged or woken twice.
                if (waiter->request_id != reply.request_id || waiter->reply_arrived) continue;
                waiter->reply_arrived = true;
                to_wake.push_back(waiter);
            }
        }
        reply.complete = 1;
        reply.window = 0;
        reply.message = 0;
        reply.channel = 0;
        entries_.push_back(std::move(reply));
        ++reply_count_;
        // Only complete entries are evicted, oldest first. With 1024 replies held, the next reply
        // raises the count to 1025 and the front reply goes, leaving 1024; the new reply is at the
        // back, so it is never the one dropped.
        while (reply_count_ > kMaxReplies) {
            auto oldest =
                std::find_if(entries_.begin(), entries_.end(), [](const RcvData& e) { return e.complete != 0; });
            entries_.erase(oldest);
            --reply_count_;
        }
    }
    // Outside the lock, so that the woken thread does not sleep again on it.
    for (const auto& waiter : to_wake) waiter->wake.notify_one();
    return taken;
}

WaitEnd CRcvDataList::wait_for_reply(int request_id, std::int32_t channel, const std::atomic<int>* cancel_mark,
                                     std::chrono::milliseconds slice) {
    // The mark is read under the lock: wake_channel() takes the lock after
    // the mark was set, so a cancel either is seen here or finds the waiter.
    auto cancelled = [cancel_mark] { return cancel_mark != nullptr && cancel_mark->load() != 0; };
    std::unique_lock guard(lock_);
    // A reply or a cancel already in place returns without queueing a waiter.
    if (has_reply(request_id) || cancelled()) return WaitEnd::Woken;
    auto waiter = std::make_shared<Waiter>(request_id, channel);
    waiters_.push_back(waiter);
    // The deadline is fixed once, so spurious or channel wake-ups that loop back do not lengthen
    // the slice.
    const auto deadline = std::chrono::steady_clock::now() + slice;
    WaitEnd end = WaitEnd::Woken;
    while (!waiter->reply_arrived && !cancelled()) {
        if (waiter->wake.wait_until(guard, deadline) == std::cv_status::timeout) {
            end = WaitEnd::SliceOver;
            // A timeout that finds the flag or mark set counts as a missed wake-up, yet still
            // reports SliceOver.
            if (waiter->reply_arrived || cancelled()) ++missed_wakeups_;
            break;
        }
    }
    // Removed on every exit; the shared pointer keeps the condition variable alive for a notifier
    // that copied it.
    std::erase(waiters_, waiter);
    return end;
}

void CRcvDataList::wake_channel(std::int32_t channel) {
    Waiters to_wake;
    {
        std::lock_guard guard(lock_);
        // Only that channel's waiters are woken. A notify alone does not set reply_arrived, so a
        // woken waiter leaves only if it sees its cancel mark; otherwise it sleeps again until the
        // same deadline.
        for (const auto& waiter : waiters_)
            if (waiter->channel == channel) to_wake.push_back(waiter);
    }
    for (const auto& waiter : to_wake) waiter->wake.notify_one();
}

RegisterOutcome CRcvDataList::add_registration(int request_id, std::uint32_t window, std::uint32_t message,
                                               std::int32_t channel) {
    std::lock_guard guard(lock_);
    auto it = find(request_id);
    // An arrived reply gives ReplyPresent; an earlier registration for the id gives Refused and is
    // left unchanged.
    if (it != entries_.end()) return it->complete ? RegisterOutcome::ReplyPresent : RegisterOutcome::Refused;
    RcvData entry;
    entry.request_id = request_id;
    entry.window = window;
    entry.message = message;
    entry.channel = channel;
    entries_.push_back(std::move(entry));
    return RegisterOutcome::Added;
}

int CRcvDataList::poll(int request_id, void* buffer, int* size) {
    if (size == nullptr) return contract::kProviderNullArgument;
    std::lock_guard guard(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [request_id](const RcvData& e) {
        return e.request_id == request_id && e.complete != 0;
    });
    if (it == entries_.end()) return 0;
    // A failure or zero result stays in the list, so each later poll returns the same code until
    // the entry is removed or abandoned.
    if (it->result <= 0) return it->result;
    // Example: a length of 300 with *size 256 sets *size to 300 and returns -5, and the reply
    // stays for a second call with 300 bytes.
    if (buffer == nullptr || it->length > *size) {
        *size = it->length;
        return contract::kProviderBufferTooSmall;
    }
    if (it->length > 0) std::memcpy(buffer, it->data.data(), static_cast<std::size_t>(it->length));
    *size = it->length;
    int length = it->length;
    entries_.erase(it);
    --reply_count_;
    return length;
}

bool CRcvDataList::remove(int request_id) {
    std::lock_guard guard(lock_);
    auto it = find(request_id);
    if (it == entries_.end()) return false;
    // Registrations never counted towards reply_count_, so only a reply lowers it.
    if (it->complete) --reply_count_;
    entries_.erase(it);
    return true;
}

void CRcvDataList::abandon(int request_id) {
    if (request_id == 0) return;
    std::lock_guard guard(lock_);
    auto it = find(request_id);
    if (it != entries_.end()) {
        // A reply that has already arrived is simply dropped; only an id still outstanding is
        // remembered for its future reply.
        bool arrived = it->complete != 0;
        if (arrived) --reply_count_;
        entries_.erase(it);
        if (arrived) return;
    }
    // insert's second is false for an id already remembered, so the deque holds each id once.
    // Beyond kMaxAbandoned the oldest id is forgotten, and a late reply for it is then stored like
    // any other.
    if (abandoned_.insert(request_id).second) {
        abandoned_order_.push_back(request_id);
        if (abandoned_order_.size() > kMaxAbandoned) {
            abandoned_.erase(abandoned_order_.front());
            abandoned_order_.pop_front();
        }
    }
}

// Waiters are left alone; any still asleep end through their slice or their cancel mark.
void CRcvDataList::remove_all() {
    std::lock_guard guard(lock_);
    entries_.clear();
    reply_count_ = 0;
    abandoned_.clear();
    abandoned_order_.clear();
}

std::size_t CRcvDataList::entry_count() {
    std::lock_guard guard(lock_);
    return entries_.size();
}

std::size_t CRcvDataList::abandoned_count() {
    std::lock_guard guard(lock_);
    return abandoned_.size();
}

std::size_t CRcvDataList::waiter_count() {
    std::lock_guard guard(lock_);
    return waiters_.size();
}

std::uint64_t CRcvDataList::missed_wakeups() {
    std::lock_guard guard(lock_);
    return missed_wakeups_;
}

}  // namespace twapi
