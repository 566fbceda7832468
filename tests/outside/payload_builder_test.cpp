// The cabinet-set writer is checked against an independent reader: cabextract
// unpacks each set (following the cabinets by their names, verifying every
// block's checksum) and the files must come back byte for byte.
#include <gtest/gtest.h>

#include "tests/support/file_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "fdinst/payload_trailer.h"
#include "outside/payload_builder/cabinet_set_writer.h"
#include "outside/payload_builder/payload_builder.h"
#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using twtest::bytes_of;
using twtest::noise;
using twtest::write_bytes;
using payload_builder::CabinetFileEntry;
using payload_builder::CabinetSetOptions;

// Each instance owns a fresh folder under the system temp directory, named from the process id and
// a counter so that two folders in one process, or two test processes, never get the same name;
// the destructor deletes the whole tree, including whatever the test wrote into it.
class TempFolder {
public:
    // For example, the third folder made by process 4242 is twcab-4242-2; the counter is taken and
    // then incremented once per construction.
    TempFolder() : path_(fs::temp_directory_path() / ("twcab-" + std::to_string(::getpid()) + "-" + std::to_string(next_++))) {
        // A folder of the same name left behind by an earlier process with the same id is cleared
        // before it is reused.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    // Shared by every TempFolder in the process, so names stay distinct across tests in one run.
    static inline int next_ = 0;
    fs::path path_;
};

// Reads a little-endian 16-bit value: the byte at `at` is low and the next one high, so 0x34, 0x12
// gives 0x1234; both bytes must lie inside `b`.
std::uint16_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The folder numbers of a cabinet's file table, in order.
std::vector<std::uint16_t> folder_numbers(const std::vector<std::uint8_t>& cab) {
    // Walks the cabinet header's file table: the offset of the first file entry is the 32-bit
    // value at byte 16, and the file count is at byte 28.
    std::vector<std::uint16_t> numbers;
    // The offset is built from two 16-bit halves; 0x0040 at byte 16 and 0 at byte 18 give 64.
    std::size_t at = get16(cab, 16) | static_cast<std::size_t>(get16(cab, 18)) << 16;
    for (int i = 0; i < get16(cab, 28); ++i) {
        // Each entry has 16 fixed bytes, and its folder index sits at byte 8 of them.
        numbers.push_back(get16(cab, at + 8));
        // Moves past the fixed part onto the entry's zero-terminated name.
        at += 16;
        while (cab[at] != 0) ++at;
        // Steps over the terminating zero so that `at` points at the next entry.
        ++at;
    }
    return numbers;
}

// One cabinet-set scenario: the sizes of the files to pack, the data limit per cabinet, and what
// the writer must produce for them.
struct SetCase {
    const char* what;
    std::vector<std::size_t> sizes;
    std::uint32_t per_cabinet;
    // Checked with ASSERT before `folders` is indexed, so `folders` needs exactly this many
    // entries.
    std::size_t cabinets;
    std::vector<std::vector<std::uint16_t>> folders;  // each cabinet's file-table folder numbers
};

class CabinetSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(CabinetSetTest, CabextractUnpacksTheSetFileForFile) {
    const SetCase& c = GetParam();
    std::vector<CabinetFileEntry> files;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        CabinetFileEntry entry;
        // The first file sits at the top level and the others under a backslash-separated
        // subfolder, so extraction must also recreate that folder.
        entry.name = i == 0 ? "first.bin" : "sub\\file" + std::to_string(i) + ".bin";
        // A different seed for each file.
        entry.data = noise(c.sizes[i], static_cast<unsigned>(i + 1));
        files.push_back(entry);
    }
    CabinetSetOptions options;
    options.data_per_cabinet = c.per_cabinet;
    const auto set = payload_builder::write_cabinet_set(files, options);
    // A fatal check, so the loop below never indexes `c.folders` beyond the cabinets the case
    // expects.
    ASSERT_EQ(set.size(), c.cabinets);
    for (std::size_t k = 0; k < set.size(); ++k) EXPECT_EQ(folder_numbers(set[k].bytes), c.folders[k]) << "cabinet " << k + 1;

    TempFolder folder;
    // cabextract gets only the first cabinet, so every cabinet must lie in the same folder under
    // the name the writer gave it.
    for (const auto& cab : set) write_bytes(folder.path() / cab.name, cab.bytes);
    const fs::path out = folder.path() / "out";
    // Merged error output means the lines read below carry cabextract's complaints as well; -q
    // quiets its progress output and -d names the output folder.
    auto extract = twtest::spawn_program("/usr/bin/cabextract", {"-q", "-d", out.string(), (folder.path() / set[0].name).string()},
                                         twtest::ErrorOutput::Merged);
    std::string said;
    // The collected output becomes the failure message when the exit status is not zero.
    for (std::string line; !(line = extract.read_line()).empty();) said += line + "\n";
    ASSERT_EQ(extract.wait(), 0) << said;
    for (const auto& file : files) {
        std::string host = file.name;
        // The cabinet stores backslash separators, while the extracted files are looked up with
        // forward slashes on the host.
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_EQ(bytes_of(out / host), file.data) << file.name;
    }
}

