// Up to three cabinets of a set with any bytes in them, walked as Disklet
// walks a set on a hard disk (DISKLET1.CAB beside DISKLET2.CAB and
// DISKLET3.CAB), every overwrite answered yes and a missing disk answered
// stop. The input is a sequence of chunks, each a 32-bit little-endian length
// and that many bytes. Whatever the cabinets say, nothing is written outside
// the destination folder (and the walk's own staging folder).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fdinst/cabinet_walk.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

class Answers : public fdinst::WalkEvents {
public:
    void reading_disk(int) override {}
    void progress(int percent) override { TWFUZZ_CHECK(percent >= 0 && percent <= 100); }
    bool insert_disk(int) override { return false; }
    fdinst::OverwriteAnswer overwrite(std::string_view) override { return fdinst::OverwriteAnswer::Yes; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path work = twfuzz::scratch_folder("cabinets");
    const fs::path disk = work / "set", destination = work / "out", staging = work / "staging";
    std::error_code ec;
    fs::remove_all(disk, ec);
    fs::remove_all(destination, ec);
    fs::remove_all(staging, ec);
    fs::create_directories(disk);
    fs::create_directories(destination);
    fs::create_directories(staging);
    std::size_t at = 0;
    for (int n = 1; n <= 3 && at + 4 <= size; ++n) {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length |= std::uint32_t{data[at + i]} << (8 * i);
        at += 4;
        const std::size_t take = std::min<std::size_t>(length, size - at);
        twfuzz::replace_file(disk / ("DISKLET" + std::to_string(n) + ".CAB"), {data + at, take});
        at += take;
    }
    Answers answers;
    const std::atomic<int> go{fdinst::kGoRun};
    const fdinst::WalkSource source{fdinst::CabinetLocation{disk / "DISKLET1.CAB"}, disk, "DISKLET1.CAB"};
    (void)fdinst::walk_cabinet_set(source, destination, staging, answers, go).code();
    for (const auto& entry : fs::directory_iterator(work)) {
        const std::string name = entry.path().filename().string();
        TWFUZZ_CHECK(name == "set" || name == "out" || name == "staging");
    }
    for (const auto& entry : fs::directory_iterator(work.parent_path())) {
        TWFUZZ_CHECK(entry.path().filename() == "cabinets");
    }
    for (const auto& entry : fs::directory_iterator(disk)) {
        TWFUZZ_CHECK(entry.path().filename().string().starts_with("DISKLET"));
    }
    return 0;
}
