/*
 * Tests the public registry API end to end against hive files under a temporary machine root, with
 * one .reg file and one .lock file per root key. Child roles run in separate processes, so tests
 * can check that one process reads what another wrote. They also check that concurrent writers,
 * whether processes or threads, lose nothing. A write hook from registry_detail stages failed and
 * torn writes. Tests also damage the hive or its lock record by hand, then check that each reader
 * either answers right or reports the file and line, and that the next write leaves a hive that
 * decodes whole.
 */
#include "platform/system/registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/machine/machine_root.h"
#include "platform/system/internal/registry_hive.h"
#include "platform/system/internal/registry_store.h"
#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

using namespace platform;

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Formats bytes as lower-case two-digit hex with no separators, so {0, 1, 0xfe} gives "0001fe".
// buf holds two digits plus snprintf's terminating zero.
std::string hex(const std::vector<std::uint8_t>& data) {
    std::string out;
    char buf[4];
    for (auto b : data) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

// The hive of a root is "<machine root>/registry/<root name>.reg"; the lock file sits beside it
// with ".lock".
std::filesystem::path hive_file(RootKey root) {
    return machine_root_path() / "registry" / (std::string(root_name(root)) + ".reg");
}

// Reads in binary mode so CR bytes survive and the tests see the exact line endings.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the directory first, so a hive can be written before any registry call has made it; the
// file is truncated and holds exactly text.
void write_file(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Records any failure through the error's description and returns only the handle, dropping the
// disposition.
RegKey create(RootKey root, std::string_view path) {
    auto made = RegKey::create(root, path);
    EXPECT_TRUE(made.ok()) << made.error().describe();
    return std::move(made).value().key;
}

// Prints "name|type|hex" for each value of a key, as another process sees it.
twtest::ChildRole print_values("print-values", [](const std::vector<std::string>& args) {
    // The key path comes from the test and may differ in case from the one written.
    auto key = RegKey::open(RootKey::LocalMachine, args.at(0));
    if (!key) return 1;
    // Enumerates by index until ERROR_NO_MORE_ITEMS, the normal end, which exits 0. Any other
    // error exits 2, so the test sees a wrong status rather than a short list.
    for (std::uint32_t i = 0;; ++i) {
        auto v = key->enum_value(i);
        if (!v) return v.error().code == ERROR_NO_MORE_ITEMS ? 0 : 2;
        // One line per value, in enumeration order.
        std::printf("%s|%u|%s\n", v->name.c_str(), v->type, hex(v->data).c_str());
    }
});

// Waits for the test's signal file, then adds `count` values "<prefix><i>".
twtest::ChildRole add_values("add-values", [](const std::vector<std::string>& args) {
    // The key is created before "ready" is printed, so every child has it open before any child
    // writes.
    auto key = RegKey::create(RootKey::LocalMachine, args.at(0));
    if (!key) return 1;
    // The flush lets the parent read "ready" at once, though stdout is a pipe and would otherwise
    // stay buffered.
    std::printf("ready\n");
    std::fflush(stdout);
    // Polls each millisecond for the "go" file, which the test writes only after every child said
    // "ready", so all children's writes overlap.
    auto go = machine_root_path() / "go";
    while (!std::filesystem::exists(go)) ::usleep(1000);
    int count = std::atoi(args.at(2).c_str());
    for (int i = 0; i < count; ++i)
        if (!key->key.set_dword(args.at(1) + std::to_string(i), static_cast<std::uint32_t>(i))) return 2;
    std::printf("done\n");
    return 0;
});

TEST(RegistryTest, EveryValueTypeComesBackFromAnotherProcessByteForByte) {
    twtest::TempMachineRoot root;
    // Each value type is written here and read by a second process, then compared by type and
    // exact bytes.
    RegKey key = create(RootKey::LocalMachine, "Software\\Types");
    struct Case { const char* name; std::uint32_t type; std::vector<std::uint8_t> data; } cases[] = {
        {"", REG_SZ, bytes(std::string_view("default\0", 8))},
        {"sz", REG_SZ, bytes(std::string_view("C:\\Pr \"q\"\0", 11))},
        {"sz no zero", REG_SZ, bytes("raw")},
        {"sz lines", REG_SZ, bytes(std::string_view("a\nb\0", 4))},
        {"expand", REG_EXPAND_SZ, bytes(std::string_view("%TEMP%\\x\0", 9))},
        {"binary", REG_BINARY, {0, 1, 0xfe, 0xff}},
        {"empty binary", REG_BINARY, {}},
        {"dword", REG_DWORD, {0xef, 0xbe, 0xad, 0xde}},
        {"multi", REG_MULTI_SZ, bytes(std::string_view("a\0bc\0\0", 6))},
        {"qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) ASSERT_TRUE(key.set_value(c.name, c.type, c.data).ok()) << c.name;

    // The child's path "software\\TYPES" differs in case from the "Software\\Types" used to create
    // the key.
    auto child = twtest::spawn_child("print-values", {"software\\TYPES"});
    // Lines arrive in the order values were first written, the order of the cases array.
    for (const auto& c : cases)
        EXPECT_EQ(child.read_line(), std::string(c.name) + "|" + std::to_string(c.type) + "|" + hex(c.data));
    // Nothing follows the ten values.
    EXPECT_EQ(child.read_line(), "");
    EXPECT_EQ(child.wait(), 0);
}

TEST(RegistryTest, BufferQueriesFollowWindowsSizeRules) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::CurrentUser, "Software\\Buf");
    ASSERT_TRUE(key.set_string("sz", "abc").ok());
    ASSERT_TRUE(key.set_string("exp", "%X%", REG_EXPAND_SZ).ok());
    ASSERT_TRUE(key.set_dword("dw", 7).ok());
    ASSERT_TRUE(key.set_multi_string("multi", {"a", "b"}).ok());
    ASSERT_TRUE(key.set_value("bin", REG_BINARY, std::vector<std::uint8_t>{9, 8, 7}).ok());
    struct Case { const char* name; std::uint32_t type; std::vector<std::uint8_t> data; } cases[] = {
        {"sz", REG_SZ, bytes(std::string_view("abc\0", 4))},
        {"exp", REG_EXPAND_SZ, bytes(std::string_view("%X%\0", 4))},
        {"dw", REG_DWORD, {7, 0, 0, 0}},
        {"multi", REG_MULTI_SZ, bytes(std::string_view("a\0b\0\0", 5))},
        {"bin", REG_BINARY, {9, 8, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // need is the stored size including terminators: set_string("abc") stores 4 bytes, and
        // set_multi_string({"a", "b"}) stores 5. Every case has need >= 3, so need - 1 below does
        // not wrap.
        const auto need = static_cast<std::uint32_t>(c.data.size());
        // type starts at 99, so a query that fails to fill it is seen.
        std::uint32_t type = 99, size = 0;
        // Size only.
        EXPECT_EQ(key.query_value(c.name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, need);
        // One byte short: the needed size, the buffer untouched.
        std::vector<std::uint8_t> buf(need + 4, 0xcc);
        size = need - 1;
        EXPECT_EQ(key.query_value(c.name, &type, buf.data(), &size), ERROR_MORE_DATA);
        EXPECT_EQ(size, need);
        EXPECT_EQ(buf[0], 0xcc);
        // Exact and larger buffers.
        for (std::uint32_t given : {need, need + 4}) {
            std::fill(buf.begin(), buf.end(), 0xcc);
            size = given;
            // A null type pointer is allowed when only the data is wanted. size comes back as the
            // stored size, not the buffer size given.
            EXPECT_EQ(key.query_value(c.name, nullptr, buf.data(), &size), ERROR_SUCCESS);
            EXPECT_EQ(size, need);
            EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + need), c.data);
            // The byte right after the data stays 0xcc: nothing is written beyond the stored
            // bytes.
            EXPECT_EQ(buf[need], 0xcc);
        }
    }
    std::uint32_t size = 4;
    std::uint8_t small[4];
    // An absent value fails even with a valid buffer.
    EXPECT_EQ(key.query_value("missing", nullptr, small, &size), ERROR_FILE_NOT_FOUND);
    // A data pointer without a size pointer is refused as ERROR_INVALID_PARAMETER.
    EXPECT_EQ(key.query_value("sz", nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.query_value(nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);  // no default value yet
}

TEST(RegistryTest, ConvenientReadersGiveValuesAndRefuseOtherTypes) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::CurrentUser, "Software\\Conv");
    ASSERT_TRUE(key.set_string("", "default").ok());
    // The top bit is set, and the value must come back unchanged.
    ASSERT_TRUE(key.set_dword("n", 0x80000001u).ok());
    ASSERT_TRUE(key.set_multi_string("list", {"one", "two"}).ok());
    ASSERT_TRUE(key.set_multi_string("none", {}).ok());

    EXPECT_EQ(key.query_string("").value(), "default");
    // Value names match ignoring case, for "N" and for "LIST".
    EXPECT_EQ(key.query_dword("N").value(), 0x80000001u);
    EXPECT_EQ(key.query_multi_string("LIST").value(), (std::vector<std::string>{"one", "two"}));
    // An empty list is stored and reads back as an empty vector.
    EXPECT_TRUE(key.query_multi_string("none").value().empty());
    // Each typed reader refuses a value of another type with ERROR_UNSUPPORTED_TYPE rather than
    // converting it.
    EXPECT_EQ(key.query_string("n").error().code, ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.query_dword("list").error().code, ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.query_multi_string("").error().code, ERROR_UNSUPPORTED_TYPE);
    auto missing = key.query_dword("absent");
    // The failure is also kept for last_error and last_error_text, and the text names the value
    // and the key's full path.
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(last_error_text(), "value absent not found in key HKEY_CURRENT_USER\\Software\\Conv");
    // A line break in a value name is refused as ERROR_INVALID_PARAMETER.
    EXPECT_EQ(key.set_string("bad\nname", "x").error().code, ERROR_INVALID_PARAMETER);
}

TEST(RegistryTest, NamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
    twtest::TempMachineRoot root;
    auto first = RegKey::create(RootKey::LocalMachine, "Software\\MyMaker\\Model");
    ASSERT_TRUE(first.ok());
    // disposition tells whether create made the key or found it.
    EXPECT_EQ(first->disposition, RegDisposition::CreatedNew);
    auto again = RegKey::create(RootKey::LocalMachine, "SOFTWARE\\mymaker\\MODEL");
    ASSERT_TRUE(again.ok());
    // A second create in other case finds the same key, and the path keeps the first spelling.
    EXPECT_EQ(again->disposition, RegDisposition::OpenedExisting);
    EXPECT_EQ(again->key.path(), "HKEY_LOCAL_MACHINE\\Software\\MyMaker\\Model");

    ASSERT_TRUE(first->key.set_string("PortName", "LPT1:").ok());
    // Writing "PORTNAME" through the other handle overwrites "PortName": the key keeps one value,
    // with the first spelling and the new data.
    ASSERT_TRUE(again->key.set_string("PORTNAME", "USB001").ok());
    auto v = first->key.enum_value(0);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->name, "PortName");
    EXPECT_EQ(first->key.query_string("portname").value(), "USB001");
    EXPECT_EQ(first->key.enum_value(1).error().code, ERROR_NO_MORE_ITEMS);

    // A trailing backslash in the path is accepted.
    auto opened = RegKey::open(RootKey::LocalMachine, "software\\MYMAKER\\");
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened->path(), "HKEY_LOCAL_MACHINE\\Software\\MyMaker");
    // The later lower-case spelling never reaches the hive file.
    EXPECT_EQ(read_file(hive_file(RootKey::LocalMachine)).find("mymaker"), std::string::npos);
}

TEST(RegistryTest, SubkeysEnumerateSortedAndValuesInFirstWrittenOrder) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::CurrentUser, "Software\\Order");
    // Five subkeys created in unsorted order with mixed case.
    for (const char* name : {"beta", "Alpha", "gamma", "_under", "Delta"}) create(RootKey::CurrentUser, std::string("Software\\Order\\") + name);
    for (const char* name : {"zeta", "alpha", "Mid"}) ASSERT_TRUE(key.set_dword(name, 1).ok());
    ASSERT_TRUE(key.set_dword("ZETA", 2).ok());       // rewritten: keeps its place
    ASSERT_TRUE(key.delete_value("alpha").ok());
    ASSERT_TRUE(key.set_string("Alpha", "back").ok());  // deleted and written again: goes last

    // Collects names by calling the enumerator with 0, 1, 2, ... until it fails, which must be
    // with ERROR_NO_MORE_ITEMS. enum_key yields strings and enum_value yields records with a name;
    // if constexpr tells them apart.
    auto names = [&](auto enumerate) {
        std::vector<std::string> out;
        for (std::uint32_t i = 0;; ++i) {
            auto item = enumerate(i);
            if (!item) {
                EXPECT_EQ(item.error().code, ERROR_NO_MORE_ITEMS);
                return out;
            }
            if constexpr (std::is_same_v<std::decay_t<decltype(*item)>, std::string>)
                out.push_back(*item);
            else
                out.push_back(item->name);
        }
    };
    // Subkeys come back sorted ignoring case. "_under" first fits a comparison of lower-cased
    // letters, since '_' comes before 'a' in ASCII.
    EXPECT_EQ(names([&](std::uint32_t i) { return key.enum_key(i); }),
              (std::vector<std::string>{"_under", "Alpha", "beta", "Delta", "gamma"}));
    // "zeta" kept its place when rewritten as "ZETA"; "Alpha" went last after its delete and
    // rewrite.
    EXPECT_EQ(names([&](std::uint32_t i) { return key.enum_value(i); }),
              (std::vector<std::string>{"zeta", "Mid", "Alpha"}));

    // The maxima are the longest name in characters and the largest data in bytes over the key's
    // direct subkeys and values.
    auto info = key.query_info();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->subkeys, 5u);
    EXPECT_EQ(info->max_subkey_name, 6u);  // "_under"
    EXPECT_EQ(info->values, 3u);
    EXPECT_EQ(info->max_value_name, 5u);   // "Alpha"
    EXPECT_EQ(info->max_value_data, 5u);   // "back" and its zero
}

