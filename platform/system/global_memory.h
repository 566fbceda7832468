// Global memory: GlobalAlloc and GlobalFree, for blocks one module hands to
// another that frees them (a library's reply buffer freed by its caller).
//
// Mirrors Windows: GMEM_FIXED blocks whose handle is their address;
// GMEM_ZEROINIT fills them with zeros; global_free returns null on success
// and the block back when it cannot free it; a null block frees nothing and
// succeeds. A block of 0 bytes is a valid, distinct block.
// Differs: GMEM_MOVEABLE (and the lock calls that go with it) is not
// offered: asking for it fails with ERROR_INVALID_PARAMETER. A block that
// global_alloc did not give out is refused with ERROR_INVALID_HANDLE instead
// of corrupting the heap.
// Errors: ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER,
// ERROR_INVALID_HANDLE, set as the last error. Thread-safe; never blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// GlobalAlloc: the block's address, or null.
void* global_alloc(std::uint32_t flags, std::size_t bytes);
// GlobalFree: null when freed, else `block`.
void* global_free(void* block);

}  // namespace platform