// 0xFFFE: continued into the next cabinet, 0xFFFD: from the previous, 0xFFFF: both.
INSTANTIATE_TEST_SUITE_P(Sets, CabinetSetTest, ::testing::Values(
    SetCase{"one cabinet", {1000, 70000, 5}, 1 << 20, 1, {{0, 0, 0}}},
    SetCase{"a file crosses one boundary", {30000, 30000, 30000}, 50000, 2, {{0, 0xFFFE}, {0xFFFD, 1}}},
    SetCase{"a file passes a whole cabinet", {1000, 150000, 2000}, 50000, 4,
            {{0, 0xFFFE}, {0xFFFF}, {0xFFFF}, {0xFFFD, 1}}},
    SetCase{"a cut on a block boundary moves", {40000, 40000}, 32768, 3, {{0xFFFE}, {0xFFFD, 0xFFFE}, {0xFFFD}}},
    SetCase{"a file ends at the cut", {25000, 10000, 100}, 25000, 2, {{0}, {0, 0}}},
    SetCase{"empty files and many small ones", {0, 10, 0, 20000, 0, 7, 9}, 10000, 3,
            {{0, 0, 0, 0xFFFE}, {0xFFFF}, {0xFFFD, 1, 1, 1}}}),
    [](const auto& test) {
        // gtest parameter names may hold only letters, digits and underscores, so the spaces in
        // the description are replaced.
        std::string name = test.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(CabinetChecksumTest, MatchesTheReadersFoldingOfTheTailBytes) {
    // Four bytes fold as a little-endian word; the last one to three bytes go
    // in with the first of them highest, and the two size fields come last.
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0};
    // Worked through: 01 02 03 04 fold little-endian to 0x04030201, and the tail A0 B0 C0 folds
    // with A0 highest to 0xA0B0C0; the two are XORed.
    const std::uint32_t words = 0x04030201u ^ 0xA0B0C0u;
    // The two 7s are the size fields, folding in last as 0x00070007.
    EXPECT_EQ(payload_builder::cabinet_block_checksum(data, sizeof data, 7, 7), words ^ 0x00070007u);
}

TEST(PayloadBuilderTest, AppendedDiskOneEndsWithATrailerThatFindsInformationAndCabinet) {
    TempFolder folder;
    const fs::path program = folder.path() / "Disklet";
    // A six-byte program, so the information text must start at offset 6, right after it.
    write_bytes(program, {'E', 'L', 'F', 0, 1, 2});
    payload_builder::PayloadPlan plan;
    plan.program = program;
    plan.information = "[DECOMPRESS_INFO]\r\nTOTAL=2\r\n";
    plan.files = {{"a.txt", noise(9000, 1)}, {"b.txt", noise(9000, 2)}};
    // Two files of 9000 bytes exceed the 10000-byte limit together, which is why two cabinets are
    // expected.
    plan.cabinets.data_per_cabinet = 10000;
    ASSERT_EQ(payload_builder::build_payload(plan, folder.path() / "set"), 2);

    const auto disk1 = bytes_of(folder.path() / "set/disk1/Disklet");
    ASSERT_GT(disk1.size(), fdinst::kTrailerSize);
    // The trailer is read from the last kTrailerSize bytes of the first disk's program.
    const auto trailer = fdinst::decode_trailer(
        std::span<const std::uint8_t, fdinst::kTrailerSize>(disk1.data() + disk1.size() - fdinst::kTrailerSize, fdinst::kTrailerSize));
    ASSERT_TRUE(trailer);
    EXPECT_EQ(trailer->info_offset, 6u);
    EXPECT_EQ(std::string(disk1.begin() + trailer->info_offset, disk1.begin() + trailer->info_offset + trailer->info_length),
              plan.information);
    // The first cabinet follows the information text with no gap, so its signature begins where
    // the text ends.
    const std::size_t cab = trailer->info_offset + trailer->info_length;
    EXPECT_EQ(std::string(disk1.begin() + cab, disk1.begin() + cab + 4), "MSCF");
    EXPECT_EQ(trailer->payload_end, disk1.size() - fdinst::kTrailerSize);
    // Only the later cabinets are separate files: the first one lives inside the program, so disk1
    // has no cabinet file of its own.
    EXPECT_TRUE(fs::exists(folder.path() / "set/disk2/DISKLET2.CAB"));
    EXPECT_FALSE(fs::exists(folder.path() / "set/disk1/DISKLET1.CAB"));
}

TEST(PayloadBuilderTest, BesideLayoutPutsTheInformationFileAndFirstCabinetNextToTheProgram) {
    TempFolder folder;
    write_bytes(folder.path() / "Disklet", {1});
    payload_builder::PayloadPlan plan;
    plan.program = folder.path() / "Disklet";
    plan.information = "[DECOMPRESS_INFO]\r\nFILE=DISKLET1.CAB\r\n";
    plan.files = {{"a.txt", noise(100, 1)}};
    plan.layout = payload_builder::PayloadLayout::Beside;
    ASSERT_EQ(payload_builder::build_payload(plan, folder.path() / "set"), 1);
    // In this layout the program is copied unchanged, with nothing appended.
    EXPECT_EQ(bytes_of(folder.path() / "set/disk1/Disklet"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(bytes_of(folder.path() / "set/disk1/Disklet.dat").size(), plan.information.size());
    // The first byte of the cabinet signature is enough to show that a cabinet, and not the
    // information text, was written there.
    EXPECT_EQ(bytes_of(folder.path() / "set/disk1/DISKLET1.CAB")[0], 'M');
}

}  // namespace
