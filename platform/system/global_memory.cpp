// The live blocks are kept in a set, so that global_free can tell its own
// blocks from any other pointer, and a block freed twice is refused rather
// than handed to free() again, without reading memory it does not own.
#include "platform/system/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "platform/base/win_error.h"

namespace platform {
namespace {

struct LiveBlocks {
    std::mutex lock;
    std::unordered_set<void*> blocks;
};

LiveBlocks& live() {
    static auto* blocks = new LiveBlocks;  // outlives every static destructor that may free a block
    return *blocks;
}

}  // namespace

void* global_alloc(std::uint32_t flags, std::size_t bytes) {
    if ((flags & ~GMEM_ZEROINIT) != 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (!block) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(block, 0, bytes);
    try {
        std::lock_guard guard(live().lock);
        live().blocks.insert(block);
    } catch (const std::bad_alloc&) {
        std::free(block);
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    set_last_error(ERROR_SUCCESS);
    return block;
}

void* global_free(void* block) {
    if (!block) {
        set_last_error(ERROR_SUCCESS);
        return nullptr;
    }
    {
        std::lock_guard guard(live().lock);
        if (live().blocks.erase(block) == 0) {
            set_last_error(ERROR_INVALID_HANDLE);
            return block;
        }
    }
    std::free(block);
    set_last_error(ERROR_SUCCESS);
    return nullptr;
}

}  // namespace platform
