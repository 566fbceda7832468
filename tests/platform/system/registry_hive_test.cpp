/*
 * Tests the registry hive text codec and its in-memory key tree without touching the disk.
 * hive::decode turns REGEDIT4-style text into sections of key paths and value changes. It reports
 * each fault as the file name, a line number and a reason, under the error code the caller passes.
 * hive::encode writes a whole key tree as text, and hive::encode_change writes a list of sections
 * as one appended change. The tests feed decode hand-written, round-tripped, broken, truncated and
 * oversize texts. They also drive hive::Key directly to check its case-insensitive lookups, value
 * order, sorted subkeys and the teardown of a very deep tree.
 */
#include "platform/system/internal/registry_hive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/base/text.h"
#include "platform/system/registry.h"

namespace hive = platform::hive;
using platform::ERROR_BADDB;

namespace {

// Copies the characters of s as raw bytes. With an explicit-length string_view, embedded and
// trailing zero bytes are kept, so "a\0b\0" stays four bytes.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(RegistryHiveTest, DecodesAHandWrittenFileInEveryForm) {
    // The file mixes styles decode must all accept. The key line ends in CRLF while the others end
    // in LF. "DWORD" is upper case with a one-digit value. The Blob list has a one-digit byte,
    // spaces after commas, and continuation lines ending in both LF and CRLF. An indented comment
    // follows the values.
    const std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
        "; written by hand\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Maker]\r\n"
        "@=\"default\"\n"
        "\"Path\" = \"C:\\\\Dir \\\"x\\\"\"\n"
        "\"Count\"=DWORD:A\n"
        "\"Blob\"=hex:01, 2,ff,\\\n"
        "    10,\\\r\n"
        "  20\n"
        "\"Exp\"=hex(2):25,00\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\"Empty\"=hex:\n"
        "\"Gone\"=-\n"
        "   ; indented comment\n"
        "[-HKEY_CURRENT_USER\\Old\\]\n";
    // The file name only appears in error texts; ERROR_BADDB is the code decode must put on any
    // fault.
    auto doc = hive::decode(text, "hand.reg", ERROR_BADDB);
    ASSERT_TRUE(doc.ok()) << doc.error().text;
    ASSERT_EQ(doc->sections.size(), 2u);
    const auto& s = doc->sections[0];
    EXPECT_EQ(s.path, (std::vector<std::string>{"HKEY_LOCAL_MACHINE", "Software", "Maker"}));
    EXPECT_EQ(s.line, 4u);
    struct Expected { const char* name; bool remove; std::uint32_t type; std::vector<std::uint8_t> data; };
    // Expected values in file order. "@" becomes the empty name. Strings gain a trailing zero
    // byte, so "default" is 8 bytes. DWORD:A becomes little-endian 10,0,0,0. hex(2) gives
    // REG_EXPAND_SZ, hex(b) gives type 11, and an empty hex list gives zero bytes. "=-" marks a
    // removal, whose type and data are not checked.
    const Expected expected[] = {
        {"", false, platform::REG_SZ, bytes(std::string_view("default\0", 8))},
        {"Path", false, platform::REG_SZ, bytes(std::string_view("C:\\Dir \"x\"\0", 11))},
        {"Count", false, platform::REG_DWORD, {10, 0, 0, 0}},
        {"Blob", false, platform::REG_BINARY, {1, 2, 0xff, 0x10, 0x20}},
        {"Exp", false, platform::REG_EXPAND_SZ, {0x25, 0}},
        {"Q", false, 11, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"Empty", false, platform::REG_BINARY, {}},
        {"Gone", true, 0, {}},
    };
    ASSERT_EQ(s.values.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        // Names the value in any failure output, since the loop index alone would not show which
        // entry broke.
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(s.values[i].name, expected[i].name);
        EXPECT_EQ(s.values[i].remove, expected[i].remove);
        if (!expected[i].remove) {
            EXPECT_EQ(s.values[i].type, expected[i].type);
            EXPECT_EQ(s.values[i].data, expected[i].data);
        }
    }
    // The deleting key line "[-...\\Old\\]" yields a removal section; its trailing backslash adds
    // no empty name, so the path has two parts.
    EXPECT_TRUE(doc->sections[1].remove);
    EXPECT_EQ(doc->sections[1].path, (std::vector<std::string>{"HKEY_CURRENT_USER", "Old"}));
}