TEST(RegistryTest, DeleteKeyRefusesSubkeysAndDeleteTreeRemovesAll) {
    twtest::TempMachineRoot root;
    RegKey software = RegKey::open(RootKey::LocalMachine, "Software").value();
    RegKey leaf = create(RootKey::LocalMachine, "Software\\Tree\\Branch\\Leaf");
    ASSERT_TRUE(leaf.set_dword("x", 1).ok());

    // Tree still holds Branch, so delete_key refuses with ERROR_ACCESS_DENIED and removes nothing.
    auto refused = software.delete_key("Tree");
    EXPECT_EQ(refused.error().code, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(RegKey::open(RootKey::LocalMachine, "Software\\Tree\\Branch\\Leaf").ok());
    EXPECT_EQ(software.delete_key("Nothing").error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(software.delete_tree("Nothing").error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(leaf.delete_value("nothing").error().code, ERROR_FILE_NOT_FOUND);

    // A relative path of several levels names the key to delete; Leaf has no subkeys.
    EXPECT_TRUE(software.delete_key("Tree\\Branch\\Leaf").ok());  // no subkeys: allowed
    // The leaf handle outlives its key: reads and writes through it fail with ERROR_KEY_DELETED.
    EXPECT_EQ(leaf.query_dword("x").error().code, ERROR_KEY_DELETED);
    EXPECT_EQ(leaf.set_dword("x", 2).error().code, ERROR_KEY_DELETED);

    create(RootKey::LocalMachine, "Software\\Tree\\Branch\\Other");
    // delete_tree matches "TREE" ignoring case and removes Tree together with Branch and Other.
    EXPECT_TRUE(software.delete_tree("TREE").ok());
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\Tree").error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(last_error_text(), "key HKEY_LOCAL_MACHINE\\Software\\Tree not found");
    // An empty path from a root handle is refused; from an ordinary key it deletes that key
    // itself.
    EXPECT_EQ(RegKey::root(RootKey::LocalMachine).delete_key("").error().code, ERROR_ACCESS_DENIED);
    RegKey self = create(RootKey::LocalMachine, "Software\\Self");
    EXPECT_TRUE(self.delete_key("").ok());
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\Self").error().code, ERROR_FILE_NOT_FOUND);

    // An empty path empties the key but keeps it.
    RegKey holder = create(RootKey::LocalMachine, "Software\\Holder\\Sub");
    RegKey parent = RegKey::open(RootKey::LocalMachine, "Software\\Holder").value();
    ASSERT_TRUE(parent.set_dword("v", 1).ok());
    ASSERT_TRUE(parent.delete_tree("").ok());
    auto info = parent.query_info();
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->subkeys + info->values, 0u);
}

TEST(RegistryTest, NewRootIsSeededFromTheMachineFacts) {
    twtest::TempMachineRoot root;
    // A machine fact set before the first registry access seeds the new hive. The comma-separated
    // suite becomes a multi-string split at ", ".
    ASSERT_TRUE(set_machine_fact("ProductSuite", "Terminal Server, Enterprise").ok());
    auto options = RegKey::open(RootKey::LocalMachine, "System\\CurrentControlSet\\Control\\ProductOptions");
    ASSERT_TRUE(options.ok()) << options.error().describe();
    EXPECT_EQ(options->query_multi_string("ProductSuite").value(),
              (std::vector<std::string>{"Terminal Server", "Enterprise"}));
    // A new LocalMachine hive also holds Software, and opening CurrentUser makes its file.
    EXPECT_TRUE(RegKey::open(RootKey::LocalMachine, "Software").ok());
    EXPECT_TRUE(RegKey::open(RootKey::CurrentUser, "Software").ok());
    EXPECT_TRUE(std::filesystem::exists(hive_file(RootKey::CurrentUser)));
}

TEST(RegistryTest, ChildProcessesAddingValuesAtOnceLoseNone) {
    twtest::TempMachineRoot root;
    constexpr int kChildren = 4;
    constexpr int kEach = 40;
    // Each child gets the shared path, its own prefix "c<n>-" and the count.
    std::vector<twtest::ChildProcess> children;
    for (int c = 0; c < kChildren; ++c)
        children.push_back(twtest::spawn_child("add-values", {"Software\\Shared", "c" + std::to_string(c) + "-",
                                                              std::to_string(kEach)}));
    // Every child has created the key and is waiting before any write starts.
    for (auto& child : children) ASSERT_EQ(child.read_line(), "ready");
    // A single file releases all four children together.
    write_file(root.path() / "go", "");
    for (auto& child : children) {
        EXPECT_EQ(child.read_line(), "done");
        EXPECT_EQ(child.wait(), 0);
    }
    RegKey key = RegKey::open(RootKey::LocalMachine, "Software\\Shared").value();
    // 4 × 40 = 160 values, none lost to another process's write.
    EXPECT_EQ(key.query_info().value().values, static_cast<std::uint32_t>(kChildren * kEach));
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(key.query_dword("c" + std::to_string(c) + "-" + std::to_string(i)).value(),
                      static_cast<std::uint32_t>(i));
    // Only the hive and its lock remain: every temporary file was renamed into place.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(root.path() / "registry"))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg"}));
}

TEST(RegistryTest, ThreadsWritingAtOnceLoseNone) {
    twtest::TempMachineRoot root;
    RegKey shared = create(RootKey::CurrentUser, "Software\\Threads");
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&shared, t] {
            // Half the threads use the shared handle, half their own.
            auto own = RegKey::open(RootKey::CurrentUser, "Software\\Threads");
            const RegKey& key = (t % 2 == 0) ? shared : own.value();
            for (int i = 0; i < kEach; ++i) {
                std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                // Each write is read back at once through the same handle.
                EXPECT_TRUE(key.set_dword(name, static_cast<std::uint32_t>(i)).ok());
                EXPECT_EQ(key.query_dword(name).value(), static_cast<std::uint32_t>(i));
            }
        });
    for (auto& t : threads) t.join();
    // 4 × 25 = 100 values, counted through the shared handle.
    EXPECT_EQ(shared.query_info().value().values, static_cast<std::uint32_t>(kThreads * kEach));
}

