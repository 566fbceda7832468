// The unpacking job on a simulated computer: a set built by the payload
// builder on disks that the test puts into drive A: when asked, the program
// file being a copy of the set's disk 1, and the real SETUP stand-in packed
// into the set so that its start and the wait for it are seen.
#include "fdinst/unpack_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "fdinst/result_codes.h"
#include "outside/payload_builder/payload_builder.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "platform/machine/removable_disk.h"
#include "platform/system/files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using twtest::bytes_of;
using twtest::noise;
using namespace fdinst;

// Returns one string per line. A file that cannot be opened gives an empty vector, because getline
// fails at once.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Records every event as a string in said, in call order, so a test can compare the whole
// sequence. insert_disk mounts <set>/diskN as A: only when answer is true, and returns answer, so
// false turns the request into a refusal. Every overwrite question gets Yes.
class DiskSwapper : public WalkEvents {
public:
    explicit DiskSwapper(fs::path disks) : disks_(std::move(disks)) {}
    std::vector<std::string> said;
    bool answer = true;

    void reading_disk(int disk) override { said.push_back("disk " + std::to_string(disk)); }
    void progress(int) override {}
    bool insert_disk(int disk) override {
        said.push_back("insert " + std::to_string(disk));
        if (answer) {
            EXPECT_TRUE(platform::insert_disk('A', disks_ / ("disk" + std::to_string(disk))).ok());
        }
        return answer;
    }
    OverwriteAnswer overwrite(std::string_view name) override {
        said.push_back("overwrite " + std::string(name));
        return OverwriteAnswer::Yes;
    }

private:
    fs::path disks_;
};

class UnpackJobTest : public ::testing::Test {
public:  // the fault table's lambdas reach in
    // The swapper is pointed at <root>/set, where build places the disk1, disk2 … folders.
    UnpackJobTest() : swapper_(root_.path() / "set") {}

    // Assumes the Windows path has a host mapping, because the optional is dereferenced directly.
    fs::path host(const std::string& windows) { return *platform::to_host_path(windows); }

    // Builds the set below <root>/set and puts disk 1 into A:.
    // A per_disk of 0 makes three disks.
    void build(const std::string& info, std::uint32_t per_disk = 0,
               payload_builder::PayloadLayout layout = payload_builder::PayloadLayout::Appended) {
        const fs::path program = root_.path() / "Disklet";
        std::ofstream(program, std::ios::binary) << "not really a program";
        payload_builder::PayloadPlan plan;
        plan.program = program;
        plan.information = info;
        plan.files = files_;
        std::size_t total = 0;
        for (const auto& f : files_) total += f.data.size();
        // The default splits the data into thirds plus one byte, so it cannot fit on two disks.
        // For example, a total of 99 gives 34 per cabinet: two hold 68 and three hold 102.
        plan.cabinets.data_per_cabinet = per_disk ? per_disk : static_cast<std::uint32_t>(total / 3 + 1);
        plan.layout = layout;
        disks_ = payload_builder::build_payload(plan, root_.path() / "set");
        // Disk 1 must be in A: before program() is used, since the program file lives there.
        ASSERT_TRUE(platform::insert_disk('A', root_.path() / "set/disk1").ok());
    }

    fs::path program() { return host("A:\\Disklet"); }

    // prepare_unpacking returns either an error code, which is returned without walking any disk,
    // or a plan. The hooks write into the same said list as the swapper, so their order relative
    // to the disk events is checked too.
    std::int32_t run(const std::string& user_folder = {}) {
        auto prepared = prepare_unpacking(program(), user_folder);
        if (std::holds_alternative<std::int32_t>(prepared)) return std::get<std::int32_t>(prepared);
        UnpackHooks hooks;
        hooks.before_setup = [&] { swapper_.said.push_back("hide"); };
        hooks.report = [&](std::int32_t code) { swapper_.said.push_back("report " + std::to_string(code)); };
        return run_unpacking(std::get<UnpackPlan>(prepared), swapper_, go_, hooks);
    }

    twtest::TempMachineRoot root_;
    // SETUP is packed from TWP_SETUP_PROGRAM, so the job has an actual program to start and wait
    // for.
    std::vector<payload_builder::CabinetFileEntry> files_ = {
        {"readme.txt", noise(3000, 1)},
        {"driver\\big.bin", noise(90000, 2)},
        {"SETUP", bytes_of(TWP_SETUP_PROGRAM), 0x5A21, 0x6000, 0x20 | 0x40},
    };
    int disks_ = 0;
    DiskSwapper swapper_;
    std::atomic<int> go_{kGoRun};
};

