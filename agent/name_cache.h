// The name cache: what the agent has learnt about how to reach other
// computers. Both transports write it (a name answer gives an address, a ping
// answer or a mailslot packet says "reachable by mailslot"); the packet layer
// reads it to choose a transport and marks a name not resolved when a message
// to it went unacknowledged.
//
// Names compare without regard to letter case. Recording a name with address
// 0 (reachable by mailslot) keeps an IP address already known for it, so a
// computer reachable both ways stays on UDP.
//
// Names come from the network, so the cache is bounded: when it is full the
// entry least recently updated makes room (not-resolved entries first), and a
// name is kept to at most 255 characters. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace agent {

class NameCache {
public:
    static constexpr std::size_t kDefaultCapacity = 256;

    explicit NameCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    struct Entry {
        std::string name;
        std::uint32_t address = 0;  // IPv4, network order; 0: by mailslot
        std::uint32_t tick = 0;     // of the last update
        bool resolved = false;
    };

    // Adds or updates `name` as resolved at `address` (0: by mailslot, which
    // keeps a known IP address).
    void record(std::string_view name, std::uint32_t address, std::uint32_t now);

    // Marks `name` not resolved; false when it is not in the cache.
    bool mark_unresolved(std::string_view name, std::uint32_t now);

    std::optional<Entry> find(std::string_view name) const;
    std::size_t size() const;

private:
    std::list<Entry>::iterator find_locked(std::string_view name);
    void make_room_locked();

    std::size_t capacity_;
    mutable std::mutex lock_;
    std::list<Entry> entries_;  // most recently updated last
};

}  // namespace agent
