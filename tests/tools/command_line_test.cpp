// Every tool reads its command line alike: the built programs, run as a
// person runs them, over one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"
#include "tools/tool_version.h"

namespace {

using ToolRun = twtest::SeparateRun;

// Standard output and error apart, into files, so neither can block the tool.
ToolRun run(const std::filesystem::path& folder, const char* program, const std::vector<std::string>& args) {
    return twtest::run_program_apart(folder, program, args);
}

std::string join(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    return line;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "--name=value" becomes "--name", "value".
std::vector<std::string> spaced(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const auto& a : args) {
        const auto eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
        }
    }
    return out;
}

struct Tool {
    const char* name;
    const char* path;
    // A command with an option in the --name=value form, and what it then
    // prints (on either output) with that exit code: the same as with
    // --name value. Empty for a tool whose options take no value.
    std::vector<std::string> with_value;
    int with_value_code;
    const char* with_value_says;
    // A command whose last option lacks its value; empty as above.
    std::vector<std::string> missing_value;
    // A command given one word too many.
    std::vector<std::string> extra_word;
    // A command whose last word starts with '-' and follows "--"; without the
    // "--" that word is an unknown option.
    std::vector<std::string> before_dashes, after_dashes;
};

const Tool kTools[] = {
    {"twspool", TWSPOOL_PATH, {"add-sim", "Eq", "--no-start", "--port=SIM9:"}, 0, "SIM9:",
     {"add-sim", "Eq", "--port"}, {"list", "extra"}, {"show"}, {"-Nobody"}},
    {"twmachine", TWMACHINE_PATH, {}, 0, nullptr, {}, {"show", "extra"}, {"set", "ComputerName"}, {"-HOST"}},
    {"twreg", TWREG_PATH, {"query", "HKCU\\Software\\Eq", "--v=Name"}, 0, "Name    REG_SZ    Data",
     {"query", "HKCU\\Software\\Eq", "/v"}, {"query", "HKCU", "extra"}, {"import"}, {"-nofile.reg"}},
    {"twsc", TWSC_PATH, {"stop", "Nobody", "--timeout=soon"}, 2, "bad --timeout soon", {"eventlog", "--source"},
     {"list", "extra"}, {"query"}, {"-Nobody"}},
    {"twnet", TWNET_PATH, {"send", "Nobody", "--via=bogus"}, 2, "--via is any, udp or mailslot",
     {"send", "Nobody", "--bytes"}, {"echo", "extra"}, {"--timeout=1", "query"}, {"-Nobody"}},
    {"twclient", TWCLIENT_PATH, {"--timeout=soon", "status", "Nobody"}, 2, "not a timeout in ms: soon",
     {"status", "Nobody", "--timeout"}, {"status", "Nobody", "1", "extra"}, {"status"}, {"-Nobody"}},
    {"twui", TWUI_PATH, {"--timeout=100", "list"}, 0, "HANDLE", {"list", "--timeout"}, {"list", "extra"}, {"text"},
     {"-No Such Window"}},
    {"twprinter-sim", TWPRINTER_SIM_PATH, {"start", "Eq", "--model=nosuch"}, 2, "unknown model 'nosuch'",
     {"start", "Eq", "--model"}, {"list", "extra"}, {"show"}, {"-nobody"}},
};

// A usage error: exit code 2 and one line on standard error that names the
// tool and the problem.
void expect_usage_error(const Tool& tool, const ToolRun& r, const std::string& problem) {
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_EQ(r.err.rfind(std::string(tool.name) + ": ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, problem)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
}

class ToolCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TWPRINTER_HEADLESS", "1", 1);
        auto key = platform::RegKey::create(platform::RootKey::CurrentUser, "Software\\Eq");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->key.set_string("Name", "Data"));
    }
    ToolRun run_tool(const Tool& tool, const std::vector<std::string>& args) {
        return run(root_.path(), tool.path, args);
    }
    twtest::TempMachineRoot root_;
};

TEST_F(ToolCommandLineTest, HelpAndVersionGoToStandardOutput) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        for (const char* help : {"--help", "-h"}) {
            ToolRun r = run_tool(tool, {help});
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(contains(r.out, "sage:")) << help << ": " << r.out;
            EXPECT_EQ(r.err, "");
        }
        ToolRun r = run_tool(tool, {"--version"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, std::string(tool.name) + " " + twtools::kVersion + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ToolCommandLineTest, EveryUsageErrorIsOneLineAndExitCodeTwo) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        expect_usage_error(tool, run_tool(tool, {"--bogus"}), "unknown option --bogus");
        expect_usage_error(tool, run_tool(tool, {"frobnicate", "Nobody", "1", "2", "3"}), "");
        expect_usage_error(tool, run_tool(tool, tool.extra_word), "");
        if (!tool.missing_value.empty())
            expect_usage_error(tool, run_tool(tool, tool.missing_value), tool.missing_value.back() + " needs a value");
    }
}