// TOTAL_SIZE 100000 is the figure the free-space test adds 200000 to.
constexpr const char* kInfo =
    "[DECOMPRESS_INFO]\r\nTOTAL=3\r\nTOTAL_SIZE=100000\r\nEXEPATH=SETUP.EXE\r\nPARAM=/quiet /lang 9\r\n";

TEST_F(UnpackJobTest, InformationFileFaults) {
    struct Case {
        const char* what;
        std::function<void(UnpackJobTest&)> arrange;
        std::int32_t at_start;      // find_information
        std::int32_t at_unpacking;  // prepare_unpacking
    };
    // at_start 0 means find_information succeeds and only prepare_unpacking fails, with 6. A
    // missing or wrong trailer fails both, with 106 and then 10.
    const Case cases[] = {
        {"no trailer", [](UnpackJobTest& t) {
             // Overwriting the program with 100 plain bytes leaves no trailer at its end.
             std::ofstream(t.program(), std::ios::binary | std::ios::trunc) << std::string(100, 'x');
         }, 106, 10},
        {"wrong tag", [](UnpackJobTest& t) {
             auto bytes = bytes_of(t.program());
             // The tag's first byte sits 32 bytes before the end of the program file, which is
             // offset 0 of the trailer.
             bytes[bytes.size() - 32] = 'k';
             std::ofstream(t.program(), std::ios::binary | std::ios::trunc)
                 .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
         }, 106, 10},
        {"TOTAL 0", [](UnpackJobTest& t) { t.build("[DECOMPRESS_INFO]\r\nTOTAL=0\r\nTOTAL_SIZE=5\r\n"); }, 0, 6},
        {"TOTAL_SIZE 0", [](UnpackJobTest& t) { t.build("[DECOMPRESS_INFO]\r\nTOTAL=1\r\n"); }, 0, 6},
        {"beside without FILE", [](UnpackJobTest& t) {
             t.build("[DECOMPRESS_INFO]\r\nTOTAL=1\r\nTOTAL_SIZE=5\r\n", 1 << 20, payload_builder::PayloadLayout::Beside);
         }, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh set. Then arrange either damages the program or rebuilds
        // the set with other information.
        build(kInfo);
        c.arrange(*this);
        const auto found = find_information(program());
        if (c.at_start) {
            ASSERT_TRUE(std::holds_alternative<std::int32_t>(found));
            EXPECT_EQ(std::get<std::int32_t>(found), c.at_start);
        } else {
            EXPECT_TRUE(std::holds_alternative<InfoSource>(found));
        }
        const auto prepared = prepare_unpacking(program(), "");
        ASSERT_TRUE(std::holds_alternative<std::int32_t>(prepared));
        EXPECT_EQ(std::get<std::int32_t>(prepared), c.at_unpacking);
    }
    // A program file that does not exist gives 206.
    EXPECT_EQ(std::get<std::int32_t>(find_information(host("A:\\") / "NoSuchProgram")), 206);
}

TEST_F(UnpackJobTest, FreeSpaceNeedsTotalSizeAndTwoHundredThousandBytes) {
    build(kInfo);
    // 299999 is one byte short of TOTAL_SIZE plus 200000, so both the default temporary folder and
    // C:\target are refused. A bare "C:" gives kResultDriveUnchecked instead, and 300000 is
    // enough.
    ASSERT_TRUE(platform::set_machine_fact_in("DriveFreeSpace", "C", std::to_string(100000 + 199999)).ok());
    EXPECT_EQ(std::get<std::int32_t>(prepare_unpacking(program(), "")), kResultNoSpace);
    EXPECT_EQ(std::get<std::int32_t>(prepare_unpacking(program(), "C:\\target")), kResultNoSpace);
    EXPECT_EQ(std::get<std::int32_t>(prepare_unpacking(program(), "C:")), kResultDriveUnchecked);
    ASSERT_TRUE(platform::set_machine_fact_in("DriveFreeSpace", "C", std::to_string(100000 + 200000)).ok());
    EXPECT_TRUE(std::holds_alternative<UnpackPlan>(prepare_unpacking(program(), "")));
}

TEST_F(UnpackJobTest, ThreeDisksFromATemporaryFolderThenSetupIsStartedAwaitedAndCleanedUp) {
    build(kInfo);
    ASSERT_EQ(disks_, 3);
    // Numbered folders 1 to 3 already exist, and the expected record shows the job using folder 4.
    for (int i = 1; i <= 3; ++i) fs::create_directories(host("C:\\TEMP\\kvtempfd\\" + std::to_string(i)));
    const fs::path record = root_.path() / "setup.record";
    // The packed SETUP writes its record to this path and exits with 3. The job still returns
    // kResultDone, so that exit code is not passed on.
    setenv("TWPRINTER_SETUP_RECORD", record.c_str(), 1);
    setenv("TWPRINTER_SETUP_EXIT", "3", 1);
    const std::int32_t code = run();
    // Unset right after the run so later tests do not inherit them.
    unsetenv("TWPRINTER_SETUP_RECORD");
    unsetenv("TWPRINTER_SETUP_EXIT");
    EXPECT_EQ(code, kResultDone);
    // "hide" comes last, from before_setup, after all three disks were read. A success adds no
    // report entry.
    EXPECT_EQ(swapper_.said, (std::vector<std::string>{"disk 1", "insert 2", "disk 2", "insert 3", "disk 3", "hide"}));
    // Awaited: its record is complete when the job returns.
    const auto lines = lines_of(record);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "command C:\\TEMP\\kvtempfd\\4\\SETUP.EXE /quiet /lang 9");
    EXPECT_EQ(lines.back(), "end");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "file driver/big.bin"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "file readme.txt"), lines.end());
    // The record gives the folder as a full host path, so the comparison uses the canonical root.
    EXPECT_EQ(lines[1], "folder " + fs::canonical(root_.path()).string() + "/drives/c/TEMP/kvtempfd/4");
    // After SETUP ends, the temporary folder and FDINST.DAT are both gone.
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\kvtempfd")));
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\FDINST.DAT")));
}

