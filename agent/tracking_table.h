// The share client's record of every request it sent to a print server and
// has not yet answered: which provider wrote it, the request's own PID, when
// it was taken, and the agent id that carried it over the network. The
// acknowledgement and the reply that come back under an agent id find their
// provider here; a reply whose record has gone (expired) has nowhere to go.
//
// Agent ids are (PID << 12) + counter, modulo 2^32, the counter starting at 1
// and growing by one per request, so two requests of one provider written in
// the same tick still travel under different ids.
//
// Thread-safe: the worker adds and removes records; look-ups and expiry take
// the same lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace agent {

struct TrackingRecord {
    std::int32_t twpid = 0;
    std::uint32_t pid = 0;
    std::uint32_t tick = 0;
    std::uint32_t agent_id = 0;
};

class TrackingTable {
public:
    // A record for a request taken at `now`; its agent id is the next one.
    TrackingRecord add(std::int32_t twpid, std::uint32_t pid, std::uint32_t now);
    std::optional<TrackingRecord> find(std::uint32_t agent_id) const;
    // Removes the record; true when the table is empty afterwards.
    bool remove(std::uint32_t agent_id);
    // Removes every record taken more than `limit_ms` before `now` (tick
    // differences, so the counter may wrap); the records removed.
    std::vector<TrackingRecord> expire(std::uint32_t now, std::uint32_t limit_ms);
    bool empty() const;
    void clear();

private:
    mutable std::mutex lock_;
    std::vector<TrackingRecord> records_;
    std::uint32_t counter_ = 0;
};

}  // namespace agent