// Values that must come back byte for byte, including those a plain "text"
// line cannot carry.
hive::Key sample_tree() {
    // The root carries the hive root's name, the same name passed to encode below.
    hive::Key root;
    root.name = "HKEY_CURRENT_USER";
    // The subkey name holds brackets, an equals sign and quotes, which encode must write so that
    // decode still reads them as one name inside a key line.
    hive::Key& k = root.add_subkey("Software").add_subkey("Odd [name] = \"x\"");
    std::vector<std::uint8_t> long_blob;
    // i * 7 wraps modulo 256 in the cast, so the 300 bytes vary. At three characters per byte,
    // such a list cannot fit one 80-column line and must be continued.
    for (int i = 0; i < 300; ++i) long_blob.push_back(static_cast<std::uint8_t>(i * 7));
    k.set_value("", platform::REG_SZ, bytes(std::string_view("dflt\0", 5)));
    k.set_value("quote\"and\\slash", platform::REG_SZ, bytes(std::string_view("a\\b\"c\0", 6)));
    // Each of these departs from the usual form of its type: a string with no terminator, an inner
    // zero, a CR LF inside, no bytes at all, bytes above 0x7f, and a two-byte DWORD. The round
    // trip compares bytes, so whatever form encode picks must restore them exactly.
    k.set_value("no terminator", platform::REG_SZ, bytes("abc"));
    k.set_value("inner zero", platform::REG_SZ, bytes(std::string_view("a\0b\0", 4)));
    k.set_value("line break", platform::REG_SZ, bytes(std::string_view("a\r\nb\0", 5)));
    k.set_value("empty sz", platform::REG_SZ, {});
    k.set_value("ansi", platform::REG_SZ, {0xe9, 0xfc, 0});
    k.set_value("dword", platform::REG_DWORD, {0x78, 0x56, 0x34, 0x12});
    k.set_value("short dword", platform::REG_DWORD, {1, 2});
    k.set_value("blob", platform::REG_BINARY, long_blob);
    k.set_value("multi", platform::REG_MULTI_SZ, bytes(std::string_view("one\0two\0\0", 9)));
    k.set_value("none", platform::REG_NONE, {});
    k.set_value("qword", 11, {1, 2, 3, 4, 5, 6, 7, 8});
    // A type number far above the named types must also survive the round trip.
    k.set_value("big type", 0x12345, {9});
    // "Empty" is added after the odd-named key, but subkeys are kept sorted, so "Empty" takes
    // index 0 and the odd-named key index 1.
    root.find_subkey("Software")->add_subkey("Empty");
    return root;
}

TEST(RegistryHiveTest, EncodedTextDecodesToTheSameValuesWithinEightyColumns) {
    hive::Key root = sample_tree();
    // The output is decoded back and compared value by value with the tree.
    std::string text = hive::encode(root, "HKEY_CURRENT_USER");
    auto doc = hive::decode(text, "round.reg", ERROR_BADDB);
    ASSERT_TRUE(doc.ok()) << doc.error().text << "\n" << text;

    // One section per key in the tree: the root, Software, Empty and the odd-named key. Empty
    // sorts first, which puts the odd-named key at index 3.
    ASSERT_EQ(doc->sections.size(), 4u);
    EXPECT_EQ(doc->sections[3].path.back(), "Odd [name] = \"x\"");
    // subkeys[0] is Software, the root's only child; its subkeys[1] is the odd-named key, because
    // "Empty" sorts before it.
    const hive::Key& original = root.subkeys[0].subkeys[1];
    const auto& values = doc->sections[3].values;
    ASSERT_EQ(values.size(), original.values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(original.values[i].name);
        EXPECT_EQ(values[i].name, original.values[i].name);
        EXPECT_EQ(values[i].type, original.values[i].type);
        EXPECT_EQ(values[i].data, original.values[i].data);
    }

    // getline strips only '\n', so each CRLF line keeps its '\r'. A non-empty line ending in '\r'
    // rules out bare LF endings; a blank encoded line reads as "\r" and passes. The limit 81 is 80
    // visible columns plus that '\r'.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        EXPECT_LE(line.size(), 81u) << line;
    }
}

