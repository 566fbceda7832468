// The floors the benchmarks measure the platform against: an auto-reset event
// and a lock on bare futex words, in one process's memory or in memory shared
// between processes. No handles, no names, no time-outs, no abandonment;
// BareEvent serves one waiter at a time, as the benchmarks use it.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <span>

#ifndef SYS_futex_waitv
#define SYS_futex_waitv 449
#endif

namespace twbench {

inline long futex_call(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

struct BareEvent {
    std::atomic<std::uint32_t> signalled{0};
    std::atomic<std::uint32_t> sleepers{0};

    void set() {
        signalled.store(1, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) != 0) futex_call(&signalled, FUTEX_WAKE, 1);
    }
    bool try_take() {
        std::uint32_t one = 1;
        return signalled.compare_exchange_strong(one, 0, std::memory_order_acquire);
    }
    void wait() {
        while (!try_take()) {
            sleepers.fetch_add(1, std::memory_order_seq_cst);
            futex_call(&signalled, FUTEX_WAIT, 0);
            sleepers.fetch_sub(1, std::memory_order_seq_cst);
        }
    }
};

// Waits for the first of several events, sleeping on all their words at once
// (futex_waitv); returns its index.
inline std::size_t wait_any(std::span<BareEvent> events) {
    while (true) {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].try_take()) return i;
        futex_waitv waiters[FUTEX_WAITV_MAX];
        for (std::size_t i = 0; i < events.size(); ++i) {
            waiters[i] = {};
            waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(&events[i].signalled);
            waiters[i].flags = FUTEX_32;
            events[i].sleepers.fetch_add(1, std::memory_order_seq_cst);
        }
        ::syscall(SYS_futex_waitv, waiters, events.size(), 0, nullptr, 0);
        for (auto& e : events) e.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

// 0 free, 1 held, 2 held and somebody sleeps.
struct BareLock {
    std::atomic<std::uint32_t> word{0};

    void lock() {
        std::uint32_t c = 0;
        if (word.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
        if (c != 2) c = word.exchange(2, std::memory_order_acquire);
        while (c != 0) {
            futex_call(&word, FUTEX_WAIT, 2);
            c = word.exchange(2, std::memory_order_acquire);
        }
    }
    void unlock() {
        if (word.exchange(0, std::memory_order_release) == 2) futex_call(&word, FUTEX_WAKE, 1);
    }
};

}  // namespace twbench