// Run with no words at all, a tool also shows how it is used.
TEST_F(ToolCommandLineTest, ABareRunAddsTheSynopsis) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        ToolRun r = run_tool(tool, {});
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind(std::string(tool.name) + ": missing command", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, "sage:")) << r.err;
    }
}

TEST_F(ToolCommandLineTest, AValueJoinedByEqualsReadsAsOneThatFollows) {
    for (const Tool& tool : kTools) {
        if (tool.with_value.empty()) continue;
        for (const auto& args : {tool.with_value, spaced(tool.with_value)}) {
            SCOPED_TRACE(std::string(tool.name) + " " + join(args));
            ToolRun r = run_tool(tool, args);
            EXPECT_EQ(r.code, tool.with_value_code) << r.out << r.err;
            EXPECT_TRUE(contains(r.out + r.err, tool.with_value_says)) << r.out << r.err;
        }
    }
}

TEST_F(ToolCommandLineTest, TwoDashesEndTheOptions) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        std::vector<std::string> without = tool.before_dashes, with = tool.before_dashes;
        without.insert(without.end(), tool.after_dashes.begin(), tool.after_dashes.end());
        with.push_back("--");
        with.insert(with.end(), tool.after_dashes.begin(), tool.after_dashes.end());
        expect_usage_error(tool, run_tool(tool, without), "unknown option");
        ToolRun r = run_tool(tool, with);
        EXPECT_NE(r.code, 2) << join(with) << "\n" << r.out << r.err;
        EXPECT_FALSE(contains(r.err, "option")) << r.err;
    }
}

// A name that does not name an option stays a word for the registry editor:
// a file name may start with a slash.
TEST_F(ToolCommandLineTest, RegistryEditorTakesSlashesAndAnyLetterCase) {
    const Tool& twreg = kTools[2];
    ToolRun r = run_tool(twreg, {"QUERY", "HKCU\\Software\\Eq", "/V", "name"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Name    REG_SZ    Data")) << r.out;
    ToolRun file = run_tool(twreg, {"import", "/no/such/file.reg"});
    EXPECT_EQ(file.code, 1) << file.err;
    EXPECT_TRUE(contains(file.err, "/no/such/file.reg")) << file.err;
    // A value is taken as written, even one that names a switch.
    ToolRun add = run_tool(twreg, {"add", "HKCU\\Software\\Eq", "/v", "Switch", "/d", "/v"});
    ASSERT_EQ(add.code, 0) << add.err;
    ToolRun value = run_tool(twreg, {"query", "HKCU\\Software\\Eq", "-v", "Switch"});
    EXPECT_TRUE(contains(value.out, "Switch    REG_SZ    /v\n")) << value.out;
    ToolRun help = run_tool(twreg, {"/?"});
    EXPECT_EQ(help.code, 0);
    EXPECT_TRUE(contains(help.out, "REG_MULTI_SZ")) << help.out;
}

// A negative number is a word, where a command takes one or refuses it.
TEST_F(ToolCommandLineTest, ADashAndADigitIsANumberNotAnOption) {
    const Tool& twmachine = kTools[1];
    expect_usage_error(twmachine, run_tool(twmachine, {"set", "TickBias", "-4"}), "TickBias is a number");
    const Tool& twreg = kTools[2];
    ToolRun add = run_tool(twreg, {"add", "HKCU\\Software\\Eq", "/v", "Minus", "/d", "-1"});
    ASSERT_EQ(add.code, 0) << add.err;
    ToolRun value = run_tool(twreg, {"query", "HKCU\\Software\\Eq", "/v", "Minus"});
    EXPECT_TRUE(contains(value.out, "Minus    REG_SZ    -1\n")) << value.out;
}

// A flag given a value is a mistake, not a value quietly dropped.
TEST_F(ToolCommandLineTest, AFlagTakesNoValue) {
    const Tool& twspool = kTools[0];
    expect_usage_error(twspool, run_tool(twspool, {"list", "--json=yes"}), "--json takes no value");
}

}  // namespace