TEST(RegistryHiveTest, BrokenTextNamesTheLineAndTheFault) {
    struct Case { const char* text; std::size_t line; const char* reason; } cases[] = {
        {"", 1, "missing REGEDIT4 header"},
        {"\n\n[HKEY_LOCAL_MACHINE]\n", 3, "missing REGEDIT4 header"},
        {"REGEDIT4\n\n\"a\"=\"b\"\n", 3, "value line outside a key"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=\"b\n", 3, "unterminated string"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=\"C:\\Windows\"\n", 3, "unknown escape \\W"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=\"b\" junk\n", 3, "text after the closing quote"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=hex:01,zz\n", 3, "bad hex byte \"zz\""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=hex:01,,02\n", 3, "bad hex byte \"\""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=hex:01,\\\n  02,\\\n  0g\n\"b\"=\"\"\n", 3, "bad hex byte \"0g\""},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=dword:123456789\n", 3, "bad number"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=hex(7:00\n", 3, "hex( without ):"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\"=maybe\n", 3, "unknown value data"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE]\n\"a\" \"b\"\n", 3, "missing = after value name"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\n", 2, "key line does not end with ]"},
        {"REGEDIT4\n[]\n", 2, "empty key path"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\Software]\n", 2, "empty key name"},
        {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\X]\n\"a\"=\"b\"\n", 3, "value line under a deleted key"},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE]\r\nname=value\r\n", 3, "unrecognised line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The path is never opened; it only becomes the prefix of the error text.
        auto doc = hive::decode(c.text, "/x/HIVE.reg", ERROR_BADDB);
        ASSERT_FALSE(doc.ok());
        EXPECT_EQ(doc.error().code, ERROR_BADDB);
        std::string prefix = "/x/HIVE.reg line " + std::to_string(c.line) + ": ";
        // Only the start is compared exactly, so the reason may appear anywhere after the prefix.
        EXPECT_EQ(doc.error().text.substr(0, prefix.size()), prefix) << doc.error().text;
        EXPECT_NE(doc.error().text.find(c.reason), std::string::npos) << doc.error().text;
    }
}

// Each prefix of a valid file sits in a buffer of exactly its size, so a read
// past the end shows under the address sanitizer.
TEST(RegistryHiveTest, EveryTruncationOfAFileDecodesOrFailsWithoutOverreading) {
    std::string text = hive::encode(sample_tree(), "HKEY_CURRENT_USER");
    std::size_t failures = 0;
    // The range runs from the empty buffer (n == 0) up to the whole text (n == text.size()).
    for (std::size_t n = 0; n <= text.size(); ++n) {
        // The buffer holds exactly n bytes with no terminator. A read at index n is then a heap
        // overflow the sanitizer reports, which a std::string copy with its hidden zero would
        // mask.
        auto buffer = std::make_unique<char[]>(n);
        std::memcpy(buffer.get(), text.data(), n);
        auto doc = hive::decode(std::string_view(buffer.get(), n), "cut.reg", ERROR_BADDB);
        // A prefix may decode, for example one cut at a line end. Only failures are counted, and
        // each must still name the file and a line.
        if (!doc) {
            ++failures;
            EXPECT_NE(doc.error().text.find("cut.reg line "), std::string::npos);
        }
    }
    EXPECT_GT(failures, 0u);  // cuts inside a string or a hex list must be refused
}

}  // namespace

