// Holds a tool's waiting to the person's --timeout.
//
// Some waits take no time limit of their own (a call into TWAPI2, a reply
// from a simulated printer that stopped answering). A Watchdog armed around
// them ends the tool when the time is up: it prints "TOOL: MESSAGE" on
// standard error and exits with kExitTimedOut (6), whatever call the tool is
// in. Arm it only around waits, never around writes that must finish.
// Destroying it disarms it. One thread per watchdog; it only sleeps.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace twtools {

class Watchdog {
public:
    Watchdog(std::string tool, std::uint32_t timeout_ms, std::string message);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Milliseconds left before it fires (0 when it is due).
    std::uint32_t remaining_ms() const;

private:
    std::string tool_, message_;
    std::chrono::steady_clock::time_point deadline_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace twtools
