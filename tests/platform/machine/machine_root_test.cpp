/*
 * Checks the machine root, the folder tree that holds a simulated Windows machine's facts and
 * drives, and the path mapping built on it. Facts are read with machine_facts and changed with
 * set_machine_fact. A child started with spawn_child runs the print-version role to show that
 * changes reach other processes. The path test maps Windows spellings to host folders under drives
 * and back. The last two tests fix environment variables with ScopedEnv to check where the default
 * root and its private runtime folder for named objects are placed, and which folders planted
 * there are refused.
 */
#include "platform/machine/machine_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/event.h"
#include "platform/machine/paths.h"
#include "platform/machine/version.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_root.h"

namespace {

// Exits with 1 if the facts cannot be read, so the parent sees a non-zero status rather than a
// line.
twtest::ChildRole print_version("print-version", [](const std::vector<std::string>&) {
    auto facts = platform::machine_facts();
    if (!facts) return 1;
    // Prints major.minor and the computer name, e.g. "4.0 PRINTSRV" once MajorVersion is 4,
    // MinorVersion is still 0 and ComputerName is PRINTSRV.
    std::printf("%u.%u %s\n", facts->version.major, facts->version.minor, facts->computer_name.c_str());
    return 0;
});

TEST(MachineRootTest, NewRootHasDefaultsAndFolders) {
    twtest::TempMachineRoot root;
    auto facts = platform::machine_facts();
    ASSERT_TRUE(facts.ok());
    // A new root carries defaults: platform 2, major version 5, a non-empty computer name, one
    // loopback address and code page 1252.
    EXPECT_EQ(facts->version.platform_id, 2u);
    EXPECT_EQ(facts->version.major, 5u);
    EXPECT_FALSE(facts->computer_name.empty());
    EXPECT_EQ(facts->addresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(platform::get_acp(), 1252u);
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "drives/c/WINNT/SYSTEM32"));
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "drives/c/TEMP"));
    // system_directory_host_path must name the very folder that was created under drives/c.
    auto sys = platform::system_directory_host_path();
    ASSERT_TRUE(sys.ok());
    EXPECT_EQ(*sys, root.path() / "drives/c/WINNT/SYSTEM32");
}

TEST(MachineRootTest, ChangedFactsReachOtherProcessesOfTheComputer) {
    twtest::TempMachineRoot root;
    ASSERT_TRUE(platform::set_machine_fact("MajorVersion", "4").ok());
    // The suite is stored as one comma-separated fact and read back split at the comma, with the
    // blank after it trimmed.
    ASSERT_TRUE(platform::set_machine_fact("ProductSuite", "Terminal Server, Enterprise").ok());
    ASSERT_TRUE(platform::set_machine_fact("ComputerName", "PRINTSRV").ok());
    ASSERT_TRUE(platform::set_machine_fact("AnsiCodePage", "932").ok());
    auto facts = platform::machine_facts();
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts->version.major, 4u);
    EXPECT_EQ(platform::get_acp(), 932u);
    EXPECT_EQ(facts->version.product_suite, (std::vector<std::string>{"Terminal Server", "Enterprise"}));
    // The child is a separate process, so it sees these values only through what the root stores.
    auto child = twtest::spawn_child("print-version");
    EXPECT_EQ(child.read_line(), "4.0 PRINTSRV");
    EXPECT_EQ(child.wait(), 0);
}

