// 16-bit segments: the memory a 16-bit client keeps its records in, and the
// protected-mode translation of its 16:16 pointers (WOW32's
// WOWGetVDMPointer with fProtectedMode TRUE).
//
// Mirrors Windows: a 16-bit program's memory is segments of at most 64 KiB,
// each named by a selector; a far pointer is the selector in its high 16 bits
// and the offset in its low 16; a protected-mode translation fails when the
// selector is not allocated or the bytes asked for run past the segment's
// limit, so a 32-bit host never touches memory the client did not give it.
// Selectors have the form of local-descriptor-table selectors: (index << 3)
// | 7 (table bit and ring 3), index from 1; 0 is never a selector.
// Differs:
// - There is no virtual DOS machine. The segments of a computer (machine
//   root) live in one named shared-memory object, so a client process
//   allocates them and a host process of the same computer translates its
//   pointers into its own view of the same bytes. Any process of the computer
//   may translate any selector; the simulated computer has one 16-bit
//   subsystem, as Windows 95/98 did.
// - A translated pointer stays mapped for the life of the process, whatever
//   the client does afterwards: a segment freed or reallocated under a host
//   turns later writes into writes to unused memory, never into a fault.
// - Length 0 checks the selector and that the offset is at most the
//   segment's size (no byte is read or written).
// - At most kSegment16Count segments are allocated at once on a computer;
//   when the table is full, segments whose allocating process has ended are
//   taken back first. A freed selector is not handed out again until the
//   others have been, so a stale pointer fails rather than reaching a new
//   segment soon after.
// Thread-safe; nothing blocks beyond the table's short lock on allocate and
// free. Translation takes no lock.
// Errors (last error): ERROR_INVALID_PARAMETER for a size of 0 or above 64 KiB,
// ERROR_NOT_ENOUGH_MEMORY when no selector is free, ERROR_INVALID_HANDLE for
// freeing a selector that is not allocated.
#pragma once

#include <cstdint>

namespace platform {

using Selector16 = std::uint16_t;
using Pointer16 = std::uint32_t;  // selector:offset, a 16:16 far pointer

inline constexpr std::uint32_t kSegment16MaxSize = 65536;
inline constexpr std::uint32_t kSegment16Count = 1024;

constexpr Pointer16 make_pointer16(Selector16 selector, std::uint16_t offset) {
    return (static_cast<Pointer16>(selector) << 16) | offset;
}
constexpr Selector16 selector_of(Pointer16 pointer) { return static_cast<Selector16>(pointer >> 16); }
constexpr std::uint16_t offset_of(Pointer16 pointer) { return static_cast<std::uint16_t>(pointer & 0xFFFF); }

// A zero-filled segment of `size` bytes (1 to 64 KiB); 0 on failure.
Selector16 allocate_segment16(std::uint32_t size);
bool free_segment16(Selector16 selector);
// The segment's size, or 0 when the selector is not allocated.
std::uint32_t segment16_size(Selector16 selector);

// The address, in this process, of `length` bytes at `pointer`; null when the
// selector is not allocated or offset + length passes the segment's end.
void* wow_get_vdm_pointer(Pointer16 pointer, std::uint32_t length);

}  // namespace platform
