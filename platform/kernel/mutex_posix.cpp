#include "platform/kernel/mutex.h"

#include <linux/futex.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/kernel/futex.h"
#include "platform/kernel/object_segment.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/waitable.h"

namespace platform {
namespace {

void init_state(void* state) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(static_cast<pthread_mutex_t*>(state), &attr);
    pthread_mutexattr_destroy(&attr);
}

// The lock word is the futex the POSIX mutex sleeps on: the owner's thread id,
// FUTEX_WAITERS when the owner's unlock must wake a sleeper, FUTEX_OWNER_DIED
// when the kernel found the owner gone. Its unlock wakes one sleeper, and only
// when the waiters bit is set, so a wait keeps three rules:
// - it sets the bit before it sleeps on a held word;
// - it never sleeps on a free word (see watch());
// - having slept, it takes the mutex with the bit set, as the POSIX mutex's own
//   lock does after sleeping: the unlock that woke it cleared the bit, and
//   other sleepers may remain. A wait that never slept takes it plain, so an
//   uncontended unlock makes no system call.
class MutexObject final : public KernelObject, public Waitable {
public:
    explicit MutexObject(std::shared_ptr<ObjectSegment> segment)
        : segment_(std::move(segment)), mutex_(static_cast<pthread_mutex_t*>(segment_->state())) {}

    ~MutexObject() override {
        // The owner's robust list points into this memory: never unmap it under
        // an owner. Our own ownership ends here; another thread's keeps it mapped.
        while (owner() == current_thread_id()) pthread_mutex_unlock(mutex_);
        if (owner() != 0 && owner_is_in_this_process()) segment_->keep_mapped_forever();
    }

    ObjectKind kind() const override { return ObjectKind::Mutex; }
    Waitable* waitable() override { return this; }

    // Only the owner may release; asking the POSIX mutex to find that out
    // would be an error on its side, so the owner is checked here first.
    bool release() {
        if (owner() != current_thread_id()) return false;
        return pthread_mutex_unlock(mutex_) == 0;
    }

    // A held word is slept on with the waiters bit set, so that its owner's
    // unlock wakes us. A free word (or one whose owner died, which the next
    // try takes over) is never slept on: between this reading and the sleep
    // another thread may take the mutex and release it again, leaving the word
    // free as it was read, and that release's wake-up went to nobody; the wait
    // would then sleep on a free mutex until its time-out. For a free word the
    // watch expects a value the word never holds (the waiters bit without an
    // owner), so that the sleep returns at once and the wait tries again.
    FutexWatch watch() override {
        std::uint32_t v = word()->load(std::memory_order_acquire);
        while (true) {
            if (v == 0 || (v & FUTEX_OWNER_DIED) != 0) return {word(), kNeverHeld};
            if ((v & FUTEX_WAITERS) != 0) return {word(), v};
            if (word()->compare_exchange_weak(v, v | FUTEX_WAITERS, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
                return {word(), v | FUTEX_WAITERS};
        }
    }
    Acquire try_acquire() override { return take(); }
    Acquire try_acquire_after_sleep() override {
        Acquire got = take();
        if (got != Acquire::NotReady) word()->fetch_or(FUTEX_WAITERS, std::memory_order_relaxed);
        return got;
    }
    // An unlock wakes one sleeper; if that was us and we took something else,
    // the next sleeper must hear of it instead.
    void wait_ended_without_it() override { futex::wake(word(), 1); }

private:
    static constexpr std::uint32_t kNeverHeld = FUTEX_WAITERS;

    Acquire take() {
        int r = pthread_mutex_trylock(mutex_);
        if (r == 0) return Acquire::Acquired;
        if (r == EOWNERDEAD) {
            // The kernel kept the waiters bit of the dead owner's word.
            pthread_mutex_consistent(mutex_);
            return Acquire::Abandoned;
        }
        return Acquire::NotReady;
    }
    std::atomic<std::uint32_t>* word() {
        return reinterpret_cast<std::atomic<std::uint32_t>*>(&mutex_->__data.__lock);
    }
    std::uint32_t owner() { return word()->load(std::memory_order_acquire) & FUTEX_TID_MASK; }
    bool owner_is_in_this_process() {
        // A thread of this process has /proc/self/task/<tid>.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%u", owner());
        return ::access(path, F_OK) == 0;
    }

    std::shared_ptr<ObjectSegment> segment_;
    pthread_mutex_t* mutex_;
};

}  // namespace

Handle create_mutex(std::string_view name, bool initially_owned) {
    // A new mutex is taken inside its creation, before any other process can
    // see it, so the initial ownership cannot be lost to a quicker opener.
    auto init = [&](void* state) {
        init_state(state);
        if (initially_owned) pthread_mutex_lock(static_cast<pthread_mutex_t*>(state));
    };
    return create_kernel_object<MutexObject>(name, ObjectKind::Mutex, 0, init);
}

Handle open_mutex(std::string_view name) { return open_kernel_object<MutexObject>(name, ObjectKind::Mutex); }

bool release_mutex(Handle mutex) {
    auto m = lookup_handle_as<MutexObject>(mutex);
    if (!m) return false;
    if (!m->release()) {
        set_last_error(ERROR_NOT_OWNER);
        return false;
    }
    return true;
}

}  // namespace platform
