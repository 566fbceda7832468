// twmachine as a person runs it: facts set, refused before anything is
// written when the key or the value is wrong, and shown as text or JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/machine/machine_root.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

using ToolRun = twtest::ProgramRun;

// Runs the built twmachine with these arguments and returns its exit code and output.
ToolRun twmachine(const std::vector<std::string>& args) { return twtest::run_program(TWMACHINE_PATH, args); }

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(TwmachineTest, UnknownFactsAndMalformedValuesAreRefusedUnwritten) {
    twtest::TempMachineRoot root;
    // show leaves a non-empty machine.ini. Its bytes are kept to prove that the refused sets below
    // write nothing.
    ASSERT_EQ(twmachine({"show"}).code, 0);
    const auto facts_file = root.path() / "machine.ini";
    const std::string before = read_file(facts_file);
    ASSERT_FALSE(before.empty());
    // Each bad key or value must exit with 2 and a message naming the rule it broke. The cases
    // cover out-of-range numbers, address lists with a short or empty part, an empty name, a path
    // with no drive, and a drive name that is not a letter.
    struct Case {
        const char* key;
        const char* value;
        const char* message;
    } const cases[] = {
        {"Bogus", "1", "no fact is called Bogus"},
        {"MajorVersion", "abc", "MajorVersion is a number"},
        {"MajorVersion", "-4", "MajorVersion is a number"},
        {"PlatformId", "3", "PlatformId is a number from 1 to 2"},
        {"PortOffset", "70000", "PortOffset is a number from 0 to 65535"},
        {"ScreenWidth", "0", "ScreenWidth is a number from 1 to 16384"},
        {"Addresses", "127.0.0", "Addresses is IPv4 addresses"},
        {"BroadcastTargets", "127.0.0.2,,", "BroadcastTargets is IPv4 addresses"},
        {"ComputerName", "", "ComputerName is 1 to 15 characters"},
        {"SystemDirectory", "WINNT", "SystemDirectory is a Windows path"},
        {"1:", "/tmp", "a drive is a letter and a colon"},
    };
    for (const auto& c : cases) {
        ToolRun r = twmachine({"set", c.key, c.value});
        EXPECT_EQ(r.code, 2) << c.key << "=" << c.value << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    // The file is compared byte for byte, so any write by a refused set fails here.
    EXPECT_EQ(read_file(facts_file), before);

    // Key names match without regard to case, and an address list may have a space after each
    // comma; machine_facts then reads the stored values back.
    for (auto [key, value] : {std::pair{"majorversion", "4"}, {"Addresses", "127.0.0.2, 127.0.0.3"},
                              {"SystemDirectory", "C:\\WINDOWS\\SYSTEM"}}) {
        ToolRun r = twmachine({"set", key, value});
        EXPECT_EQ(r.code, 0) << key << "\n" << r.output;
    }
    auto facts = platform::machine_facts();
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->version.major, 4u);
    EXPECT_EQ(facts->addresses, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
}

TEST(TwmachineTest, ShowAsJsonAndVersion) {
    twtest::TempMachineRoot root;
    // The name set here must appear under facts in the JSON, beside the machine-root path of this
    // test's temporary root.
    ASSERT_EQ(twmachine({"set", "ComputerName", "ATTIC"}).code, 0);
    ToolRun shown = twmachine({"show", "--json"});
    ASSERT_EQ(shown.code, 0) << shown.output;
    auto j = nlohmann::json::parse(shown.output);
    EXPECT_EQ(j["facts"]["ComputerName"], "ATTIC");
    EXPECT_EQ(j["machine-root"], root.path().string());

    ToolRun version = twmachine({"--version"});
    EXPECT_EQ(version.code, 0);
    // The version text must start with the program name and a space.
    EXPECT_EQ(version.output.rfind("twmachine ", 0), 0u) << version.output;
}

}  // namespace