TEST(RegistryTest, AHiveEditedByHandReadsBackAndKeepsItsContentOnWrite) {
    twtest::TempMachineRoot root;
    // A hive in hand-written style: a "Windows Registry Editor Version 5.00" header, LF line
    // endings and a comment. It puts "@" after a named value, continues a hex(7) list on a second
    // line, and has a key line that names the root "hkcu" and spells "MAKER" in another case.
    write_file(hive_file(RootKey::CurrentUser),
               "Windows Registry Editor Version 5.00\n"
               "; my settings\n"
               "\n"
               "[HKEY_CURRENT_USER\\Software\\Maker\\Monitor]\n"
               "\"Interval\"=dword:000003e8\n"
               "@=\"on\"\n"
               "\"Colours\"=hex(7):63,79,61,6e,00,\\\n"
               "    6d,61,67,65,6e,74,61,00,00\n"
               "\n"
               "[hkcu\\software\\MAKER\\Monitor\\Sub]\n");
    auto key = RegKey::open(RootKey::CurrentUser, "Software\\Maker\\Monitor");
    ASSERT_TRUE(key.ok()) << key.error().describe();
    // dword:000003e8 is hexadecimal for 1000, and "interval" matches "Interval" ignoring case.
    EXPECT_EQ(key->query_dword("interval").value(), 1000u);
    EXPECT_EQ(key->query_string("").value(), "on");
    EXPECT_EQ(key->query_multi_string("Colours").value(), (std::vector<std::string>{"cyan", "magenta"}));
    // "Sub" is found under Monitor though its key line used "hkcu" and other casing.
    EXPECT_EQ(key->enum_key(0).value(), "Sub");

    // After one write the file starts "REGEDIT4\r\n", so the hand-written header was replaced. The
    // old value line keeps its text, now with CRLF, next to the new one.
    ASSERT_TRUE(key->set_dword("Added", 5).ok());
    std::string text = read_file(hive_file(RootKey::CurrentUser));
    EXPECT_EQ(text.rfind("REGEDIT4\r\n", 0), 0u);
    EXPECT_NE(text.find("\"Interval\"=dword:000003e8\r\n"), std::string::npos);
    EXPECT_NE(text.find("\"Added\"=dword:00000005\r\n"), std::string::npos);
}

