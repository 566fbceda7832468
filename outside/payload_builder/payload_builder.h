// Builds the disks of a Disklet set from files and an information file.
//
// Appended layout (the shipping form):
//   disk1/<program>   the Disklet program, then the information file, then the
//                     first cabinet, then the 32-byte trailer
//                     (fdinst/payload_trailer.h)
//   disk1/Disklet.rc  the program's resource script, which it needs beside it,
//                     and the files the script #includes from its folder
//   disk2/ ... diskN/ the further cabinets, <prefix><n>.CAB
// Beside layout:
//   disk1/<program>, its resource script, <program>.dat (the information file;
//   Disklet has no ".exe", so the ".dat" is added to its whole name) and the
//   first cabinet; disk2/ ... as above. The information file is written as
//   given: it must name the first cabinet with FILE= for this layout to work.
//
// The folders disk1 ... diskN are also how a copy of the set on a hard disk
// looks, which Disklet reads without asking for disks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/payload_builder/cabinet_set_writer.h"

namespace payload_builder {

enum class PayloadLayout { Appended, Beside };

struct PayloadPlan {
    std::filesystem::path program;        // the Disklet program file to copy
    std::filesystem::path resources;      // its resource script (empty: none copied)
    std::string information;              // the information file's bytes
    std::vector<CabinetFileEntry> files;  // the set's contents
    CabinetSetOptions cabinets;
    PayloadLayout layout = PayloadLayout::Appended;
};

// Writes disk1 ... diskN below `output` (created as needed) and returns the
// number of disks. Throws std::runtime_error naming the file that failed.
int build_payload(const PayloadPlan& plan, const std::filesystem::path& output);

// The files below `folder` as cabinet entries, names relative to it with
// backslashes, in name order, with their modification times as DOS date and
// time (local time), read-only from the owner's write bit and the execute
// attribute (0x40) from the owner's execute bit.
std::vector<CabinetFileEntry> entries_from_folder(const std::filesystem::path& folder);

}  // namespace payload_builder
