// The job information block a driver's launcher may pass to
// PrMonitoringStart, read to tell a print-to-file job. The block comes from
// outside the library and is read as untrusted bytes: every offset and
// length is checked against the block's total size, and a block whose
// header, table or data area does not fit in it is no block.
//
// Layout (little-endian uint32):
//   0 total size   4 table offset   8 table length   12 (unused)
//   16 entry count 20 data-area length
// The data area follows the table (table offset + table length); entry i is
// at table offset + 16 i: data offset, data length, type, (unused).
// A print-to-file job has a byte 7 in its data area and an entry of type 10,
// whose data (the last such entry's) is the job ID as decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace monitor {

inline constexpr std::size_t kJobInfoHeaderSize = 24;
inline constexpr std::size_t kJobInfoEntrySize = 16;
inline constexpr std::uint32_t kJobIdEntryType = 10;
inline constexpr std::uint8_t kPrintToFileMark = 7;

// `block` is the bytes the caller can vouch for (its size is the header's
// total size once that has been read). 1 for a print-to-file job (`job_id`
// then holds its ID), else 0.
int IsPrintingPortFile(std::span<const std::uint8_t> block, std::uint32_t* job_id);

// The total size a block claims, from its first four bytes.
std::uint32_t JobInfoTotalSize(const void* block);

}  // namespace monitor
