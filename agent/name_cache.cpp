/*
 * Keeps the entries in a list ordered by last update, all under one mutex; record and
 * mark_unresolved move the entry they touch to the back, so the front holds the least recently
 * updated.
 */
#include "agent/name_cache.h"

#include <algorithm>

#include "platform/base/text.h"

namespace agent {

namespace {
constexpr std::size_t kMaxName = 255;
}

std::list<NameCache::Entry>::iterator NameCache::find_locked(std::string_view name) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return platform::iequals(e.name, name); });
}

void NameCache::make_room_locked() {
    if (entries_.size() < capacity_ || entries_.empty()) return;
    // Because the list is in update order, the first not-resolved entry is the oldest of them;
    // when there is none, the overall oldest goes.
    auto victim = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.resolved; });
    entries_.erase(victim != entries_.end() ? victim : entries_.begin());
}

void NameCache::record(std::string_view name, std::uint32_t address, std::uint32_t now) {
    name = name.substr(0, kMaxName);
    std::lock_guard guard(lock_);
    auto it = find_locked(name);
    Entry entry;
    if (it != entries_.end()) {
        entry = std::move(*it);
        entries_.erase(it);
        // An address of 0 replaces the old one only when the entry was not resolved: a resolved
        // entry with a known IP keeps it on a ping answer, while a not-resolved one is set to 0.
        if (address != 0 || !entry.resolved) entry.address = address;
    } else {
        make_room_locked();
        entry.name = std::string(name);
        entry.address = address;
    }
    entry.tick = now;
    entry.resolved = true;
    entries_.push_back(std::move(entry));
}

bool NameCache::mark_unresolved(std::string_view name, std::uint32_t now) {
    std::lock_guard guard(lock_);
    auto it = find_locked(name);
    if (it == entries_.end()) return false;
    it->resolved = false;
    it->tick = now;
    // Moved to the back so that it counts as the most recently updated.
    entries_.splice(entries_.end(), entries_, it);
    return true;
}

std::optional<NameCache::Entry> NameCache::find(std::string_view name) const {
    std::lock_guard guard(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return platform::iequals(e.name, name); });
    if (it == entries_.end()) return std::nullopt;
    return *it;
}

std::size_t NameCache::size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

}  // namespace agent
