#include "tools/watchdog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/command_line.h"

namespace twtools {

Watchdog::Watchdog(std::string tool, std::uint32_t timeout_ms, std::string message)
    : tool_(std::move(tool)),
      message_(std::move(message)),
      deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms)) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        if (cv_.wait_until(lock, deadline_, [this] { return done_; })) return;
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", tool_.c_str(), message_.c_str());
        ::_exit(kExitTimedOut);
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

std::uint32_t Watchdog::remaining_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    return static_cast<std::uint32_t>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace twtools