TEST(RegistryTest, ABrokenHiveFailsWithBadDbNamingTheLineAndIsNeverOverwritten) {
    struct Case { const char* text; int line; const char* reason; } cases[] = {
        {"REGEDIT4\n\n\"Orphan\"=\"x\"\n[HKEY_LOCAL_MACHINE\\Software]\n", 3, "value line outside a key"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=\"unfinished\n", 3, "unterminated string"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"a\"=hex:0q\n", 3, "bad hex byte"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n[HKEY_CURRENT_USER\\Software]\n", 3,
         "does not belong in HKEY_LOCAL_MACHINE"},
        {"[HKEY_LOCAL_MACHINE\\Software]\n", 1, "missing REGEDIT4 header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh machine root for each case, so each broken file is tried alone.
        twtest::TempMachineRoot root;
        auto file = hive_file(RootKey::LocalMachine);
        write_file(file, c.text);
        // The error text starts with the hive's full path, then " line <n>: ".
        std::string expected = file.string() + " line " + std::to_string(c.line) + ": ";

        auto opened = RegKey::open(RootKey::LocalMachine, "Software");
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, ERROR_BADDB);
        EXPECT_EQ(last_error(), ERROR_BADDB);
        EXPECT_EQ(last_error_text().rfind(expected, 0), 0u) << last_error_text();
        EXPECT_NE(last_error_text().find(c.reason), std::string::npos) << last_error_text();

        // Setting a value, creating a key, delete_tree and import all refuse with ERROR_BADDB
        // while the file is broken.
        RegKey hklm = RegKey::root(RootKey::LocalMachine);
        EXPECT_EQ(hklm.set_dword("x", 1).error().code, ERROR_BADDB);
        EXPECT_EQ(RegKey::create(RootKey::LocalMachine, "Software\\New").error().code, ERROR_BADDB);
        EXPECT_EQ(hklm.delete_tree("Software").error().code, ERROR_BADDB);
        EXPECT_EQ(import_reg_text("REGEDIT4\n[HKEY_LOCAL_MACHINE\\X]\n").error().code, ERROR_BADDB);
        // The broken file's bytes are unchanged after every refused write.
        EXPECT_EQ(read_file(file), c.text);

        // The other hive is unaffected; a repaired file is used again.
        EXPECT_TRUE(RegKey::create(RootKey::CurrentUser, "Software\\Fine").ok());
        // Once the file is replaced by a valid one, the next open reads it.
        write_file(file, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Repaired]\n\"ok\"=dword:00000001\n");
        auto repaired = RegKey::open(RootKey::LocalMachine, "Software\\Repaired");
        ASSERT_TRUE(repaired.ok()) << repaired.error().describe();
        EXPECT_EQ(repaired->query_dword("ok").value(), 1u);
    }
}

// Lets the first half of a hive reach the disk, then reports a full disk.
long half_then_disk_full(int fd, const void* data, unsigned long size) {
    // The static flag alternates between calls. The first call with more than one byte writes half
    // and returns that short count. The next call fails with ENOSPC and resets the flag, so a
    // later write starts the pattern again. A one-byte write goes straight to the failure.
    static bool wrote_half = false;
    if (!wrote_half && size > 1) {
        wrote_half = true;
        return ::write(fd, data, size / 2);
    }
    wrote_half = false;
    errno = ENOSPC;
    return -1;
}

TEST(RegistryTest, AFailedWriteLeavesTheHiveAsItWasAndForgetsTheChange) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::LocalMachine, "Software\\Disk");
    ASSERT_TRUE(key.set_string("before", "kept").ok());
    const std::string before = read_file(hive_file(RootKey::LocalMachine));

    // The previous writer is returned and restored right after the two failing calls, before any
    // assertion can end the test early.
    auto previous = registry_detail::replace_write_for_testing(half_then_disk_full);
    // The 500-character string makes the write far longer than one byte, so it meets the short
    // first write and then the failure.
    auto failed = key.set_string("after", std::string(500, 'x'));
    auto failed_create = RegKey::create(RootKey::LocalMachine, "Software\\Disk\\Sub");
    registry_detail::replace_write_for_testing(previous);

    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, ERROR_DISK_FULL);
    EXPECT_EQ(failed_create.error().code, ERROR_DISK_FULL);
    EXPECT_EQ(read_file(hive_file(RootKey::LocalMachine)), before);
    // The value whose write failed is not seen on read.
    EXPECT_EQ(key.query_value("after").error().code, ERROR_FILE_NOT_FOUND);
    // The failed create leaves no subkey either.
    EXPECT_EQ(key.enum_key(0).error().code, ERROR_NO_MORE_ITEMS);
    // Only the lock and hive files remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.path() / "registry"),
                            std::filesystem::directory_iterator()),
              2);  // no temporary file left behind
    // With the normal writer back, the same write succeeds and the earlier value is still there.
    EXPECT_TRUE(key.set_string("after", "now").ok());
    EXPECT_EQ(key.query_string("before").value(), "kept");
}