namespace {

// Builds "HKEY_LOCAL_MACHINE" followed by levels copies of "\\k", which is 1 + levels names. For
// example, chain(2) is "HKEY_LOCAL_MACHINE\\k\\k".
std::string chain(std::size_t levels) {
    std::string path = "HKEY_LOCAL_MACHINE";
    for (std::size_t i = 0; i < levels; ++i) path += "\\k";
    return path;
}

TEST(RegistryHiveTest, RefusesNamesAndPathsTheRegistryCannotHoldWithTheirLine) {
    // 256 characters, one past the 255-character name accepted below.
    const std::string long_name(256, 'n');
    // Zero bytes and CR appear in the messages as \x00 and \x0d. chain(513) has 514 names, 513
    // levels below the root, one over the limit. With "[-", chain(100000) checks that the depth
    // limit also covers deleting key lines.
    struct Case { std::string text; int line; const char* reason; } cases[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\So" + std::string(1, '\0') + "ft]\n", 2, "key name \"So\\x00ft\" holds a zero byte"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"a" + std::string(1, '\0') + "b\"=dword:00000001\n", 3,
         "value name \"a\\x00b\" holds a zero byte"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n\"a\rb\"=dword:00000001\n", 3, "value name \"a\\x0db\" holds a line break"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Soft\rware]\n", 2, "holds a line break"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\" + long_name + "]\n", 2, "key name longer than 255 characters"},
        {"REGEDIT4\n[" + chain(513) + "]\n", 2, "key path deeper than 512 levels"},
        {"REGEDIT4\n[-" + chain(100000) + "]\n", 2, "key path deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto doc = hive::decode(c.text, "h.reg", ERROR_BADDB);
        ASSERT_FALSE(doc.ok());
        const std::string where = "h.reg line " + std::to_string(c.line) + ": ";
        EXPECT_EQ(doc.error().text.rfind(where, 0), 0u) << doc.error().text;
        EXPECT_NE(doc.error().text.find(c.reason), std::string::npos) << doc.error().text;
    }
    // The limits themselves are allowed.
    auto at_limit = hive::decode("REGEDIT4\n[" + chain(511) + "\\" + std::string(255, 'n') + "]\n", "h.reg", ERROR_BADDB);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error().text;
    EXPECT_EQ(at_limit->sections[0].path.size(), 513u);
}

// A file whose last change is cut at every possible byte: the cut change is
// left out whole, and whatever came before it is kept.
TEST(RegistryHiveTest, AChangeCutShortAtAnyByteIsLeftOutWhole) {
    // Four lines, the last a value line whose CRLF is complete.
    const std::string base = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"a\"=dword:00000001\r\n";
    // first rewrites "a" as 2 in an existing key. last adds a key holding a 100-byte blob and a
    // removal, then deletes another key. A cut can therefore fall in a key line, a long hex list
    // or a deleting line.
    std::vector<hive::Section> first(1), last(2);
    first[0].path = {"HKEY_LOCAL_MACHINE", "Software"};
    first[0].values.push_back({"a", false, platform::REG_DWORD, {2, 0, 0, 0}});
    last[0].path = {"HKEY_LOCAL_MACHINE", "Software", "New"};
    last[0].values.push_back({"blob", false, platform::REG_BINARY, std::vector<std::uint8_t>(100, 0xab)});
    last[0].values.push_back({"a", true, 0, {}});
    last[1].path = {"HKEY_LOCAL_MACHINE", "Software", "Old"};
    last[1].remove = true;
    // whole ends exactly after the first change; text adds the second, and every prefix of that
    // second change is decoded below.
    const std::string whole = base + hive::encode_change(first);
    const std::string text = whole + hive::encode_change(last);

    // cut == whole.size() keeps none of the second change, and cut == text.size() keeps all of it.
    for (std::size_t cut = whole.size(); cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        auto doc = hive::decode(std::string_view(text).substr(0, cut), "cut.reg", ERROR_BADDB);
        ASSERT_TRUE(doc.ok()) << doc.error().text;
        // Only the full text keeps the second change. That gives 2 sections from base and first
        // plus its 2 sections, with complete_size covering every byte.
        if (cut == text.size()) {
            EXPECT_EQ(doc->complete_size, text.size());
            ASSERT_EQ(doc->sections.size(), 4u);
            EXPECT_EQ(doc->sections[2].values.size(), 2u);
            EXPECT_TRUE(doc->sections[3].remove);
            continue;
        }
        // Any shorter cut drops the second change whole, leaving the base section and the first
        // change's section with "a" = 2. The expected complete_size implies the second change
        // opens with a two-byte blank line: a cut at whole.size() + 1 leaves a lone '\r' that is
        // not counted.
        ASSERT_EQ(doc->sections.size(), 2u);
        EXPECT_EQ(doc->sections[1].values[0].data, (std::vector<std::uint8_t>{2, 0, 0, 0}));
        // A blank or comment line cut short counts for nothing either.
        EXPECT_EQ(doc->complete_size, cut < whole.size() + 2 ? whole.size() : whole.size() + 2);
    }

    // A fault inside a change that does end is a fault of the file.
    std::string bad = whole + "\r\n; change\r\n[HKEY_LOCAL_MACHINE\\X]\r\n\"a\"=dword:zz\r\n; end of change\r\n";
    auto doc = hive::decode(bad, "bad.reg", ERROR_BADDB);
    ASSERT_FALSE(doc.ok());
    EXPECT_NE(doc.error().text.find("bad.reg line 13: bad number"), std::string::npos) << doc.error().text;

    // Taken from the middle of a file, the lines count on from where it was cut.
    auto tail = hive::decode_tail("\r\n; change\r\n[HKEY_LOCAL_MACHINE]\r\n\"x\"=hex:0g\r\n; end of change\r\n", "t.reg",
                                  ERROR_BADDB, 40);
    ASSERT_FALSE(tail.ok());
    EXPECT_EQ(tail.error().text.rfind("t.reg line 43: bad hex byte", 0), 0u) << tail.error().text;
}

