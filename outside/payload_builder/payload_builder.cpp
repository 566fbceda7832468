/*
 * Lays a cabinet set out as disk folders. The cabinets are built first; disk1 then gets the
 * program, the information file and the first cabinet, either appended inside the program with a
 * trailer or written as separate files, plus the resource script and the files it includes; each
 * later cabinet goes into its own diskN folder. entries_from_folder turns a folder tree into the
 * sorted entries the cabinet writer takes.
 */
#include "outside/payload_builder/payload_builder.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "fdinst/payload_trailer.h"

namespace payload_builder {

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parent folders are created first, so no disk folder has to exist beforehand, and the stream is
// closed at the end of the inner block before the mode is changed.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes, fs::perms perms) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    fs::permissions(path, perms);
}

// Programs get owner rwx with read and execute for group and others; data files get owner
// read-write and read for the rest.
constexpr auto kProgramPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
constexpr auto kDataPerms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read;

}  // namespace

int build_payload(const PayloadPlan& plan, const fs::path& output) {
    const std::vector<CabinetImage> cabinets = write_cabinet_set(plan.files, plan.cabinets);
    const fs::path disk1 = output / "disk1";
    const std::string program_name = plan.program.filename().string();
    std::vector<std::uint8_t> program = read_file(plan.program);
    // Example: a 1000-byte program, a 200-byte information file and a 5000-byte first cabinet give
    // info_offset 1000, info_length 200 and payload_end 6200, so payload_end is where the trailer
    // starts.
    if (plan.layout == PayloadLayout::Appended) {
        fdinst::PayloadTrailer trailer;
        trailer.info_offset = static_cast<std::uint32_t>(program.size());
        trailer.info_length = static_cast<std::uint32_t>(plan.information.size());
        program.insert(program.end(), plan.information.begin(), plan.information.end());
        // The writer returns at least one cabinet, so cabinets[0] is there even when there are no
        // files.
        program.insert(program.end(), cabinets[0].bytes.begin(), cabinets[0].bytes.end());
        trailer.payload_end = static_cast<std::uint32_t>(program.size());
        const auto tail = fdinst::encode_trailer(trailer);
        program.insert(program.end(), tail.begin(), tail.end());
        write_file(disk1 / program_name, program, kProgramPerms);
    } else {
        write_file(disk1 / program_name, program, kProgramPerms);
        write_file(disk1 / (program_name + ".dat"),
                   std::vector<std::uint8_t>(plan.information.begin(), plan.information.end()), kDataPerms);
        write_file(disk1 / cabinets[0].name, cabinets[0].bytes, kDataPerms);
    }
    if (!plan.resources.empty()) {
        const auto script = read_file(plan.resources);
        write_file(disk1 / plan.resources.filename(), script, kDataPerms);
        // The files the script includes from its own folder go with it.
        std::istringstream lines(std::string(script.begin(), script.end()));
        // Only lines that begin at column 0 with #include and a double quote count, and 10 is the
        // length of that prefix; only the file name of the included path is kept, so inc/x.rc is
        // read from the script's own folder as x.rc.
        for (std::string line; std::getline(lines, line);) {
            const auto open = line.find("#include \"");
            if (open != 0) continue;
            const auto close = line.find('"', 10);
            if (close == std::string::npos) continue;
            const fs::path name = fs::path(line.substr(10, close - 10)).filename();
            write_file(disk1 / name, read_file(plan.resources.parent_path() / name), kDataPerms);
        }
    }
    // Cabinet index i goes to folder disk(i+1), so the count returned equals the number of disk
    // folders.
    for (std::size_t i = 1; i < cabinets.size(); ++i) {
        write_file(output / ("disk" + std::to_string(i + 1)) / cabinets[i].name, cabinets[i].bytes, kDataPerms);
    }
    return static_cast<int>(cabinets.size());
}

std::vector<CabinetFileEntry> entries_from_folder(const fs::path& folder) {
    std::vector<CabinetFileEntry> entries;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        CabinetFileEntry entry;
        std::string name = fs::relative(item.path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        entry.name = name;
        entry.data = read_file(item.path());
        struct stat st {};
        if (::stat(item.path().c_str(), &st) != 0) throw std::runtime_error("cannot read " + item.path().string());
        const std::time_t t = st.st_mtime;
        std::tm local{};
        localtime_r(&t, &local);
        // A DOS date holds years since 1980 from bit 9 up, the month in bits 5-8 and the day in
        // bits 0-4: 2025-01-01 gives 45<<9 | 1<<5 | 1 = 0x5A21.
        entry.dos_date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        // Seconds are kept in two-second steps: 12:00:00 gives 12<<11 = 0x6000, and 13:45:31
        // stores 15 in the low bits.
        entry.dos_time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        const fs::perms perms = item.status().permissions();
        entry.attributes = 0x20;
        if ((perms & fs::perms::owner_write) == fs::perms::none) entry.attributes |= 0x01;
        if ((perms & fs::perms::owner_exec) != fs::perms::none) entry.attributes |= 0x40;
        entries.push_back(std::move(entry));
    }
    // Sorting by the stored backslash name makes the order independent of directory iteration, so
    // the same folder always yields the same cabinets.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

}  // namespace payload_builder
