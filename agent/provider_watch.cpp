/*
 * Watches one handle per provider and reports the TWPIDs whose handles were signalled. Handles are
 * spread over groups of at most kGroupSize entries, and each group has its own thread. That thread
 * waits on the shared stop event, its group's changed event and the group's handles, then queues a
 * fired TWPID in fired_ and sets the ready event for take_ready. add and remove only edit the
 * lists under lock_ and set changed, and each thread rebuilds its wait list and closes removed
 * handles itself.
 */
#include "agent/provider_watch.h"

#include <algorithm>

#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"

namespace agent {

namespace {
// How long stop waits for each group's thread before it closes that group's handles anyway.
constexpr std::uint32_t kThreadStopWaitMs = 5000;
}

// The group's list is changed under the watch's lock; its thread copies the
// live entries under that lock before each wait.
struct ProviderWatch::Group {
    struct Entry {
        std::int32_t twpid = 0;
        platform::Handle event = platform::kNullHandle;
        // Set by remove. The handle stays open until the group's thread erases the entry.
        bool removed = false;
    };
    std::vector<Entry> entries;
    platform::UniqueHandle changed;
    platform::UniqueHandle thread;

    std::size_t live() const {
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.removed; }));
    }
};

// Manual-reset, so once set it stays set for every group thread, including any thread started
// after stop.
ProviderWatch::ProviderWatch(platform::Handle ready)
    : ready_(ready), stop_(platform::create_event("", platform::EventReset::Manual, false)) {}

ProviderWatch::~ProviderWatch() { stop(); }

bool ProviderWatch::add(std::int32_t twpid, platform::Handle event) {
    std::lock_guard guard(lock_);
    // Removed entries still count until their thread has closed them, so a
    // group never holds more handles than one wait can take.
    auto group = std::find_if(groups_.begin(), groups_.end(),
                              [](const auto& g) { return g->entries.size() < kGroupSize; });
    if (group == groups_.end()) {
        auto fresh = std::make_unique<Group>();
        fresh->changed.reset(platform::create_event("", platform::EventReset::Auto, false));
        // The pointer stays valid after the move into groups_, because the Group object itself
        // does not move.
        Group* g = fresh.get();
        fresh->thread.reset(platform::create_thread(
            [this, g]() -> std::uint32_t {
                for (;;) {
                    std::vector<platform::Handle> waits{stop_.get(), g->changed.get()};
                    std::vector<std::int32_t> twpids;
                    {
                        std::lock_guard inner(lock_);
                        std::erase_if(g->entries, [](const Group::Entry& e) {
                            if (e.removed) platform::close_handle(e.event);
                            return e.removed;
                        });
                        for (const auto& e : g->entries) {
                            waits.push_back(e.event);
                            twpids.push_back(e.twpid);
                        }
                    }
                    const std::uint32_t r = platform::wait_for_multiple_objects(waits, platform::kInfinite);
                    // Index 0 is stop and index 1 is changed, which only rebuilds the list.
                    // Entries start at 2, so waits[i] belongs to twpids[i - 2], and abandoned
                    // results map back to the same indices.
                    if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_FAILED) return 0;
                    const std::uint32_t index = r >= platform::WAIT_ABANDONED_0 ? r - platform::WAIT_ABANDONED_0 : r;
                    if (index < 2 || index - 2 >= twpids.size()) continue;
                    {
                        std::lock_guard inner(lock_);
                        fired_.push_back(twpids[index - 2]);
                    }
                    platform::set_event(ready_);
                }
            },
            0, platform::ThreadStart::Suspended, nullptr));
        // On failure the caller's handle is closed here, since add owns it from the call on.
        if (!fresh->changed || !fresh->thread) {
            platform::close_handle(event);
            return false;
        }
        // The new thread blocks on lock_ until add returns, so its first pass already includes the
        // entry pushed below.
        platform::resume_thread(fresh->thread.get());
        groups_.push_back(std::move(fresh));
        group = groups_.end() - 1;
    }
    (*group)->entries.push_back({twpid, event, false});
    platform::set_event((*group)->changed.get());
    return true;
}

void ProviderWatch::remove(std::int32_t twpid) {
    std::lock_guard guard(lock_);
    for (auto& group : groups_) {
        for (auto& e : group->entries) {
            if (e.twpid == twpid && !e.removed) {
                e.removed = true;
                platform::set_event(group->changed.get());
            }
        }
    }
    // A provider removed after its handle fired is dropped from what take_ready would report.
    std::erase(fired_, twpid);
}

std::vector<std::int32_t> ProviderWatch::take_ready() {
    std::lock_guard guard(lock_);
    return std::exchange(fired_, {});
}

void ProviderWatch::mark_ready(std::int32_t twpid) {
    {
        std::lock_guard guard(lock_);
        fired_.push_back(twpid);
    }
    platform::set_event(ready_);
}

void ProviderWatch::stop() {
    // Set before the groups are taken, so the threads leave their waits. The swap under the lock
    // leaves groups_ empty, so a second call from the destructor finds nothing to do.
    platform::set_event(stop_.get());
    std::vector<std::unique_ptr<Group>> groups;
    {
        std::lock_guard guard(lock_);
        groups.swap(groups_);
    }
    for (auto& group : groups) {
        if (group->thread) platform::wait_for_single_object(group->thread.get(), kThreadStopWaitMs);
        // Every remaining handle is closed, including removed ones that a thread had not yet
        // erased.
        for (const auto& e : group->entries) platform::close_handle(e.event);
    }
}

std::size_t ProviderWatch::group_count() const {
    std::lock_guard guard(lock_);
    return groups_.size();
}

}  // namespace agent