TEST_F(UnpackJobTest, FolderModeCreatesTheFolderAndStartsNothing) {
    build(kInfo);
    // Copying disks 2 and 3 into disk 1 puts every cabinet on one disk, so no insert question is
    // asked.
    fs::copy(root_.path() / "set/disk2", root_.path() / "set/disk1", fs::copy_options::recursive);
    fs::copy(root_.path() / "set/disk3", root_.path() / "set/disk1", fs::copy_options::recursive);
    // With a user folder the files land there, nothing is hidden and SETUP is not started.
    EXPECT_EQ(run("C:\\Drivers\\New"), kResultDone);
    EXPECT_EQ(swapper_.said, (std::vector<std::string>{"disk 1", "disk 2", "disk 3"}));  // all on one disk
    EXPECT_EQ(bytes_of(host("C:\\Drivers\\New\\driver\\big.bin")), files_[1].data);
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\FDINST.DAT")));
}

TEST_F(UnpackJobTest, TheBesideLayoutReadsItsCabinetsAsFiles) {
    // The Beside layout needs FILE= to name the first cabinet, and it still asks for each further
    // disk.
    build("[DECOMPRESS_INFO]\r\nTOTAL=3\r\nTOTAL_SIZE=100000\r\nFILE=DISKLET1.CAB\r\n", 0,
          payload_builder::PayloadLayout::Beside);
    EXPECT_EQ(run("C:\\Out"), kResultDone);
    EXPECT_EQ(bytes_of(host("C:\\Out\\readme.txt")), files_[0].data);
    EXPECT_EQ(swapper_.said, (std::vector<std::string>{"disk 1", "insert 2", "disk 2", "insert 3", "disk 3"}));
}

TEST_F(UnpackJobTest, StoppingAtADiskQuestionEndsWithTheUserStopAndCleansUp) {
    build(kInfo);
    // Refusing the disk question stops the job with kResultUserStop, and the cleanup still runs.
    swapper_.answer = false;
    EXPECT_EQ(run(), kResultUserStop);
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\kvtempfd")));
    EXPECT_FALSE(fs::exists(host("C:\\TEMP\\FDINST.DAT")));
}

TEST_F(UnpackJobTest, ASetupProgramThatIsNotThereGivesEight) {
    // EXEPATH names a program that is not in the set, so starting it fails with
    // kResultSetupNotStarted.
    build("[DECOMPRESS_INFO]\r\nTOTAL=3\r\nTOTAL_SIZE=100000\r\nEXEPATH=NOSUCH.EXE\r\n");
    EXPECT_EQ(run(), kResultSetupNotStarted);
}

}  // namespace
