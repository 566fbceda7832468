// The cabinet walk without windows: sets made by the payload builder, a
// "drive" folder whose disk the test swaps when asked, and a record of every
// question and report in order.
#include "fdinst/cabinet_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>

#include "fdinst/payload_trailer.h"
#include "outside/payload_builder/cabinet_set_writer.h"
#include "platform/system/files.h"
#include "tests/support/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_root.h"

namespace {

namespace fs = std::filesystem;
using twtest::bytes_of;
using twtest::noise;
using twtest::write_bytes;
using namespace fdinst;
using payload_builder::CabinetFileEntry;

// Records what the walk said, as lines: "disk 1", "insert 2", "overwrite a.txt".
class Recorder : public WalkEvents {
public:
    // Every event the walk reports, in call order, as short lines that tests compare whole.
    std::vector<std::string> said;
    // By default every disk question is answered false, which the walk takes as a stop. Tests that
    // need the next disk install a handler that calls insert.
    std::function<bool(int)> on_insert = [](int) { return false; };
    // By default every existing file is overwritten.
    std::function<OverwriteAnswer(std::string_view)> on_overwrite = [](std::string_view) { return OverwriteAnswer::Yes; };
    std::vector<int> percents;

    void reading_disk(int disk) override { said.push_back("disk " + std::to_string(disk)); }
    void progress(int percent) override { percents.push_back(percent); }
    // The question is recorded before it is answered, so a question answered with stop still
    // appears in said.
    bool insert_disk(int disk) override {
        said.push_back("insert " + std::to_string(disk));
        return on_insert(disk);
    }
    OverwriteAnswer overwrite(std::string_view name) override {
        said.push_back("overwrite " + std::string(name));
        return on_overwrite(name);
    }
};

class CabinetWalkTest : public ::testing::Test {
public:  // the damage table's lambdas reach in
    // All three folders must exist before a walk; insert later removes and recreates only the
    // drive folder.
    CabinetWalkTest() {
        fs::create_directories(drive());
        fs::create_directories(destination());
        fs::create_directories(staging());
    }
    fs::path drive() const { return root_.path() / "floppy"; }
    fs::path destination() const { return root_.path() / "dest"; }
    fs::path staging() const { return root_.path() / "staging"; }
    fs::path disks() const { return root_.path() / "disks"; }

    // Writes the set to disks/disk<n>/ and returns it.
    std::vector<payload_builder::CabinetImage> make_set(std::uint32_t per_cabinet, std::uint16_t set_id = 0x4B56) {
        // data_per_cabinet is the number of file data bytes each cabinet holds. The default files
        // total 3000 + 70000 + 500 + 20000 = 93500 bytes, so they make three cabinets at 34000 and
        // one at 1 << 20.
        payload_builder::CabinetSetOptions options;
        options.data_per_cabinet = per_cabinet;
        options.set_id = set_id;
        auto set = payload_builder::write_cabinet_set(files_, options);
        // Cabinet i goes to disks/disk<i+1>/ under its own name, so disk n's folder is exactly
        // what insert copies into the drive.
        for (std::size_t i = 0; i < set.size(); ++i) {
            write_bytes(disks() / ("disk" + std::to_string(i + 1)) / set[i].name, set[i].bytes);
        }
        return set;
    }

    // Puts disk n into the drive, taking out what was there.
    void insert(int n) {
        // Emptying the drive first means a swap leaves no cabinet from the previous disk behind.
        fs::remove_all(drive());
        fs::copy(disks() / ("disk" + std::to_string(n)), drive(), fs::copy_options::recursive);
    }

    // The walk starts at DISKLET1.CAB in the drive folder, and that folder is also where it looks
    // for the later cabinets.
    WalkSource from_drive() const { return {CabinetLocation{drive() / "DISKLET1.CAB"}, drive(), "DISKLET1.CAB"}; }

    // Every fixture walk shares events_ and go_, so tests steer it by replacing recorder handlers
    // or setting the flag.
    WalkOutcome walk(const WalkSource& source) { return walk_cabinet_set(source, destination(), staging(), events_, go_); }

    // Member names use backslashes, which are turned into host separators to find each unpacked
    // file and compare it byte for byte. Only the members in files_ are checked, so a test that
    // replaces files_ checks its own set.
    void expect_unpacked() {
        for (const auto& file : files_) {
            std::string host = file.name;
            std::replace(host.begin(), host.end(), '\\', '/');
            EXPECT_EQ(bytes_of(destination() / host), file.data) << file.name;
        }
    }