TEST(RegistryTest, ImportMergesAndDeletesAndExportRoundTrips) {
    twtest::TempMachineRoot root;
    RegKey app = create(RootKey::LocalMachine, "Software\\App");
    ASSERT_TRUE(app.set_string("Keep", "kept").ok());
    ASSERT_TRUE(app.set_string("Old", "old").ok());
    create(RootKey::LocalMachine, "Software\\App\\Gone\\Deep");

    // Import deletes Old and adds New. It skips the deletions of Missing and NeverWas, which do
    // not exist. It removes Gone with its subkey Deep, creates Sub on the way to Deeper, and
    // writes to CurrentUser in the same text.
    ASSERT_TRUE(import_reg_text("REGEDIT4\r\n"
                                "\r\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\App]\r\n"
                                "\"Old\"=-\r\n"
                                "\"New\"=dword:0000002a\r\n"
                                "\"Missing\"=-\r\n"
                                "[-HKEY_LOCAL_MACHINE\\Software\\App\\Gone]\r\n"
                                "[-HKEY_LOCAL_MACHINE\\Software\\NeverWas]\r\n"
                                "[HKEY_LOCAL_MACHINE\\Software\\App\\Sub\\Deeper]\r\n"
                                "@=hex(2):25,50,25,00\r\n"
                                "[HKEY_CURRENT_USER\\Software\\App]\r\n"
                                "\"User\"=\"yes\"\r\n",
                                "in.reg")
                    .ok())
        << last_error_text();
    EXPECT_EQ(app.query_string("Keep").value(), "kept");
    EXPECT_EQ(app.query_value("Old").error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(app.query_dword("New").value(), 42u);
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\App\\Gone").error().code, ERROR_FILE_NOT_FOUND);
    // The expand-string default value reads back through query_string.
    EXPECT_EQ(RegKey::open(RootKey::LocalMachine, "Software\\App\\Sub\\Deeper").value().query_string("").value(), "%P%");
    EXPECT_EQ(RegKey::open(RootKey::CurrentUser, "Software\\App").value().query_string("User").value(), "yes");

    // Export, wipe, import the export: the same subtree comes back.
    std::string exported = app.export_text().value();
    // The export begins with the header, a blank line and the key's own path as the first section.
    EXPECT_EQ(exported.rfind("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\App]\r\n", 0), 0u) << exported;
    ASSERT_TRUE(RegKey::root(RootKey::LocalMachine).delete_tree("Software\\App").ok());
    ASSERT_TRUE(import_reg_text(exported).ok()) << last_error_text();
    auto back = RegKey::open(RootKey::LocalMachine, "Software\\App");
    ASSERT_TRUE(back.ok());
    // Exporting the reimported subtree gives the same text byte for byte.
    EXPECT_EQ(back->export_text().value(), exported);

    // A text that does not parse, or names an unknown root, changes nothing.
    std::string before = read_file(hive_file(RootKey::LocalMachine));
    // Each bad text first deletes "Keep" validly. Since the file must stay byte-identical, the
    // import is applied whole or not at all. HKEY_USERS is not a known root here, and a root key
    // cannot be deleted.
    struct Bad { const char* text; const char* message; } bad[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\App]\n\"Keep\"=-\n\"x\"=dword:zz\n", "bad.reg line 4: "},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\App]\n\"Keep\"=-\n[HKEY_USERS\\X]\n", "bad.reg line 4: unknown root"},
        {"REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", "bad.reg line 2: a root key cannot be deleted"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(import_reg_text(b.text, "bad.reg").ok());
        // last_error_text starts with the import's file name and the failing line.
        EXPECT_EQ(last_error_text().rfind(b.message, 0), 0u) << last_error_text();
        EXPECT_EQ(read_file(hive_file(RootKey::LocalMachine)), before);
    }
}

// ---- many writers, killed writers, damaged stores --------------------------