TEST(RegistryHiveTest, AVeryDeepTreeIsFreedWithoutRecursion) {
    // Builds a chain of 300000 keys, each the only child of the one above.
    auto root = std::make_unique<hive::Key>("HKEY_CURRENT_USER");
    hive::Key* k = root.get();
    // add_subkey returns a reference to the new child, which becomes the next parent.
    for (int i = 0; i < 300000; ++i) k = &k->add_subkey("k");
    root.reset();  // a destructor per level would overflow the stack here
}

// Random edits applied to the tree and to a plain model of what Windows
// shows: names found ignoring case, values in first-written order, subkeys
// sorted; every read by index must agree.
TEST(RegistryHiveTest, ListsAgreeWithAPlainModelThroughRandomEdits) {
    // The model keeps each value's first spelling and a single data byte, in the order values were
    // first set.
    struct ModelValue { std::string name; std::uint8_t data; };
    std::vector<ModelValue> values;
    std::vector<std::string> subkeys;
    hive::Key key;
    // A fixed seed repeats the same edits each run; next() is a linear congruential step returning
    // 15 bits.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    auto lower = [](std::string s) { return platform::to_lower(s); };
    for (int step = 0; step < 6000; ++step) {
        // Only 300 distinct names, so most steps hit a name already present.
        std::string name = "N" + std::to_string(next() % 300);
        if (next() % 2) name = platform::to_upper(name);
        auto data = static_cast<std::uint8_t>(next());
        // Both model lookups compare lower-cased names, the way the key is expected to match them.
        auto found = std::find_if(values.begin(), values.end(), [&](auto& v) { return lower(v.name) == lower(name); });
        auto sub = std::find_if(subkeys.begin(), subkeys.end(), [&](auto& s) { return lower(s) == lower(name); });
        // Setting a value is twice as likely as removing one; the remaining quarter adds or
        // removes a subkey.
        switch (next() % 4) {
        case 0:
        case 1:
            // An existing name keeps its place and first spelling, and only its data changes; a
            // new name goes last.
            key.set_value(name, platform::REG_BINARY, {data});
            if (found != values.end())
                found->data = data;
            else
                values.push_back({name, data});
            break;
        case 2:
            // remove_value must report whether it removed something, matching whether the model
            // found the name.
            EXPECT_EQ(key.remove_value(name), found != values.end());
            if (found != values.end()) values.erase(found);
            break;
        default:
            if (next() % 2) {
                // Adding a subkey that already exists leaves the model unchanged.
                key.add_subkey(name);
                if (sub == subkeys.end()) subkeys.push_back(name);
            } else {
                EXPECT_EQ(key.remove_subkey(name), sub != subkeys.end());
                if (sub != subkeys.end()) subkeys.erase(sub);
            }
            break;
        }
        // Comparing every 37 steps gives 163 checks over 6000 steps (steps 0, 37, ..., 5994).
        if (step % 37 != 0) continue;
        ASSERT_EQ(key.values.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            ASSERT_EQ(key.values[i].name, values[i].name) << "step " << step;
            ASSERT_EQ(key.values[i].data, std::vector<std::uint8_t>{values[i].data});
        }
        // The model sorts its names only at check time with platform::icompare; key.subkeys must
        // already be in that order.
        std::sort(subkeys.begin(), subkeys.end(), [](auto& a, auto& b) { return platform::icompare(a, b) < 0; });
        ASSERT_EQ(key.subkeys.size(), subkeys.size());
        for (std::size_t i = 0; i < subkeys.size(); ++i) ASSERT_EQ(key.subkeys[i].name, subkeys[i]);
    }
}

}  // namespace
