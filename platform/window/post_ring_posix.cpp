/*
 * Keeps each thread's posted messages in a fixed-capacity ring inside a shared object segment
 * named after the thread id, so any thread or process can post to it. The owning thread calls
 * create_own, which holds the robust `alive` mutex until disown. A poster calls open(tid) and,
 * before each post, checks that mutex to tell whether the owner is still there. post appends under
 * the `guard` mutex and then notify bumps the futex `word`. take scans in order and can remove
 * from any position, and empty reads the count.
 */
#include "platform/window/internal/post_ring.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/kernel/futex.h"
#include "platform/kernel/object_segment.h"
#include "platform/kernel/robust_mutex.h"
#include "platform/kernel/thread.h"

namespace platform::detail {
namespace {

// Fixed 32-byte layout, because the entries are read and written through a mapping that other
// processes share. reserved is always written as 0.
struct RingEntry {
    std::uint32_t hwnd;
    std::uint32_t message;
    std::uint64_t wparam;
    std::uint64_t lparam;
    std::uint32_t time;
    std::uint32_t reserved;
};
static_assert(sizeof(RingEntry) == 32);

// The entry array lives at ObjectSegment::kDataOffset of the segment. open compares the segment's
// data size with this, so it rejects a segment with the same name but another size.
constexpr std::size_t kEntriesBytes = kPostRingCapacity * sizeof(RingEntry);


// The name depends only on the thread id, so a later thread that gets the same id reopens the same
// segment.
std::string ring_name(std::uint32_t tid) {
    char name[48];
    std::snprintf(name, sizeof name, "TwpMessageQueue.%u", tid);
    return name;
}

}  // namespace

// Lives in the segment's state area. `guard` protects head, count and the owner fields. `alive` is
// held by the owning thread for as long as it owns the ring. `word` is the futex word, and
// sleepers counts the waiters registered through sleeping().
struct PostRing::Shared {
    pthread_mutex_t guard;
    pthread_mutex_t alive;
    std::atomic<std::uint32_t> word;
    std::atomic<std::uint32_t> sleepers;
    std::uint32_t owner_tid;
    std::uint32_t owner_pid;
    std::uint32_t head;
    std::uint32_t count;
};


namespace {

using Guard = RobustLock;

}  // namespace

Result<std::shared_ptr<PostRing>> PostRing::create_own() {
    static_assert(sizeof(Shared) <= ObjectSegment::kDataOffset - ObjectSegment::kStateOffset);
    const std::uint32_t tid = current_thread_id();
    // Builds Shared in place and sets up both mutexes as robust and shared between processes.
    auto init = [](void* state) {
        auto* s = new (state) Shared{};
        init_robust_shared_mutex(&s->guard);
        init_robust_shared_mutex(&s->alive);
    };
    bool existed = false;
    auto segment = ObjectSegment::open(ring_name(tid), ObjectKind::Other, kEntriesBytes, OpenMode::CreateOrOpen, init,
                                       existed);
    if (!segment) return std::move(segment).error();
    void* entries = ::mmap(nullptr, kEntriesBytes, PROT_READ | PROT_WRITE, MAP_SHARED, (*segment)->fd(),
                           ObjectSegment::kDataOffset);
    if (entries == MAP_FAILED) return errno_error("mmap", ring_name(tid), errno);
    auto ring = std::shared_ptr<PostRing>(new PostRing);
    ring->segment_ = std::move(segment).value();
    ring->shared_ = static_cast<Shared*>(ring->segment_->state());
    ring->entries_ = entries;
    ring->own_ = true;
    // A ring left by an earlier thread of the same id (still held by a poster
    // that cached it) is taken over and emptied: its messages were for a
    // thread that is gone.
    lock_robust(&ring->shared_->alive);
    {
        Guard g(&ring->shared_->guard);
        ring->shared_->head = 0;
        ring->shared_->count = 0;
        ring->shared_->owner_tid = tid;
        ring->shared_->owner_pid = static_cast<std::uint32_t>(::getpid());
    }
    return ring;
}

Result<std::shared_ptr<PostRing>> PostRing::open(std::uint32_t tid) {
    bool existed = false;
    // Size 0 and an empty initialiser: a missing segment is an error, never created. A missing
    // segment, a wrong size and a dead owner all give ERROR_INVALID_THREAD_ID.
    auto segment =
        ObjectSegment::open(ring_name(tid), ObjectKind::Other, 0, OpenMode::OpenExisting, [](void*) {}, existed);
    if (!segment) return Error{ERROR_INVALID_THREAD_ID, "thread " + std::to_string(tid) + " has no message queue"};
    if ((*segment)->data_size() != kEntriesBytes)
        return Error{ERROR_INVALID_THREAD_ID, "the queue of thread " + std::to_string(tid) + " is not a message queue"};
    void* entries = ::mmap(nullptr, kEntriesBytes, PROT_READ | PROT_WRITE, MAP_SHARED, (*segment)->fd(),
                           ObjectSegment::kDataOffset);
    if (entries == MAP_FAILED) return errno_error("mmap", ring_name(tid), errno);
    auto ring = std::shared_ptr<PostRing>(new PostRing);
    ring->segment_ = std::move(segment).value();
    ring->shared_ = static_cast<Shared*>(ring->segment_->state());
    ring->entries_ = entries;
    if (!ring->owner_alive())
        return Error{ERROR_INVALID_THREAD_ID, "thread " + std::to_string(tid) + " has ended"};
    return ring;
}

PostRing::~PostRing() {
    if (entries_) ::munmap(entries_, kEntriesBytes);
}

// own_ is cleared first, so a second call does nothing. Pending messages are dropped and owner_pid
// is zeroed under the guard. Only then is `alive` released, so a poster never sees a free `alive`
// next to stale entries.
void PostRing::disown() {
    if (!own_) return;
    own_ = false;
    {
        Guard g(&shared_->guard);
        shared_->owner_pid = 0;
        shared_->count = 0;
    }
    pthread_mutex_unlock(&shared_->alive);
}

// The owner itself is always alive. Otherwise, if trylock reports EBUSY, someone holds `alive`. If
// trylock succeeds, the owner has disowned. EOWNERDEAD means the owner died while holding it, and
// the mutex is marked consistent so later lockers get a plain result. In both of these cases the
// lock just taken is released at once and false is returned.
bool PostRing::owner_alive() {
    if (own_) return true;
    int r = pthread_mutex_trylock(&shared_->alive);
    if (r == EBUSY) return true;
    if (r == EOWNERDEAD) pthread_mutex_consistent(&shared_->alive);
    if (r == 0 || r == EOWNERDEAD) pthread_mutex_unlock(&shared_->alive);
    return false;
}

std::uint32_t PostRing::owner_pid() const { return shared_->owner_pid; }

std::atomic<std::uint32_t>* PostRing::word() { return &shared_->word; }

void PostRing::sleeping(bool now_asleep) {
    if (now_asleep)
        shared_->sleepers.fetch_add(1, std::memory_order_seq_cst);
    else
        shared_->sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// `word` changes before sleepers is read, both seq_cst. This lets a waiter that compares `word`
// after registering either see the change or be woken. The futex wake is skipped when nobody is
// registered.
void PostRing::notify() {
    shared_->word.fetch_add(1, std::memory_order_seq_cst);
    if (shared_->sleepers.load(std::memory_order_seq_cst) != 0) futex::wake_all(&shared_->word);
}

Status PostRing::post(const PostedMessage& m) {
    // The owner's own posts skip the trylock.
    if (!own_ && !owner_alive()) return Error{ERROR_INVALID_THREAD_ID, "the queue's thread has ended"};
    {
        Guard g(&shared_->guard);
        // A full ring refuses the message and writes nothing.
        if (shared_->count >= kPostRingCapacity)
            return Error{ERROR_NOT_ENOUGH_QUOTA, "the message queue is full"};
        // The new entry goes just past the last one, wrapping. With a capacity of 8, head 6 and
        // count 3, it lands in slot (6+3)%8 = 1.
        auto* e = static_cast<RingEntry*>(entries_) + (shared_->head + shared_->count) % kPostRingCapacity;
        *e = RingEntry{m.hwnd, m.message, m.wparam, m.lparam, m.time, 0};
        ++shared_->count;
    }
    // Waiters are woken after the guard is released.
    notify();
    return {};
}

// Scans oldest first and returns the first entry that match accepts. match is called while the
// guard is held. Without remove, this only peeks.
bool PostRing::take(const std::function<bool(const PostedMessage&)>& match, bool remove, PostedMessage& out) {
    auto* entries = static_cast<RingEntry*>(entries_);
    Guard g(&shared_->guard);
    const std::uint32_t head = shared_->head;
    const std::uint32_t count = shared_->count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const RingEntry& e = entries[(head + i) % kPostRingCapacity];
        PostedMessage m{e.hwnd, e.message, e.wparam, e.lparam, e.time};
        if (!match(m)) continue;
        out = m;
        if (!remove) return true;
        if (i == 0) {
            // Taking the oldest entry only moves head on.
            shared_->head = (head + 1) % kPostRingCapacity;
        } else {
            // Taken from the middle by a filter: the later ones move up, keeping their order.
            for (std::uint32_t j = i; j + 1 < count; ++j)
                entries[(head + j) % kPostRingCapacity] = entries[(head + j + 1) % kPostRingCapacity];
        }
        --shared_->count;
        return true;
    }
    return false;
}

bool PostRing::empty() {
    Guard g(&shared_->guard);
    return shared_->count == 0;
}

}  // namespace platform::detail
