// Runs the built twreg program as a person would, in a test machine root.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

using ToolRun = twtest::SeparateRun;

// Reads in binary mode so that CRLF line ends survive for the exact comparisons with exported
// text.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Output goes to files rather than pipes, so a chatty run cannot block.
ToolRun twreg(const std::vector<std::string>& args) {
    // Passes machine_root_path() so that the child program works on the same registry files the
    // test then checks through RegKey.
    return twtest::run_program_apart(machine_root_path(), TWREG_PATH, args);
}

// The exit codes are 0 for success, 1 when the registry operation fails (missing key, value or
// file, or deleting a root), and 2 for a misused command line, which includes bad numbers and hex.
TEST(TwregTest, ExitCodesTellSuccessFailureAndMisuse) {
    twtest::TempMachineRoot root;
    // Creating There first makes the "/v nope" case fail on the value rather than on the key.
    ASSERT_TRUE(RegKey::create(RootKey::LocalMachine, "Software\\There").ok());
    // 4294967296 is one more than the largest 32-bit value. "abc" has an odd number of hex digits.
    struct Case { std::vector<std::string> args; int code; const char* says; } cases[] = {
        {{}, 2, "Usage:"},
        {{"--help"}, 0, "Usage:"},
        {{"-h"}, 0, "REG_MULTI_SZ"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"query"}, 2, "query takes one KEY"},
        {{"query", "HKEY_USERS\\x"}, 2, "unknown root key"},
        {{"query", "HKLM\\Software", "/v"}, 2, "/v needs a value"},
        {{"query", "HKLM\\Software", "-zz"}, 2, "unknown option -zz"},
        {{"add", "HKLM\\Software\\N", "/v", "n", "/t", "REG_DWORD", "/d", "12x"}, 2, "must be a number"},
        {{"add", "HKLM\\Software\\N", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, 2, "does not fit"},
        {{"add", "HKLM\\Software\\N", "/v", "n", "/t", "REG_BINARY", "/d", "abc"}, 2, "even number"},
        {{"add", "HKLM\\Software\\N", "/v", "n", "/t", "REG_QWORD"}, 2, "unknown type REG_QWORD"},
        {{"add", "HKLM\\Software\\N", "/v", "a", "/ve"}, 2, "only one of"},
        {{"query", "HKLM\\Software\\X"}, 1, "twreg: key HKEY_LOCAL_MACHINE\\Software\\X not found"},
        {{"query", "HKLM\\Software\\There", "/v", "nope"}, 1, "value nope not found"},
        {{"delete", "HKLM\\Software\\X"}, 1, "not found"},
        {{"delete", "HKLM"}, 1, "root key cannot be deleted"},
        {{"import", "/nonexistent/file.reg"}, 1, "/nonexistent/file.reg"},
        {{"export", "HKCU\\Nothing"}, 1, "HKEY_CURRENT_USER\\Nothing not found"},
        {{"add", "HKLM\\Software\\There", "/v", "ok", "/d", "fine"}, 0, "completed successfully"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        ToolRun r = twreg(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        // Messages are looked for on stdout after success and on stderr otherwise.
        const std::string& where = c.code == 0 ? r.out : r.err;
        EXPECT_NE(where.find(c.says), std::string::npos) << where;
    }
    // Refused commands changed nothing.
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\N").error().code, ERROR_FILE_NOT_FOUND);
}

// The adds use /ve for the default value, dash options with a lower-case type name, a 0x hex
// number, the \\0 separator of REG_MULTI_SZ, a custom separator through /s, and /f.
TEST(TwregTest, AddedValuesQueryLikeRegExe) {
    twtest::TempMachineRoot root;
    const std::string key = "HKLM\\Software\\Maker\\Model";
    const std::vector<std::vector<std::string>> adds = {
        {"add", key, "/ve", "/d", "Model 8"},
        {"add", key, "/v", "Port", "/d", "C:\\PORT \"1\""},
        {"add", key, "-v", "Retries", "-t", "reg_dword", "-d", "0x1F"},
        {"add", key, "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "%TEMP%\\x"},
        {"add", key, "/v", "Inks", "/t", "REG_MULTI_SZ", "/d", "Cyan\\0Black"},
        {"add", key, "/v", "Trays", "/t", "REG_MULTI_SZ", "/d", "A;B", "/s", ";"},
        {"add", key, "/v", "Raw", "/t", "REG_BINARY", "/d", "00ff10", "/f"},
        {"add", key + "\\Sub"},
    };
    for (const auto& a : adds) ASSERT_EQ(twreg(a).code, 0) << a[2];

    // Queried in other cases, the key is printed as stored. Values come in the order they were
    // added. DWORDs are printed in lower-case hex, binary data in upper-case hex, and
    // multi-strings are rejoined with \\0 whatever separator was used. Subkeys follow after a
    // blank line.
    ToolRun all = twreg({"query", "hklm\\SOFTWARE\\maker\\model"});
    EXPECT_EQ(all.code, 0);
    EXPECT_EQ(all.out,
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Maker\\Model\n"
              "    (Default)    REG_SZ    Model 8\n"
              "    Port    REG_SZ    C:\\PORT \"1\"\n"
              "    Retries    REG_DWORD    0x1f\n"
              "    Path    REG_EXPAND_SZ    %TEMP%\\x\n"
              "    Inks    REG_MULTI_SZ    Cyan\\0Black\n"
              "    Trays    REG_MULTI_SZ    A\\0B\n"
              "    Raw    REG_BINARY    00FF10\n"
              "\n"
              "HKEY_LOCAL_MACHINE\\Software\\Maker\\Model\\Sub\n");

    // The value name is matched ignoring case.
    ToolRun one = twreg({"query", key, "/v", "RETRIES"});
    EXPECT_EQ(one.out, "\nHKEY_LOCAL_MACHINE\\Software\\Maker\\Model\n    Retries    REG_DWORD    0x1f\n\n");

    ToolRun tree = twreg({"query", "HKLM\\Software\\Maker", "/s"});
    EXPECT_EQ(tree.code, 0);
    EXPECT_NE(tree.out.find("\nHKEY_LOCAL_MACHINE\\Software\\Maker\\Model\\Sub\n"), std::string::npos);
    EXPECT_NE(tree.out.find("End of search: 3 match(es) found."), std::string::npos);

    // /v removes one value and /ve removes the default value. A query for a removed value then
    // exits with 1.
    EXPECT_EQ(twreg({"delete", key, "/v", "Port"}).code, 0);
    EXPECT_EQ(twreg({"delete", key, "/ve"}).code, 0);
    EXPECT_EQ(twreg({"query", key, "/v", "port"}).code, 1);
    // /va empties the key of values but leaves the key itself.
    EXPECT_EQ(twreg({"delete", key, "/va"}).code, 0);
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\Maker\\Model").value().query_info().value().values, 0u);
    // Deleting Maker removes it together with the Model and Sub keys below it.
    EXPECT_EQ(twreg({"delete", "HKLM\\Software\\Maker"}).code, 0);
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\Maker").error().code, ERROR_FILE_NOT_FOUND);
}

TEST(TwregTest, ExportOfAFreshRootAndImportThroughFiles) {
    twtest::TempMachineRoot root;
    ToolRun fresh = twreg({"export", "HKEY_LOCAL_MACHINE"});
    EXPECT_EQ(fresh.code, 0) << fresh.err;
    // Export writes CRLF line ends and starts with the REGEDIT4 header.
    EXPECT_EQ(fresh.out.rfind("REGEDIT4\r\n", 0), 0u);
    // A fresh root already holds this key and value, written in regedit's hex(7) form.
    EXPECT_NE(fresh.out.find("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\ProductOptions]\r\n"
                             "\"ProductSuite\"=hex(7):00\r\n"),
              std::string::npos)
        << fresh.out;

    auto in = root.path() / "in.reg";
    // Import accepts LF-only line ends.
    std::ofstream(in, std::ios::binary) << "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\T]\n\"v\"=\"1\"\n";
    EXPECT_EQ(twreg({"import", in.string()}).code, 0);
    auto out = root.path() / "out.reg";
    EXPECT_EQ(twreg({"export", "HKCU\\Software\\T", out.string(), "/y"}).code, 0);
    // The file gets the header, a blank line, the key, its value and a closing blank line, all
    // ending in CRLF.
    EXPECT_EQ(read_file(out), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"v\"=\"1\"\r\n\r\n");

    std::ofstream(in, std::ios::binary) << "REGEDIT4\n\"v\"=\"1\"\n";
    ToolRun bad = twreg({"import", in.string()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find(in.string() + " line 2: value line outside a key"), std::string::npos) << bad.err;
}

TEST(TwregTest, ABrokenHiveIsReportedWithItsLine) {
    twtest::TempMachineRoot root;
    auto file = root.path() / "registry" / "HKEY_LOCAL_MACHINE.reg";
    const std::string broken = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=\"b\"\n\"c\"=dword:\n";
    std::ofstream(file, std::ios::binary) << broken;
    // A read-only export and a write both fail on the unreadable hive with the same message.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "HKLM"},
                                                 {"add", "HKLM\\Software\\X", "/v", "n", "/d", "1"}}) {
        ToolRun r = twreg(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "twreg: " + file.string() + " line 4: bad number \"\" after dword:\n");
    }
    // The failed add left the file byte for byte as it was.
    EXPECT_EQ(read_file(file), broken);
}

TEST(TwregTest, KeysDeeperThanWindowsAllowsAreRefusedWithoutGrowingTheHive) {
    twtest::TempMachineRoot root;
    auto file = root.path() / "registry" / "HKEY_CURRENT_USER.reg";
    ASSERT_EQ(twreg({"add", "HKCU\\Software\\Shallow"}).code, 0);
    std::string deep = "HKCU\\Software";
    // 10000 levels below Software exceed the 512-level limit.
    for (int i = 0; i < 10000; ++i) deep += "\\k";
    ToolRun refused = twreg({"add", deep, "/v", "n", "/d", "1"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "twreg: key path deeper than 512 levels\n");
    // The small file size shows that no part of the deep key was written before the refusal.
    EXPECT_LT(std::filesystem::file_size(file), 4096u);

    // A hive holding such a key is reported, not read, and not written over.
    std::string hive = "REGEDIT4\r\n\r\n[" + std::string("HKEY_CURRENT_USER");
    for (int i = 0; i < 50000; ++i) hive += "\\k";
    hive += "]\r\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << hive;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"export", "HKCU"},
                                                 {"add", "HKCU\\Software\\X", "/v", "n", "/d", "1"}}) {
        ToolRun r = twreg(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "twreg: " + file.string() + " line 3: key path deeper than 512 levels\n");
    }
    // Neither command rewrote the hive it could not read.
    EXPECT_EQ(read_file(file), hive);
}

}  // namespace
