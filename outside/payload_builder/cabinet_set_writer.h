// A small writer of uncompressed MS-CAB cabinet sets that span several disks.
//
// Makes the sets the floppy installer reads in its tests and that people ship
// with the payload builder. The files are one stream of bytes; each cabinet
// holds at most `data_per_cabinet` bytes of it. A file that crosses the end of
// a cabinet is written in the one form cabinet readers join back together:
//   - the data block at the boundary is split: its first part ends the cabinet
//     with an uncompressed size of 0, its rest opens the next cabinet with the
//     whole block's uncompressed size (a cut that would fall on a block
//     boundary is moved one byte earlier, so both parts hold data);
//   - the file is listed in both cabinets, with the same offset in its folder:
//     0xFFFE (continued to next) in the first, 0xFFFD (continued from previous)
//     in the last, 0xFFFF in any cabinet it passes through whole;
//   - in the next cabinet the continued folder holds only the rest of that
//     file; the files after it start a new folder.
// Blocks hold 32768 bytes, as an uncompressed folder's blocks may at most.
// A file of 0 bytes goes into the cabinet in which its place in the stream lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace payload_builder {

struct CabinetFileEntry {
    std::string name;  // as stored: a relative path with backslashes
    std::vector<std::uint8_t> data;
    std::uint16_t dos_date = 0x5A21;  // 2025-01-01
    std::uint16_t dos_time = 0x6000;  // 12:00:00
    std::uint16_t attributes = 0x20;  // archive
};

struct CabinetSetOptions {
    std::uint32_t data_per_cabinet = 1400 * 1024;
    std::string name_prefix = "DISKLET";  // cabinet i (from 1) is <prefix><i>.CAB
    std::uint16_t set_id = 0x4B56;
};

struct CabinetImage {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// The cabinets of the set, first to last; at least one, even for no files.
std::vector<CabinetImage> write_cabinet_set(const std::vector<CabinetFileEntry>& files,
                                            const CabinetSetOptions& options);

// The checksum of a data block as cabinet readers verify it: over the block's
// data, then over its two size fields.
std::uint32_t cabinet_block_checksum(const std::uint8_t* data, std::size_t size,
                                     std::uint16_t compressed_size, std::uint16_t uncompressed_size);

}  // namespace payload_builder
