// Watches the request events of every attached provider, however many there
// are. One wait covers at most 64 handles, so the providers are watched in
// groups, each by a thread of its own whose wait holds the shared stop
// event, the group's change event and up to 62 providers' events. When a
// provider's event fires, its group notes the TWPID and sets the ready event
// the share client's control thread waits on; the control thread then takes
// the provider's entry. Each firing is noted once, as the event is taken by
// the wait that saw it.
//
// Event handles belong to the watch from add() on. A removed provider's
// handle is closed by its group's thread when it next rebuilds its wait, so
// no wait ever holds a handle that was closed under it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/handle_table.h"

namespace agent {

class ProviderWatch {
public:
    static constexpr std::size_t kGroupSize = 62;

    // `ready` is set whenever a provider's event fired.
    explicit ProviderWatch(platform::Handle ready);
    ~ProviderWatch();
    ProviderWatch(const ProviderWatch&) = delete;
    ProviderWatch& operator=(const ProviderWatch&) = delete;

    // Starts watching `event` for `twpid` (the watch owns the handle). False
    // when no group thread could be started; the handle is closed then.
    bool add(std::int32_t twpid, platform::Handle event);
    void remove(std::int32_t twpid);
    // The TWPIDs whose events fired since the last call, in order; a TWPID
    // fired twice appears twice.
    std::vector<std::int32_t> take_ready();
    // Marks a provider ready without its event (an entry may already wait).
    void mark_ready(std::int32_t twpid);
    // Ends every group thread (bounded wait) and closes every handle.
    void stop();

    std::size_t group_count() const;

private:
    struct Group;

    platform::Handle ready_;
    platform::UniqueHandle stop_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<std::int32_t> fired_;
};

}  // namespace agent