TEST(PathsTest, WindowsPathsMapToDriveFoldersWhateverTheirCase) {
    twtest::TempMachineRoot root;
    auto c = root.path() / "drives/c";
    // Only Data/Sub exists on disk, in mixed case; lookups match existing folders whatever case is
    // used, and parts that do not exist yet, such as new.txt, keep the given spelling.
    std::filesystem::create_directories(c / "Data/Sub");
    // "." and ".." are resolved. A path with no drive, or with a drive but no slash after it, is
    // taken from the root of C:. A: maps to its own folder under drives, and Z: maps to the host's
    // root directory.
    struct Case { const char* windows; std::filesystem::path host; } cases[] = {
        {"C:\\data\\SUB\\new.txt", c / "Data/Sub/new.txt"},
        {"c:/Data/./x/../Sub", c / "Data/Sub"},
        {"\\DATA", c / "Data"},
        {"C:DATA\\sub", c / "Data/Sub"},
        {"A:\\f.cab", root.path() / "drives/a/f.cab"},
        {"Z:\\tmp", "/tmp"},
    };
    for (auto& k : cases) {
        auto host = platform::to_host_path(k.windows);
        ASSERT_TRUE(host.ok()) << k.windows;
        EXPECT_EQ(*host, k.host) << k.windows;
    }
    // A drive with no folder under drives is not found, and a name starting with two backslashes
    // is rejected as a bad path name.
    EXPECT_EQ(platform::to_host_path("Q:\\x").error().code, platform::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::to_host_path("\\\\SERVER\\share").error().code, platform::ERROR_BAD_PATHNAME);
    // The reverse mapping turns a path under drives/c back into C: with the on-disk spelling, and
    // any other host path into the Z: drive.
    EXPECT_EQ(platform::to_windows_path(c / "Data/Sub"), "C:\\Data\\Sub");
    EXPECT_EQ(platform::to_windows_path("/usr/lib"), "Z:\\usr\\lib");
}

}  // namespace

