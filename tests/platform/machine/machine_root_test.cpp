#include "platform/machine/machine_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/machine/paths.h"
#include "platform/machine/version.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

twtest::ChildRole print_version("print-version", [](const std::vector<std::string>&) {
    auto facts = platform::machine_facts();
    if (!facts) return 1;
    std::printf("%u.%u %s\n", facts->version.major, facts->version.minor, facts->computer_name.c_str());
    return 0;
});

TEST(MachineRootTest, NewRootHasDefaultsAndFolders) {
    twtest::TempMachineRoot root;
    auto facts = platform::machine_facts();
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts->version.platform_id, 2u);
    EXPECT_EQ(facts->version.major, 5u);
    EXPECT_FALSE(facts->computer_name.empty());
    EXPECT_EQ(facts->addresses, std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(platform::get_acp(), 1252u);
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "drives/c/WINNT/SYSTEM32"));
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "drives/c/TEMP"));
    auto sys = platform::system_directory_host_path();
    ASSERT_TRUE(sys.ok());
    EXPECT_EQ(*sys, root.path() / "drives/c/WINNT/SYSTEM32");
}

TEST(MachineRootTest, ChangedFactsReachOtherProcessesOfTheComputer) {
    twtest::TempMachineRoot root;
    ASSERT_TRUE(platform::set_machine_fact("MajorVersion", "4").ok());
    ASSERT_TRUE(platform::set_machine_fact("ProductSuite", "Terminal Server, Enterprise").ok());
    ASSERT_TRUE(platform::set_machine_fact("ComputerName", "PRINTSRV").ok());
    ASSERT_TRUE(platform::set_machine_fact("AnsiCodePage", "932").ok());
    auto facts = platform::machine_facts();
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(facts->version.major, 4u);
    EXPECT_EQ(platform::get_acp(), 932u);
    EXPECT_EQ(facts->version.product_suite, (std::vector<std::string>{"Terminal Server", "Enterprise"}));
    auto child = twtest::spawn_child("print-version");
    EXPECT_EQ(child.read_line(), "4.0 PRINTSRV");
    EXPECT_EQ(child.wait(), 0);
}

TEST(PathsTest, WindowsPathsMapToDriveFoldersWhateverTheirCase) {
    twtest::TempMachineRoot root;
    auto c = root.path() / "drives/c";
    std::filesystem::create_directories(c / "Data/Sub");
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
    EXPECT_EQ(platform::to_host_path("Q:\\x").error().code, platform::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::to_host_path("\\\\SERVER\\share").error().code, platform::ERROR_BAD_PATHNAME);
    EXPECT_EQ(platform::to_windows_path(c / "Data/Sub"), "C:\\Data\\Sub");
    EXPECT_EQ(platform::to_windows_path("/usr/lib"), "Z:\\usr\\lib");
}

}  // namespace

namespace {

// Sets an environment variable for one scope and puts back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(MachineRootTest, DefaultRootFollowsAnAbsoluteXdgDataHomeAndIgnoresARelativeOne) {
    ScopedEnv no_root("TWPRINTER_ROOT", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/here");
        EXPECT_EQ(platform::machine_root_path(), std::filesystem::path("/data/here/twprinter"));
    }
    for (const char* relative : {"relative/data", "./data", ""}) {
        ScopedEnv xdg("XDG_DATA_HOME", relative);
        EXPECT_EQ(platform::machine_root_path(), std::filesystem::path("/home/someone/.local/share/twprinter"))
            << "XDG_DATA_HOME=" << relative;
    }
}

}  // namespace
