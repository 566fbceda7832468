#include "platform/machine/removable_disk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/machine/paths.h"
#include "tests/support/test_root.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

std::string first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(RemovableDiskTest, ANameOnTheDriveReadsTheDiskNowInIt) {
    twtest::TempMachineRoot root;
    for (const char* disk : {"disk1", "disk2"}) {
        fs::create_directories(root.path() / disk);
        std::ofstream(root.path() / disk / "LABEL.TXT") << disk << "\n";
    }
    ASSERT_TRUE(insert_disk('a', root.path() / "disk1").ok());
    auto label = to_host_path("A:\\LABEL.TXT");
    ASSERT_TRUE(label.ok());
    std::ifstream held(*label);  // opened before the swap: keeps its disk
    EXPECT_EQ(first_line(*label), "disk1");

    ASSERT_TRUE(insert_disk('A', root.path() / "disk2").ok());
    EXPECT_EQ(first_line(*to_host_path("A:\\label.txt")), "disk2");
    std::string line;
    std::getline(held, line);
    EXPECT_EQ(line, "disk1");

    // The kernel's resolved name of a file on the disk maps back to A:.
    EXPECT_EQ(to_windows_path(fs::canonical(*to_host_path("A:\\label.txt"))), "A:\\LABEL.TXT");

    ASSERT_TRUE(eject_disk('A').ok());
    EXPECT_FALSE(fs::exists(*to_host_path("A:\\LABEL.TXT")));
    EXPECT_TRUE(fs::is_directory(*to_host_path("A:\\")));
}

TEST(RemovableDiskTest, RefusesAMissingDiskAnUnknownDriveAndADriveThatHoldsFiles) {
    twtest::TempMachineRoot root;
    EXPECT_EQ(insert_disk('A', root.path() / "nowhere").error().code, ERROR_PATH_NOT_FOUND);
    fs::create_directories(root.path() / "disk1");
    EXPECT_EQ(insert_disk('Q', root.path() / "disk1").error().code, ERROR_PATH_NOT_FOUND);
    std::ofstream(*to_host_path("C:\\file.txt")) << "x";
    EXPECT_EQ(insert_disk('C', root.path() / "disk1").error().code, ERROR_DIR_NOT_EMPTY);
    EXPECT_TRUE(fs::exists(*to_host_path("C:\\file.txt")));
}

}  // namespace
