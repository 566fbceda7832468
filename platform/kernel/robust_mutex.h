// A POSIX mutex in memory shared between processes, for the platform's own
// shared tables (16-bit segments, windows, posted messages): robust, so that
// a holder that dies does not lock everyone out; the next locker takes it
// over and the table goes on as it was left.
#pragma once

#include <pthread.h>

#include <cerrno>

namespace platform {

inline void init_robust_shared_mutex(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
}

inline void lock_robust(pthread_mutex_t* m) {
    if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

// Holds a robust mutex for its scope.
class RobustLock {
public:
    explicit RobustLock(pthread_mutex_t* m) : m_(m) { lock_robust(m_); }
    ~RobustLock() { pthread_mutex_unlock(m_); }
    RobustLock(const RobustLock&) = delete;
    RobustLock& operator=(const RobustLock&) = delete;

private:
    pthread_mutex_t* m_;
};

}  // namespace platform
