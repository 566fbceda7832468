// The segments of a computer are one named object ("TwpSegments16"): the
// header (lock, next index) in its state area; in its data, the descriptor
// table (one entry per selector index) and then one 64 KiB slot per index.
// The file is sparse, so only the pages a client touches cost memory. Each
// process maps the whole data once per computer and keeps the mapping for its
// life; that is what makes a translated pointer safe after a free.
//
// A descriptor's size word is written last on allocation and first on free,
// under the lock; translation reads it once, atomically, without the lock:
// the answer is the segment as it was at some moment during the call, which
// is all a protected-mode check can promise when another process frees the
// segment meanwhile.
#include "platform/kernel/segment16.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/base/win_error.h"
#include "platform/kernel/object_segment.h"
#include "platform/kernel/robust_mutex.h"

namespace platform {
namespace {

struct SegmentHeader {
    pthread_mutex_t lock;
    std::uint32_t next_index;  // where the round-robin search starts
};
static_assert(sizeof(SegmentHeader) <= ObjectSegment::kDataOffset - ObjectSegment::kStateOffset);

struct Descriptor {
    std::uint32_t size;  // 0: free
    std::uint32_t pid;   // the allocating process
};

constexpr std::size_t kTableBytes = kSegment16MaxSize;  // the descriptors, padded to one slot
static_assert(sizeof(Descriptor) * kSegment16Count <= kTableBytes);
constexpr std::size_t kDataBytes = kTableBytes + std::size_t{kSegment16Count} * kSegment16MaxSize;

struct Segments {
    std::string root_key;
    std::shared_ptr<ObjectSegment> object;
    SegmentHeader* header = nullptr;
    Descriptor* table = nullptr;
    unsigned char* slots = nullptr;
};

void init_header(void* state) {
    auto* h = new (state) SegmentHeader{};
    init_robust_shared_mutex(&h->lock);
}

// The segments of the computer this process belongs to now, opened once per
// computer (tests move a process between computers by changing
// TWPRINTER_ROOT).
// The last one used is kept for the fast path of translation: an entry is
// never removed, so its address and key stay valid.
std::atomic<Segments*> g_last{nullptr};

Segments* segments() {
    static std::mutex lock;
    static auto* opened = new std::map<std::string, Segments>;
    const char* root = std::getenv("TWPRINTER_ROOT");
    if (Segments* last = g_last.load(std::memory_order_acquire); last && last->root_key == (root ? root : ""))
        return last;
    std::string key = root ? root : "";
    std::lock_guard guard(lock);
    if (auto it = opened->find(key); it != opened->end()) {
        g_last.store(&it->second, std::memory_order_release);
        return &it->second;
    }
    bool existed = false;
    auto object = ObjectSegment::open("TwpSegments16", ObjectKind::Other, kDataBytes, OpenMode::CreateOrOpen,
                                      init_header, existed);
    if (!object) {
        object.error().make_last();
        return nullptr;
    }
    Segments s;
    s.root_key = key;
    s.object = std::move(object).value();
    s.header = static_cast<SegmentHeader*>(s.object->state());
    void* data = ::mmap(nullptr, kDataBytes, PROT_READ | PROT_WRITE, MAP_SHARED, s.object->fd(),
                        ObjectSegment::kDataOffset);
    if (data == MAP_FAILED) {
        errno_error("mmap", "TwpSegments16", errno).make_last();
        return nullptr;
    }
    s.table = static_cast<Descriptor*>(data);
    s.slots = static_cast<unsigned char*>(data) + kTableBytes;
    Segments* made = &opened->emplace(key, std::move(s)).first->second;
    g_last.store(made, std::memory_order_release);
    return made;
}

// Holds the segment table's lock; takes it over from a holder that died.
class Locked : public RobustLock {
public:
    explicit Locked(SegmentHeader* h) : RobustLock(&h->lock) {}
};

std::uint32_t load_size(Descriptor& d) { return std::atomic_ref(d.size).load(std::memory_order_acquire); }
void store_size(Descriptor& d, std::uint32_t size) { std::atomic_ref(d.size).store(size, std::memory_order_release); }

Selector16 selector_for(std::uint32_t index) { return static_cast<Selector16>(((index + 1) << 3) | 7); }

// The descriptor index of a well-formed selector, or -1.
long index_of(Selector16 selector) {
    if ((selector & 7) != 7) return -1;
    long index = static_cast<long>(selector >> 3) - 1;
    return index >= 0 && index < static_cast<long>(kSegment16Count) ? index : -1;
}

bool owner_gone(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

Selector16 allocate_segment16(std::uint32_t size) {
    if (size == 0 || size > kSegment16MaxSize) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Segments* s = segments();
    if (!s) return 0;
    Locked guard(s->header);
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t n = 0; n < kSegment16Count; ++n) {
            std::uint32_t index = (s->header->next_index + n) % kSegment16Count;
            Descriptor& d = s->table[index];
            // The second pass takes back segments of processes that ended.
            if (d.size != 0 && !(pass == 1 && owner_gone(d.pid))) continue;
            store_size(d, 0);
            std::memset(s->slots + std::size_t{index} * kSegment16MaxSize, 0, size);
            d.pid = static_cast<std::uint32_t>(::getpid());
            store_size(d, size);
            s->header->next_index = (index + 1) % kSegment16Count;
            set_last_error(ERROR_SUCCESS);
            return selector_for(index);
        }
    }
    set_last_error(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

bool free_segment16(Selector16 selector) {
    Segments* s = segments();
    if (!s) return false;
    long index = index_of(selector);
    Locked guard(s->header);
    if (index < 0 || s->table[index].size == 0) {
        set_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    store_size(s->table[index], 0);
    s->table[index].pid = 0;
    set_last_error(ERROR_SUCCESS);
    return true;
}

std::uint32_t segment16_size(Selector16 selector) {
    Segments* s = segments();
    long index = index_of(selector);
    if (!s || index < 0) return 0;
    return load_size(s->table[index]);
}

void* wow_get_vdm_pointer(Pointer16 pointer, std::uint32_t length) {
    Segments* s = segments();
    long index = index_of(selector_of(pointer));
    if (!s || index < 0) return nullptr;
    std::uint64_t size = load_size(s->table[index]);
    std::uint64_t offset = offset_of(pointer);
    if (size == 0 || offset + length > size) return nullptr;
    return s->slots + static_cast<std::size_t>(index) * kSegment16MaxSize + offset;
}

}  // namespace platform