std::vector<std::string> registry_files() {
    // Sorted so comparisons do not depend on directory order.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(machine_root_path() / "registry"))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// The hive file decodes whole: no torn change left at its end.
void expect_whole_hive(RootKey root) {
    // complete_size equal to the file size means decode kept every byte; a torn change at the end
    // would make it smaller.
    std::string text = read_file(hive_file(root));
    auto doc = hive::decode(text, "hive", ERROR_BADDB);
    ASSERT_TRUE(doc.ok()) << doc.error().text;
    EXPECT_EQ(doc->complete_size, text.size());
}

std::vector<std::uint8_t> pattern(int round, int i, std::size_t size) {
    // Byte k is round * 31 + i * 7 + k modulo 256, so data differs between rounds and writes.
    std::vector<std::uint8_t> data(size);
    for (std::size_t k = 0; k < size; ++k) data[k] = static_cast<std::uint8_t>(round * 31 + i * 7 + k);
    return data;
}

// Prints the DWORD `name` of a key, or "error <code> <text>".
twtest::ChildRole query_role("query", [](const std::vector<std::string>& args) {
    // Prints the value or "error <code> <text>" and exits 0 either way, so the test reads the
    // answer from output.
    auto key = RegKey::open(RootKey::LocalMachine, args.at(0));
    // A failed open carries its error into the same output line.
    auto v = key ? key->query_dword(args.at(1)) : Result<std::uint32_t>(key.error());
    if (v)
        std::printf("%u\n", *v);
    else
        std::printf("error %u %s\n", v.error().code, v.error().text.c_str());
    return 0;
});

twtest::ChildRole set_role("set", [](const std::vector<std::string>& args) {
    // Arguments are the path, the value name and the number; the exit status is 0 only if the
    // write succeeded.
    auto key = RegKey::create(RootKey::LocalMachine, args.at(0));
    if (!key) return 1;
    return key->key.set_dword(args.at(1), static_cast<std::uint32_t>(std::atoi(args.at(2).c_str()))).ok() ? 0 : 2;
});

// Counts "c<id>" up to n, leaving "c<id>-<i>" behind at each step.
twtest::ChildRole count_up("count-up", [](const std::vector<std::string>& args) {
    // Same ready-and-go handshake as add-values.
    auto key = RegKey::create(RootKey::LocalMachine, args.at(0));
    if (!key) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    while (!std::filesystem::exists(machine_root_path() / "go")) ::usleep(1000);
    const std::string id = args.at(1);
    const int n = std::atoi(args.at(2).c_str());
    for (int i = 1; i <= n; ++i) {
        // Each step writes "c<id>-<i>" before setting "c<id>" to i. A reader seeing count i must
        // therefore also find "c<id>-<i>".
        if (!key->key.set_dword("c" + id + "-" + std::to_string(i), static_cast<std::uint32_t>(i))) return 2;
        if (!key->key.set_dword("c" + id, static_cast<std::uint32_t>(i))) return 2;
    }
    return 0;
});

// Writes "r<round>-<i>" for i = 1, 2, ... and prints i once each write returned.
twtest::ChildRole write_forever("write-forever", [](const std::vector<std::string>& args) {
    auto key = RegKey::create(RootKey::LocalMachine, args.at(0));
    if (!key) return 1;
    const int round = std::atoi(args.at(1).c_str());
    for (int i = 1;; ++i) {
        // Each value is 3000 bytes of pattern data, and i is printed only after set_value
        // returned. Each printed i is therefore a write the registry acknowledged.
        if (!key->key.set_value("r" + std::to_string(round) + "-" + std::to_string(i), REG_BINARY,
                                pattern(round, i, 3000)))
            return 2;
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
});

// Reads the link under /proc/self/fd, which is Linux only. target is zeroed and at most size - 1
// bytes are read, so strstr sees a terminated string.
bool writes_temporary_file(int fd) {
    char target[512] = {};
    auto link = "/proc/self/fd/" + std::to_string(fd);
    return ::readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strstr(target, ".tmp") != nullptr;
}

// In the child below: where the registry's write is torn.
bool tear_rewrite = false;

long tear_and_stop(int fd, const void* data, unsigned long size) {
    // Writes to the other kind of file pass through. A write to the kind tear_rewrite selects
    // writes half, prints "torn" and blocks in pause, so the process dies with exactly that half
    // on disk.
    if (writes_temporary_file(fd) != tear_rewrite) return ::write(fd, data, size);
    long n = ::write(fd, data, size / 2);
    std::printf("torn\n");
    std::fflush(stdout);
    while (true) ::pause();  // until the test kills this process
    return n;
}

// Writes two values, then a third whose bytes stop halfway: in the hive
// file ("append") or in the temporary file of a rewrite ("rewrite").
twtest::ChildRole torn_writer("torn-writer", [](const std::vector<std::string>& args) {
    auto key = RegKey::create(RootKey::LocalMachine, "Software\\Torn");
    // Two complete writes happen before the hook is installed.
    if (!key || !key->key.set_dword("first", 1) || !key->key.set_dword("second", 2)) return 1;
    std::printf("wrote\n");
    std::fflush(stdout);
    tear_rewrite = args.at(0) == "rewrite";
    registry_detail::replace_write_for_testing(tear_and_stop);
    // A value large enough makes the change outgrow the hive: that write is a rewrite.
    (void)key->key.set_value("third", REG_BINARY, std::vector<std::uint8_t>(tear_rewrite ? 100000 : 10, 7));
    return 3;
});

TEST(RegistryTest, AWriterKilledMidWriteLosesOnlyThatWriteAndTheNextWriteMendsTheHive) {
    for (const char* mode : {"append", "rewrite"}) {
        SCOPED_TRACE(mode);
        twtest::TempMachineRoot root;
        auto child = twtest::spawn_child("torn-writer", {mode});
        // "torn" means the third write is half on disk and the child is blocked, so killing it now
        // freezes that state.
        ASSERT_EQ(child.read_line(), "wrote");
        ASSERT_EQ(child.read_line(), "torn");
        child.kill();

        // What the killed writer left: a torn change at the end of the hive,
        // or a half-written temporary file beside it.
        std::string text = read_file(hive_file(RootKey::LocalMachine));
        if (std::string(mode) == "append") {
            // In append mode decode keeps less than the whole file: the torn change at the end is
            // not complete.
            ASSERT_LT(hive::decode(text, "hive", ERROR_BADDB)->complete_size, text.size());
        } else {
            // In rewrite mode a third file sits beside lock and hive: the half-written temporary.
            ASSERT_EQ(registry_files().size(), 3u);
        }
        // Other processes read every earlier write and nothing of the torn one.
        auto reader = twtest::spawn_child("query", {"Software\\Torn", "second"});
        EXPECT_EQ(reader.read_line(), "2");
        RegKey key = RegKey::open(RootKey::LocalMachine, "Software\\Torn").value();
        EXPECT_EQ(key.query_dword("first").value(), 1u);
        EXPECT_EQ(key.query_value("third").error().code, ERROR_FILE_NOT_FOUND);

        // The next write cuts the torn change off and removes the orphan.
        ASSERT_TRUE(key.set_dword("fourth", 4).ok());
        // After the next write only lock and hive remain, and the hive decodes whole.
        EXPECT_EQ(registry_files(), (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg"}));
        expect_whole_hive(RootKey::LocalMachine);
        auto after = twtest::spawn_child("query", {"Software\\Torn", "fourth"});
        // Another process sees the new write.
        EXPECT_EQ(after.read_line(), "4");
        EXPECT_EQ(key.query_value("third").error().code, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key.query_dword("second").value(), 2u);
    }
}

TEST(RegistryTest, WritersKilledAtRandomNeverLoseAWriteThatReturned) {
    twtest::TempMachineRoot root;
    constexpr int kRounds = 16;
    std::vector<int> returned(kRounds, 0);
    for (int round = 0; round < kRounds; ++round) {
        // Each round gets its own number, so its value names never collide with earlier rounds'.
        auto child = twtest::spawn_child("write-forever", {"Software\\Kill", std::to_string(round)});
        // Killed right after a write returned, while it is most likely in the next one.
        for (int lines = 1 + round % 5; lines > 0; --lines) {
            // Reads 1 + round % 5 lines, so the child is killed after 1 to 5 acknowledged writes;
            // an empty line would mean the child ended early.
            std::string line = child.read_line();
            ASSERT_FALSE(line.empty()) << "round " << round;
            // Keeps the index of the last acknowledged write.
            returned[round] = std::atoi(line.c_str());
        }
        child.kill();
    }
    RegKey key = RegKey::open(RootKey::LocalMachine, "Software\\Kill").value();
    // Every acknowledged write of every round must read back with its exact 3000 bytes.
    for (int round = 0; round < kRounds; ++round)
        for (int i = 1; i <= returned[round]; ++i) {
            auto v = key.query_value("r" + std::to_string(round) + "-" + std::to_string(i));
            ASSERT_TRUE(v.ok()) << "round " << round << " write " << i << ": " << v.error().text;
            EXPECT_EQ(v->data, pattern(round, i, 3000));
        }
    // A later write leaves only lock and hive, and a hive that decodes whole.
    ASSERT_TRUE(key.set_dword("after", 1).ok());
    EXPECT_EQ(registry_files(), (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg"}));
    expect_whole_hive(RootKey::LocalMachine);
}

// Five processes count their values up while this one reads them: no write
// is lost, and no reader ever sees a count go back, through the rewrites the
// growing hive goes through meanwhile.
TEST(RegistryTest, ReadersSeeEveryWriterMoveForwardWhileManyProcessesWrite) {
    twtest::TempMachineRoot root;
    constexpr int kChildren = 5;
    constexpr int kEach = 150;
    std::vector<twtest::ChildProcess> children;
    for (int c = 0; c < kChildren; ++c)
        children.push_back(twtest::spawn_child("count-up", {"Software\\Count", std::to_string(c), std::to_string(kEach)}));
    for (auto& child : children) ASSERT_EQ(child.read_line(), "ready");
    write_file(root.path() / "go", "");

    // This process reads through one handle while the children write.
    RegKey key = RegKey::open(RootKey::LocalMachine, "Software\\Count").value();
    std::vector<std::uint32_t> seen(kChildren, 0);
    int running = kChildren;
    // The loop ends when a pass starts with no child running. running is counted before that
    // pass's queries, so one full pass runs after the last child exits.
    while (running > 0) {
        running = 0;
        for (int c = 0; c < kChildren; ++c) {
            // wait(0) returns -1 while a child is still running.
            if (children[static_cast<std::size_t>(c)].wait(0) == -1) ++running;
            auto count = key.query_dword("c" + std::to_string(c));
            if (!count) {
                // Before a child's first count only "not found" is allowed; any other error fails.
                ASSERT_EQ(count.error().code, ERROR_FILE_NOT_FOUND) << count.error().text;
                continue;
            }
            // A count must never drop below the last one seen for that child.
            ASSERT_GE(*count, seen[static_cast<std::size_t>(c)]);
            seen[static_cast<std::size_t>(c)] = *count;
            // Each count was written after the value it counts.
            EXPECT_TRUE(key.query_value("c" + std::to_string(c) + "-" + std::to_string(*count)).ok());
        }
    }
    for (auto& child : children) EXPECT_EQ(child.wait(), 0);
    // Each child leaves 150 numbered values plus its count, so 5 × 151 = 755.
    EXPECT_EQ(key.query_info().value().values, static_cast<std::uint32_t>(kChildren * (kEach + 1)));
    for (int c = 0; c < kChildren; ++c) {
        EXPECT_EQ(key.query_dword("c" + std::to_string(c)).value(), static_cast<std::uint32_t>(kEach));
        for (int i = 1; i <= kEach; ++i)
            EXPECT_EQ(key.query_dword("c" + std::to_string(c) + "-" + std::to_string(i)).value(),
                      static_cast<std::uint32_t>(i));
    }
    expect_whole_hive(RootKey::LocalMachine);
}

TEST(RegistryTest, AnEditByHandBetweenWritesIsSeenAndKeptByTheNextWriter) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::LocalMachine, "Software\\Edit");
    ASSERT_TRUE(key.set_dword("a", 1).ok());
    ASSERT_TRUE(key.set_dword("b", 2).ok());
    EXPECT_EQ(key.query_dword("a").value(), 1u);

    // Edited in place, as an editor that rewrites the same file does.
    std::string text = read_file(hive_file(RootKey::LocalMachine));
    // The value line is 18 characters: the quoted name, '=', "dword:" and eight digits.
    auto at = text.find("\"a\"=dword:00000001");
    ASSERT_NE(at, std::string::npos);
    // The shorter replacement turns "a" into a string.
    text.replace(at, 18, "\"a\"=\"by hand\"");
    {
        // Opening with in|out writes over the existing file without truncating or replacing it, as
        // an in-place editor does. truncate then cuts off the bytes left over from the longer old
        // text.
        std::ofstream out(hive_file(RootKey::LocalMachine), std::ios::binary | std::ios::in | std::ios::out);
        out << text;
    }
    ::truncate(hive_file(RootKey::LocalMachine).c_str(), static_cast<off_t>(text.size()));
    // An already-open handle sees the edit on its next read.
    EXPECT_EQ(key.query_string("a").value(), "by hand");

    // Another process writes "c" after the edit; the edit must survive both in memory and in the
    // file.
    auto writer = twtest::spawn_child("set", {"Software\\Edit", "c", "3"});
    EXPECT_EQ(writer.wait(), 0);
    EXPECT_EQ(key.query_string("a").value(), "by hand");
    EXPECT_EQ(key.query_dword("c").value(), 3u);
    EXPECT_NE(read_file(hive_file(RootKey::LocalMachine)).find("\"a\"=\"by hand\""), std::string::npos);
    expect_whole_hive(RootKey::LocalMachine);
}

TEST(RegistryTest, DeepKeysAreRefusedOnWriteAndOnRead) {
    twtest::TempMachineRoot root;
    // Builds n names joined by backslashes, n levels below the root; for example, levels(3) is
    // "k\\k\\k".
    auto levels = [](std::size_t n, std::string_view name = "k") {
        std::string path(name);
        for (std::size_t i = 1; i < n; ++i) (path += '\\') += name;
        return path;
    };
    auto deepest = RegKey::create(RootKey::CurrentUser, levels(512));
    ASSERT_TRUE(deepest.ok()) << deepest.error().describe();
    // 512 levels is the limit. One more level below the deepest key is refused, and the message is
    // kept as the last error.
    EXPECT_EQ(deepest->key.create("one more").error().code, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(last_error_text(), "key path deeper than 512 levels");
    // Deeper paths, up to 100000 levels, are refused with ERROR_INVALID_PARAMETER by create, open
    // and delete_tree alike.
    for (std::size_t n : {513, 100000}) {
        EXPECT_EQ(RegKey::create(RootKey::CurrentUser, levels(n)).error().code, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegKey::open(RootKey::CurrentUser, levels(n)).error().code, ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegKey::root(RootKey::CurrentUser).delete_tree(levels(n)).error().code, ERROR_INVALID_PARAMETER);
    }
    // Each level of a key is written once with its full path: 512 levels of
    // one letter stay far below a megabyte.
    EXPECT_LT(std::filesystem::file_size(hive_file(RootKey::CurrentUser)), 1u << 20);
    // The deepest allowed key still takes and returns values.
    ASSERT_TRUE(deepest->key.set_dword("x", 1).ok());
    EXPECT_EQ(RegKey::open(RootKey::CurrentUser, levels(512)).value().query_dword("x").value(), 1u);

    // Hives holding what the API refuses fail with their line.
    struct Case { std::string text; const char* says; } cases[] = {
        {"REGEDIT4\n\n[HKEY_CURRENT_USER\\" + levels(513) + "]\n", "line 3: key path deeper than 512 levels"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A" + std::string(1, '\0') + "]\n", "line 2: key name \"A\\x00\" holds a zero byte"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n\"n" + std::string(1, '\0') + "\"=dword:00000001\n",
         "line 3: value name \"n\\x00\" holds a zero byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        write_file(hive_file(RootKey::CurrentUser), c.text);
        auto opened = RegKey::open(RootKey::CurrentUser, "A");
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().code, ERROR_BADDB);
        EXPECT_EQ(opened.error().text, hive_file(RootKey::CurrentUser).string() + " " + c.says);
    }
}

TEST(RegistryTest, AFailedRewriteLeavesTheHiveAndNoTemporaryFile) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::LocalMachine, "Software\\Disk");
    ASSERT_TRUE(key.set_string("before", "kept").ok());
    const std::string before = read_file(hive_file(RootKey::LocalMachine));
    const std::vector<std::uint8_t> big(100000, 1);  // outgrows the hive: a rewrite

    auto previous = registry_detail::replace_write_for_testing(half_then_disk_full);
    // The disk fills during the rewrite through the temporary file.
    auto failed = key.set_value("big", REG_BINARY, big);
    registry_detail::replace_write_for_testing(previous);

    EXPECT_EQ(failed.error().code, ERROR_DISK_FULL);
    EXPECT_EQ(read_file(hive_file(RootKey::LocalMachine)), before);
    // The temporary file is gone after the failure.
    EXPECT_EQ(registry_files(), (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg"}));
    EXPECT_EQ(key.query_value("big").error().code, ERROR_FILE_NOT_FOUND);
    // The same value succeeds with the normal writer.
    ASSERT_TRUE(key.set_value("big", REG_BINARY, big).ok());
    auto child = twtest::spawn_child("print-values", {"Software\\Disk"});
    // Another process lists the earlier string (type 1) and then the new binary value (type 3), in
    // write order.
    EXPECT_EQ(child.read_line(), "before|1|6b65707400");
    EXPECT_EQ(child.read_line().substr(0, 12), "big|3|010101");
}

// A store damaged on disk is either read right or reported with its place,
// by a fresh process and by one that had read it before: never an empty or
// stale answer.
TEST(RegistryTest, ADamagedStoreIsReadRightOrReportedWithItsPlace) {
    using Path = std::filesystem::path;
    // The line that starts at byte `at` of a text.
    auto line_at = [](const std::string& text, std::size_t at) {
        // One plus the count of newlines before at. For at == text.size() this is the line after
        // the last newline.
        return std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
    };
    struct Case {
        const char* name;
        // Damages the store; returns the answer a reader must give, its
        // start at least, "%s" standing for the hive's path.
        std::function<std::string(const Path& hive, const Path& lock)> damage;
    } cases[] = {
        {"garbage record", [](const Path&, const Path& lock) { write_file(lock, std::string(96, 'x')); return "7"; }},
        {"empty record", [](const Path&, const Path& lock) { write_file(lock, ""); return "7"; }},
        {"zeros after the last change",
         [&](const Path& hive, const Path&) {
             std::string text = read_file(hive);
             // 300 zero bytes after the last change form a line that cannot be parsed. It starts
             // right after the final newline.
             write_file(hive, text + std::string(300, '\0'));
             return "error 1009 %s line " + line_at(text, text.size()) + ": unrecognised line";
         }},
        {"emptied hive",
         [](const Path& hive, const Path&) {
             write_file(hive, "");
             return "error 1009 %s line 1: missing REGEDIT4 header";
         }},
        {"a byte of the base changed",
         [&](const Path& hive, const Path&) {
             std::string text = read_file(hive);
             // Adding 8 to the position of "hex(7):00" moves from 'h' to its second '0', so the
             // byte becomes "0g". The case requires such text somewhere in the hive.
             std::size_t at = text.find("hex(7):00") + 8;
             text[at] = 'g';
             write_file(hive, text);
             return "error 1009 %s line " + line_at(text, at) + ": bad hex byte \"0g\"";
         }},
        // The record lost its last note (a power cut) while the last change
        // was half on disk: the whole changes count, the torn one does not.
        {"torn change with an older record",
         [](const Path& hive, const Path& lock) {
             std::string text = read_file(hive);
             // Dropping the last 20 bytes tears the final change, which set n to 7. The zeroed
             // record gives no note of where the last whole change ends, yet readers must answer 6
             // from the last whole change.
             write_file(hive, text.substr(0, text.size() - 20));
             write_file(lock, std::string(96, '\0'));
             return "6";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        twtest::TempMachineRoot root;
        RegKey key = create(RootKey::LocalMachine, "Software\\Damage");
        ASSERT_TRUE(key.set_string("s", "kept").ok());
        // One change sets "s", six more set n from 1 to 6, and a separate last change sets 7. The
        // damage cases tear or keep that last change.
        for (std::uint32_t n = 1; n <= 6; ++n) ASSERT_TRUE(key.set_dword("n", n).ok());
        ASSERT_TRUE(key.set_dword("n", 7).ok());
        EXPECT_EQ(key.query_dword("n").value(), 7u);

        auto hive = hive_file(RootKey::LocalMachine);
        // The lock file is the hive's directory plus the root name with ".lock".
        std::string answer = c.damage(hive, hive.parent_path() / "HKEY_LOCAL_MACHINE.lock");
        // "%s" is replaced by the hive's path.
        if (auto at = answer.find("%s"); at != std::string::npos) answer.replace(at, 2, hive.string());

        auto fresh = twtest::spawn_child("query", {"Software\\Damage", "n"});
        std::string line = fresh.read_line();
        EXPECT_EQ(line.substr(0, answer.size()), answer);
        // This process read the store before the damage. It must give the same answer as the fresh
        // process, never a stale 7 or an empty result.
        auto again = key.query_dword("n");
        std::string here = again ? std::to_string(*again)
                                 : "error " + std::to_string(again.error().code) + " " + again.error().text;
        EXPECT_EQ(here.substr(0, answer.size()), answer);
    }
}

// After a power cut the lock file may still hold the note a writer made
// before adding its change ("appending from <length>"), though the change
// reached the disk whole and the write returned; the next change was cut
// short. Readers keep the whole change, and the next writer cuts the other.
TEST(RegistryTest, AWholeChangeAfterAStaleAppendingNoteIsKept) {
    twtest::TempMachineRoot root;
    RegKey key = create(RootKey::LocalMachine, "Software\\Power");
    ASSERT_TRUE(key.set_dword("n", 1).ok());
    const auto lock = hive_file(RootKey::LocalMachine).parent_path() / "HKEY_LOCAL_MACHINE.lock";
    // The lock bytes are saved between the two writes, so they hold the record as it stood before
    // n became 2.
    const std::string before = read_file(lock);
    ASSERT_TRUE(key.set_dword("n", 2).ok());
    EXPECT_EQ(key.query_dword("n").value(), 2u);

    // decode_record parses the saved bytes. Setting the copy's state to Appending makes the lock
    // claim a change was being appended from the older length.
    auto note = registry_detail::decode_record(std::span(reinterpret_cast<const std::uint8_t*>(before.data()), before.size()));
    ASSERT_TRUE(note.has_value());
    note->state = registry_detail::HiveRecord::State::Appending;
    auto bytes = registry_detail::encode_record(*note);
    write_file(lock, std::string(bytes.begin(), bytes.end()));
    // A change cut inside its dword line follows the whole n = 2 change.
    write_file(hive_file(RootKey::LocalMachine),
               read_file(hive_file(RootKey::LocalMachine)) +
                   "\r\n; change\r\n[HKEY_LOCAL_MACHINE\\Software\\Power]\r\n\"n\"=dword:0000");

    auto fresh = twtest::spawn_child("query", {"Software\\Power", "n"});
    // Both another process and this one keep n = 2, though the note predates that change.
    EXPECT_EQ(fresh.read_line(), "2");
    EXPECT_EQ(key.query_dword("n").value(), 2u);
    // The next write removes the cut change; the hive then decodes whole and still holds n = 2.
    ASSERT_TRUE(key.set_dword("m", 3).ok());
    expect_whole_hive(RootKey::LocalMachine);
    auto after = twtest::spawn_child("query", {"Software\\Power", "n"});
    EXPECT_EQ(after.read_line(), "2");
}

}  // namespace
