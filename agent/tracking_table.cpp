/*
 * Keeps the pending requests in one vector under one mutex that every method takes; lookups and
 * removals scan it linearly by agent id, so records stay in the order they were added.
 */
#include "agent/tracking_table.h"

#include <algorithm>

namespace agent {

TrackingRecord TrackingTable::add(std::int32_t twpid, std::uint32_t pid, std::uint32_t now) {
    std::lock_guard guard(lock_);
    // Unsigned arithmetic wraps: pid 0x1234 with the counter reaching 1 gives 0x1234000 + 1 =
    // 0x1234001.
    TrackingRecord record{twpid, pid, now, (pid << 12) + ++counter_};
    records_.push_back(record);
    return record;
}

std::optional<TrackingRecord> TrackingTable::find(std::uint32_t agent_id) const {
    std::lock_guard guard(lock_);
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const TrackingRecord& r) { return r.agent_id == agent_id; });
    if (it == records_.end()) return std::nullopt;
    return *it;
}

bool TrackingTable::remove(std::uint32_t agent_id) {
    std::lock_guard guard(lock_);
    std::erase_if(records_, [&](const TrackingRecord& r) { return r.agent_id == agent_id; });
    return records_.empty();
}

std::vector<TrackingRecord> TrackingTable::expire(std::uint32_t now, std::uint32_t limit_ms) {
    std::lock_guard guard(lock_);
    std::vector<TrackingRecord> gone;
    std::erase_if(records_, [&](const TrackingRecord& r) {
        // The unsigned difference survives the tick wrapping: now 5 and tick 0xFFFFFFFB give 10.
        if (now - r.tick <= limit_ms) return false;
        gone.push_back(r);
        return true;
    });
    return gone;
}

bool TrackingTable::empty() const {
    std::lock_guard guard(lock_);
    return records_.empty();
}

void TrackingTable::clear() {
    std::lock_guard guard(lock_);
    records_.clear();
}

}  // namespace agent