    twtest::TempMachineRoot root_;
    // Four members of different sizes, two of them in nested folders. SETUP alone carries its own
    // date, time and attributes, and the permissions test expects it to come out executable.
    std::vector<CabinetFileEntry> files_ = {
        {"readme.txt", noise(3000, 1)},
        {"driver\\big.bin", noise(70000, 2)},
        {"driver\\inf\\model.inf", noise(500, 3)},
        {"SETUP", noise(20000, 4), 0x5A21, 0x6000, 0x20 | 0x40},
    };
    Recorder events_;
    // The walk reads this while it runs: kGoRun lets it go on, kGoStop stops it, and kGoPause
    // holds it until another thread changes the value.
    std::atomic<int> go_{kGoRun};
};

// Three disks share the single drive. Each later disk is requested once, inserted by the handler,
// and then read, in disk order.
TEST_F(CabinetWalkTest, ThreeDisksFromOneDriveAskForEachDiskOnceInOrder) {
    ASSERT_EQ(make_set(34000).size(), 3u);
    insert(1);
    events_.on_insert = [&](int disk) {
        insert(disk);
        return true;
    };
    const WalkOutcome outcome = walk(from_drive());
    EXPECT_EQ(outcome.code(), kResultDone);
    EXPECT_EQ(events_.said, (std::vector<std::string>{"disk 1", "insert 2", "disk 2", "insert 3", "disk 3"}));
    expect_unpacked();
}

// The walk starts in disks/disk1 and finds disks 2 and 3 in the neighbouring folders without
// asking for them.
TEST_F(CabinetWalkTest, AHardDiskCopyInSiblingDiskFoldersNeedsNoQuestion) {
    make_set(34000);
    const WalkOutcome outcome = walk({CabinetLocation{disks() / "disk1/DISKLET1.CAB"}, disks() / "disk1", "DISKLET1.CAB"});
    EXPECT_EQ(outcome.code(), kResultDone);
    EXPECT_EQ(events_.said, (std::vector<std::string>{"disk 1", "disk 2", "disk 3"}));
    expect_unpacked();
}

// Before the next disk is asked for, the files whose data lies in whole data
// blocks of this disk are written; the file that crosses, and a file sharing
// the split block with it, wait for the next disk.
TEST_F(CabinetWalkTest, StoppingAtTheDiskQuestionWritesNothingMore) {
    files_ = {{"whole.bin", noise(30000, 1)}, {"readme.txt", noise(3000, 2)}, {"driver\\big.bin", noise(70000, 3)}};
    // 30000 + 3000 = 33000 bytes come before big.bin, so on the first disk only big.bin's data
    // runs past the 50000-byte boundary.
    make_set(50000);
    insert(1);
    const WalkOutcome outcome = walk(from_drive());  // the recorder answers stop
    EXPECT_EQ(outcome.code(), kResultUserStop);
    EXPECT_EQ(events_.said, (std::vector<std::string>{"disk 1", "insert 2"}));
    EXPECT_EQ(bytes_of(destination() / "whole.bin"), files_[0].data);  // ends in the first block
    EXPECT_FALSE(fs::exists(destination() / "readme.txt"));             // ends in the split second block
    EXPECT_FALSE(fs::exists(destination() / "driver/big.bin"));         // crosses into disk 2
}

// STOP pressed while the disk question is up: the question is still answered
// with the disk, but the walk goes no further, even inside a file that
// crosses onto yet another disk. Each cabinet here holds less than one data
// block, so readme.txt too can only be read once disk 2 is joined.
TEST_F(CabinetWalkTest, AStopGivenDuringADiskQuestionAsksForNoFurtherDisk) {
    files_ = {{"readme.txt", noise(3000, 1)}, {"driver\\big.bin", noise(70000, 2)}};
    // 3000 + 70000 = 73000 bytes at 25000 per cabinet give three cabinets.
    ASSERT_EQ(make_set(25000).size(), 3u);  // big.bin runs from disk 1 to disk 3
    events_.on_insert = [&](int disk) {
        insert(disk);
        return true;
    };
    insert(1);
    // A full run first shows that the set unpacks when every disk is given, so the stop below is
    // the only difference.
    EXPECT_EQ(walk(from_drive()).code(), kResultDone);
    expect_unpacked();
    fs::remove_all(destination());
    fs::create_directories(destination());
    events_.said.clear();
    insert(1);
    // go_ is set to stop inside the answer. The walk still joins and reports disk 2, but it never
    // asks for disk 3 and never writes big.bin.
    events_.on_insert = [&](int disk) {
        insert(disk);
        go_ = kGoStop;
        return true;
    };
    EXPECT_EQ(walk(from_drive()).code(), kResultUserStop);
    EXPECT_EQ(events_.said, (std::vector<std::string>{"disk 1", "insert 2", "disk 2"}));
    EXPECT_FALSE(fs::exists(destination() / "driver/big.bin"));
}

TEST_F(CabinetWalkTest, AMissingFirstCabinetAsksForDiskOne) {
    // One cabinet holds everything, but nothing is inserted, so the walk's first event is a
    // question for disk 1.
    make_set(1 << 20);
    events_.on_insert = [&](int disk) {
        insert(disk);
        return true;
    };
    EXPECT_EQ(walk(from_drive()).code(), kResultDone);
    EXPECT_EQ(events_.said, (std::vector<std::string>{"insert 1", "disk 1"}));
}

// The program file is 5000 bytes of noise, then the info text, the whole first cabinet, and the
// trailer that locates them.
TEST_F(CabinetWalkTest, TheFirstCabinetIsReadInPlaceInsideTheProgramFile) {
    const auto set = make_set(1 << 20);
    std::vector<std::uint8_t> program = noise(5000, 9);
    const std::string info = "[DECOMPRESS_INFO]\r\nTOTAL=1\r\n";
    PayloadTrailer trailer{static_cast<std::uint32_t>(program.size()), static_cast<std::uint32_t>(info.size()), 0};
    program.insert(program.end(), info.begin(), info.end());
    program.insert(program.end(), set[0].bytes.begin(), set[0].bytes.end());
    const auto tail = encode_trailer(trailer);
    program.insert(program.end(), tail.begin(), tail.end());
    write_bytes(drive() / "Disklet", program);
    // The info text is 28 bytes, so the cabinet starts at 5000 + 28 = 5028 and ends where the
    // trailer begins, kTrailerSize bytes before the end of the file.
    const std::uint64_t begin = trailer.info_offset + trailer.info_length;
    const WalkOutcome outcome = walk({CabinetLocation{drive() / "Disklet", begin, program.size() - kTrailerSize}, drive(), ""});
    EXPECT_EQ(outcome.code(), kResultDone);
    expect_unpacked();
}

TEST_F(CabinetWalkTest, FilesGetTheirFoldersTimesAttributesAndExecutePermission) {
    files_[0].attributes = 0x01 | 0x20;  // read-only, archive
    files_[0].dos_date = (21 << 9) | (4 << 5) | 1;  // 2001-04-01
    // DOS time counts seconds in two-second steps, so 4 stands for 8 seconds.
    files_[0].dos_time = (13 << 11) | (30 << 5) | 4;  // 13:30:08
    make_set(1 << 20);
    insert(1);
    ASSERT_EQ(walk(from_drive()).code(), kResultDone);
    EXPECT_EQ(platform::get_file_attributes((destination() / "readme.txt").string()),
              platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_ARCHIVE);
    // The walk is expected to read the DOS date and time as local time, so the expected value
    // converts the same calendar fields with mktime. tm_year 101 is 2001, tm_mon 3 is April, and
    // tm_isdst -1 lets mktime decide daylight saving.
    std::tm local{};
    local.tm_year = 101, local.tm_mon = 3, local.tm_mday = 1, local.tm_hour = 13, local.tm_min = 30, local.tm_sec = 8;
    local.tm_isdst = -1;
    const auto times = platform::get_file_times((destination() / "readme.txt").string());
    ASSERT_TRUE(times);
    // File times count 100 ns steps, so the Unix seconds are multiplied by 10^7 and offset by
    // kUnixEpochAsFileTime.
    EXPECT_EQ(times->last_write, platform::kUnixEpochAsFileTime + static_cast<std::uint64_t>(std::mktime(&local)) * 10000000ull);
    EXPECT_TRUE(fs::is_regular_file(destination() / "driver/inf/model.inf"));
    // SETUP must get owner execute; big.bin, with default attributes, must not.
    EXPECT_NE(fs::status(destination() / "SETUP").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::status(destination() / "driver/big.bin").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Before each case, readme.txt (read-only) and driver/big.bin already exist with other content, so
// both raise a question. AllYes covers both with one question, and Cancel ends the walk at the
// first.
TEST_F(CabinetWalkTest, OverwriteAnswers) {
    struct Case {
        const char* what;
        std::vector<OverwriteAnswer> answers;
        std::int32_t code;
        int asked;
        bool readme_replaced;
    };
    const Case cases[] = {
        {"yes, read-only file", {OverwriteAnswer::Yes, OverwriteAnswer::Yes}, kResultDone, 2, true},
        {"all yes asks once", {OverwriteAnswer::AllYes}, kResultDone, 1, true},
        {"no skips", {OverwriteAnswer::No, OverwriteAnswer::No}, kResultDone, 2, false},
        {"cancel stops", {OverwriteAnswer::Cancel}, kResultUserStop, 1, false},
    };
    make_set(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(destination());
        fs::create_directories(destination() / "driver");
        write_bytes(destination() / "readme.txt", {'o', 'l', 'd'});
        ASSERT_TRUE(platform::set_file_attributes((destination() / "readme.txt").string(), platform::FILE_ATTRIBUTE_READONLY));
        write_bytes(destination() / "driver/big.bin", {'o', 'l', 'd'});
        std::size_t next = 0;
        events_.said.clear();
        // at throws if the walk asks more questions than the case lists, failing the case instead
        // of reading past the end.
        events_.on_overwrite = [&](std::string_view) { return c.answers.at(next++); };
        insert(1);
        EXPECT_EQ(walk(from_drive()).code(), c.code);
        EXPECT_EQ(static_cast<int>(next), c.asked);
        EXPECT_EQ(bytes_of(destination() / "readme.txt") == files_[0].data, c.readme_replaced);
    }
}

// Each hostile name follows a good member. The whole walk must fail as a corrupt cabinet, and
// escaped.txt must not appear in the test root, in its parent, or at the filesystem root.
TEST_F(CabinetWalkTest, HostileNamesWriteNothingOutsideTheDestination) {
    const char* names[] = {"..\\escaped.txt", "a\\..\\..\\escaped.txt", "\\escaped.txt", "/escaped.txt",
                           "C:\\escaped.txt", "C:escaped.txt", "a\\\\b.txt", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        files_ = {{"good.txt", noise(10, 1)}, {name, noise(10, 2)}};
        fs::remove_all(disks());
        make_set(1 << 20);
        insert(1);
        const WalkOutcome outcome = walk(from_drive());
        EXPECT_EQ(outcome.code(), reader_failure(kCabinetCorrupt));
        EXPECT_FALSE(fs::exists(root_.path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists(destination().parent_path().parent_path() / "escaped.txt"));
        EXPECT_FALSE(fs::exists("/escaped.txt"));
    }
}

// Each case damages a fresh three-disk set, in disk 2's cabinet or, for the unwritable case, with
// a directory standing where driver/big.bin goes. The walk's code must be the reader error that
// reader_failure maps it to.
TEST_F(CabinetWalkTest, DamagedAndForeignCabinetsGiveMappedReaderErrors) {
    struct Case {
        const char* what;
        std::function<void(CabinetWalkTest&)> damage;
        CabinetError error;
    };
    const Case cases[] = {
        {"bad checksum", [](CabinetWalkTest& t) {
             auto cab = bytes_of(t.disks() / "disk2/DISKLET2.CAB");
             // Flipping one byte 10 bytes before the end of disk 2's cabinet must be reported as
             // corrupt.
             cab[cab.size() - 10] ^= 0xFF;
             write_bytes(t.disks() / "disk2/DISKLET2.CAB", cab);
         }, kCabinetCorrupt},
        {"truncated", [](CabinetWalkTest& t) {
             auto cab = bytes_of(t.disks() / "disk2/DISKLET2.CAB");
             cab.erase(cab.end() - 100, cab.end());
             write_bytes(t.disks() / "disk2/DISKLET2.CAB", cab);
         }, kCabinetCorrupt},
        {"disk 2 of another set", [](CabinetWalkTest& t) {
             // Disk 2 is replaced with a cabinet of the same files and layout, so only the set ID
             // 0x1111 tells it apart.
             const auto other = t.disks();
             payload_builder::CabinetSetOptions options;
             options.data_per_cabinet = 34000;
             options.set_id = 0x1111;
             const auto set = payload_builder::write_cabinet_set(t.files_, options);
             write_bytes(other / "disk2/DISKLET2.CAB", set[1].bytes);
         }, kCabinetWrongCabinet},
        {"not a cabinet", [](CabinetWalkTest& t) { write_bytes(t.disks() / "disk2/DISKLET2.CAB", {'M', 'Z', 0, 0}); },
         kCabinetNotACabinet},
        {"unwritable file", [](CabinetWalkTest& t) { fs::create_directories(t.destination() / "driver/big.bin"); },
         kCabinetTargetFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(disks());
        fs::remove_all(destination());
        fs::create_directories(destination());
        make_set(34000);
        c.damage(*this);
        events_.on_insert = [&](int disk) {
            insert(disk);
            return true;
        };
        insert(1);
        EXPECT_EQ(walk(from_drive()).code(), reader_failure(c.error));
    }
}

// The stop is set before the walk begins, so not even the first member is written.
TEST_F(CabinetWalkTest, TheGoFlagStopsBeforeTheNextFile) {
    make_set(1 << 20);
    insert(1);
    go_ = kGoStop;
    EXPECT_EQ(walk(from_drive()).code(), kResultUserStop);
    EXPECT_FALSE(fs::exists(destination() / "readme.txt"));
}

// The dialog's thread pauses the walk (0) while it asks the person something
// and then lets it go on (1) or stops it (-1); the walk runs on its own thread.
TEST_F(CabinetWalkTest, APausedWalkWritesNothingUntilTheDialogsThreadLetsItGoOnOrStops) {
    make_set(34000);
    events_.on_insert = [&](int disk) {
        insert(disk);
        return true;
    };
    for (const int then : {kGoRun, kGoStop}) {
        SCOPED_TRACE(then);
        fs::remove_all(destination());
        fs::create_directories(destination());
        insert(1);
        // The promise is fulfilled when disk 1 is reported, while go_ is still kGoPause. The
        // empty-destination check therefore runs while the walk is held.
        std::promise<void> first_disk;
        struct Signalling : Recorder {
            std::promise<void>* reached = nullptr;
            void reading_disk(int disk) override {
                Recorder::reading_disk(disk);
                if (disk == 1) reached->set_value();
            }
        } events;
        events.reached = &first_disk;
        events.on_insert = events_.on_insert;
        go_ = kGoPause;
        // launch::async runs the walk on its own thread. This thread plays the dialog's thread: it
        // waits for disk 1, then changes go_.
        std::future<WalkOutcome> walked = std::async(std::launch::async, [&] {
            return walk_cabinet_set(from_drive(), destination(), staging(), events, go_);
        });
        first_disk.get_future().wait();
        EXPECT_TRUE(fs::is_empty(destination()));
        go_ = then;
        const WalkOutcome outcome = walked.get();
        EXPECT_EQ(outcome.code(), then == kGoRun ? kResultDone : kResultUserStop);
        // Going on unpacks the files, while stopping from the pause leaves the destination empty.
        EXPECT_EQ(fs::is_empty(destination()), then == kGoStop);
    }
}

// gcab builds a real compressed cabinet (-c create, -z compress, -n store names without folders),
// showing that the walk reads cabinets not made by the payload builder.
TEST_F(CabinetWalkTest, ACompressedCabinetMadeByGcabUnpacks) {
    const fs::path source = root_.path() / "gcab-src";
    write_bytes(source / "one.txt", std::vector<std::uint8_t>(50000, 'a'));
    write_bytes(source / "two.bin", noise(40000, 5));
    auto gcab = twtest::spawn_program("/usr/bin/gcab", {"-c", "-z", "-n", (drive() / "DISKLET1.CAB").string(),
                                                        (source / "one.txt").string(), (source / "two.bin").string()});
    ASSERT_EQ(gcab.wait(), 0);
    ASSERT_EQ(walk(from_drive()).code(), kResultDone);
    EXPECT_EQ(bytes_of(destination() / "one.txt"), bytes_of(source / "one.txt"));
    EXPECT_EQ(bytes_of(destination() / "two.bin"), bytes_of(source / "two.bin"));
}

// Names may use either separator and may have dots inside a part. A "." part, an empty last part,
// or a leading double separator is refused.
TEST(MemberNameTest, OnlyRelativeNamesBelowTheDestinationPass) {
    EXPECT_TRUE(is_safe_member_name("a.txt"));
    EXPECT_TRUE(is_safe_member_name("dir\\sub\\a.txt"));
    EXPECT_TRUE(is_safe_member_name("dir/a..b"));
    EXPECT_FALSE(is_safe_member_name("dir\\.\\a.txt"));
    EXPECT_FALSE(is_safe_member_name("dir\\"));
    EXPECT_FALSE(is_safe_member_name("\\\\server\\share\\a"));
}

}  // namespace
