/*
 * Stores the flag before waking, so every woken waiter sees it set.
 */
#include "platform/kernel/waitable.h"

#include "platform/kernel/futex.h"

namespace platform {

void SignalOnce::set() {
    word_.store(1, std::memory_order_release);
    futex::wake_all(&word_);
}

}  // namespace platform