namespace {

using twtest::ScopedEnv;

TEST(MachineRootTest, DefaultRootFollowsAnAbsoluteXdgDataHomeAndIgnoresARelativeOne) {
    // TWPRINTER_ROOT is unset and HOME fixed, so the default root depends only on XDG_DATA_HOME.
    ScopedEnv no_root("TWPRINTER_ROOT", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/here");
        // An absolute value gets twprinter appended directly.
        EXPECT_EQ(platform::machine_root_path(), std::filesystem::path("/data/here/twprinter"));
    }
    // Relative, dot-relative and empty values are all ignored, falling back to HOME/.local/share.
    for (const char* relative : {"relative/data", "./data", ""}) {
        ScopedEnv xdg("XDG_DATA_HOME", relative);
        EXPECT_EQ(platform::machine_root_path(), std::filesystem::path("/home/someone/.local/share/twprinter"))
            << "XDG_DATA_HOME=" << relative;
    }
}


// The runtime folder of a root under each XDG_RUNTIME_DIR a session may have,
// and a folder another user planted where it would go.
TEST(MachineRootTest, RuntimeFolderFollowsXdgRuntimeDirAndRefusesFoldersNotPrivateToTheUser) {
    namespace fs = std::filesystem;
    twtest::TempRuntimeDir xdg;
    // The folder must be 0700 whatever the umask lets through.
    struct OpenUmask {
        // umask(0) lets every mode bit through, so a 0700 result shows the mode is set on purpose;
        // the destructor restores the old mask even when an assertion returns early.
        mode_t old = ::umask(0);
        ~OpenUmask() { ::umask(old); }
    } open_umask;
    char uid[16];
    // In /dev/shm the folder name ends in "-" and the real uid, e.g. "-1000"; under
    // XDG_RUNTIME_DIR it has no suffix.
    std::snprintf(uid, sizeof uid, "-%u", ::getuid());

    // What is placed, before the call, at the exact path the folder would take: nothing, a folder
    // with another owner, an open 0777 folder, or a symlink.
    enum class Plant { Nothing, OtherOwner, Mode0777, Link };
    struct Case {
        const char* what;
        std::optional<std::string> xdg;  // nullopt: unset
        Plant plant;
        fs::path parent;                 // where the folder must be (when not refused)
    };
    const std::string here = xdg.path().string();
    // The relative and empty cases fall back to /dev/shm just like the unset one.
    const Case cases[] = {
        {"unset", std::nullopt, Plant::Nothing, "/dev/shm"},
        {"absolute", here, Plant::Nothing, here},
        {"relative", "run/user/1000", Plant::Nothing, "/dev/shm"},
        {"empty", "", Plant::Nothing, "/dev/shm"},
        {"absolute, another user's folder there", here, Plant::OtherOwner, {}},
        {"absolute, a folder everyone may write", here, Plant::Mode0777, {}},
        {"absolute, a link there", here, Plant::Link, {}},
        {"unset, a folder everyone may write in /dev/shm", std::nullopt, Plant::Mode0777, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        twtest::TempMachineRoot root;
        ScopedEnv env("XDG_RUNTIME_DIR", c.xdg ? c.xdg->c_str() : nullptr);
        // Computed before anything is planted, so each plant lands exactly where the folder would
        // go.
        const fs::path expected = platform::machine_runtime_folder_path(root.path());
        std::error_code ec;
        switch (c.plant) {
            case Plant::Nothing:
                break;
            case Plant::OtherOwner:
                ASSERT_TRUE(fs::create_directory(expected));
                ::chmod(expected.c_str(), 0700);
                // When not running as the superuser, or if chown fails, the folder is removed and
                // the case is skipped, so nothing carries into the next case.
                if (::geteuid() != 0 || ::chown(expected.c_str(), 65534, 65534) != 0) {
                    fs::remove(expected);
                    continue;  // only the superuser can give a folder away
                }
                break;
            case Plant::Mode0777:
                ASSERT_TRUE(fs::create_directory(expected));
                ::chmod(expected.c_str(), 0777);
                break;
            case Plant::Link:
                fs::create_directory_symlink(xdg.path(), expected);
                break;
        }

        auto folder = platform::machine_runtime_folder();
        if (c.plant != Plant::Nothing) {
            // Any plant must be refused with ERROR_ACCESS_DENIED, with the error text naming the
            // planted path, and no objects link may be made in the root.
            ASSERT_FALSE(folder) << *folder;
            EXPECT_EQ(folder.error().code, platform::ERROR_ACCESS_DENIED);
            EXPECT_NE(folder.error().text.find(expected.string()), std::string::npos) << folder.error().text;
            EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "objects"))) << "the root does not point there";
            // The plant is removed with errors ignored through ec, so it cannot affect the next
            // case.
            fs::remove(expected, ec);
            continue;
        }
        ASSERT_TRUE(folder) << folder.error().describe();
        EXPECT_EQ(*folder, expected);
        EXPECT_EQ(folder->parent_path(), c.parent);
        const std::string name = folder->filename().string();
        // The expected name is "twprinter-" plus 16 characters plus the suffix: 26 characters
        // under XDG_RUNTIME_DIR, and 27 plus the uid's digits in /dev/shm.
        const std::string suffix = c.parent == "/dev/shm" ? uid : "";
        EXPECT_EQ(name.size(), std::string("twprinter-").size() + 16 + suffix.size()) << name;
        EXPECT_EQ(name.rfind("twprinter-", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(suffix)) << name;
        struct stat st {};
        // lstat rather than stat, so a symlink in the folder's place shows as a link and fails
        // S_ISDIR.
        ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // Compared over all mode bits, including setuid, setgid and sticky.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        // The root's objects entry must be a symlink to the runtime folder itself.
        EXPECT_EQ(fs::read_symlink(root.path() / "objects", ec), *folder) << "the root links to its runtime folder";

        // Named objects live there; another root has a folder of its own.
        platform::UniqueHandle event(platform::create_event("RuntimeFolderProbe", platform::EventReset::Manual, false));
        // A named event shows up as a file of the same name in the runtime folder.
        ASSERT_TRUE(event);
        EXPECT_TRUE(fs::exists(*folder / "RuntimeFolderProbe"));
        {
            // A second root, made while the first still exists, gets a folder of its own under the
            // same parent.
            twtest::TempMachineRoot other;
            auto theirs = platform::machine_runtime_folder();
            ASSERT_TRUE(theirs) << theirs.error().describe();
            EXPECT_NE(*theirs, *folder);
            EXPECT_EQ(theirs->parent_path(), c.parent);
        }
    }
}

}  // namespace
