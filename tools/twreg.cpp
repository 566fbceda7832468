// twreg: the registry of a machine root, for people (in the manner of reg.exe).
//
// Works on the computer named by TWPRINTER_ROOT (or the default root). Exit
// codes: 0 done, 1 the operation failed (why on stderr), 2 the command line
// was wrong (with a short usage hint).
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"
#include "tools/command_line.h"

namespace {

using namespace platform;

// Handed to the parser as its usage text, and printed with kHelp when the first word is help.
constexpr const char* kUsage =
    "Usage:\n"
    "  twreg query  KEY [/v NAME | /ve] [/s]\n"
    "  twreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEPARATOR] [/f]\n"
    "  twreg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "  twreg import FILE\n"
    "  twreg export KEY [FILE] [/y]\n"
    "  twreg --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "KEY is ROOT[\\SUBKEY...], ROOT being HKEY_LOCAL_MACHINE (HKLM) or HKEY_CURRENT_USER (HKCU).\n"
    "Options may start with / or -; letter case does not matter; -- ends them.\n"
    "  /v NAME   the value NAME          /ve  the default (unnamed) value\n"
    "  /va       every value of the key  /s   query: the whole subtree\n"
    "  /t TYPE   REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY\n"
    "  /d DATA   the data: text; a number for REG_DWORD (decimal or 0x..); hex digits\n"
    "            for REG_BINARY; strings separated by \\0 (or by /s SEPARATOR) for\n"
    "            REG_MULTI_SZ\n"
    "  /f, /y    accepted for reg.exe habits; twreg never asks\n"
    "delete without /v, /ve or /va deletes the key with all its subkeys.\n"
    "export writes the key and its subtree as a REGEDIT4 file, to standard output\n"
    "without FILE. The machine root is $TWPRINTER_ROOT or the default root.\n";

// Thrown for any command-line mistake found after parsing. main catches it and turns its text into
// the parser's usage reply, so no run_ function returns an exit code for bad input.
struct UsageError {
    std::string what;
};

// The parsed request. An empty value_name means /ve, the unnamed default value, and nullopt means
// no value was named. take_command never lets value_name and all_values both be set.
struct Command {
    std::string verb;
    std::vector<std::string> positional;
    std::optional<std::string> value_name;  // set by /v or /ve ("")
    bool all_values = false;                // /va
    bool recursive = false;                 // query /s
    std::optional<std::string> type, data, separator;
};

// reg.exe's switches; /s takes a separator for add and means "the whole
// subtree" for query.
twtools::CommandLineParser parser_for(const std::string& verb) {
    using twtools::TakesValue;
    // The parser must know before it reads the words whether /s swallows the next word. For twreg
    // add /s , the comma becomes the separator, while for query /s stands alone.
    return twtools::CommandLineParser(
        "twreg", kUsage,
        {{"v", TakesValue::Yes}, {"ve"}, {"va"}, {"t", TakesValue::Yes}, {"d", TakesValue::Yes},
         {"s", iequals(verb, "add") ? TakesValue::Yes : TakesValue::No}, {"f"}, {"y"}},
        kHelp, twtools::Spelling::RegExe);
}

// Turns parsed words and options into a Command. The first word, lowercased, is the verb and the
// rest are positional operands. Options apply in the order given, so a repeated /t or /d keeps its
// last value, but a second /v or /ve, or /va mixed with either, is rejected.
Command take_command(const twtools::CommandLine& line) {
    Command c;
    if (line.words.empty()) throw UsageError{"missing command"};
    c.verb = to_lower(line.words[0]);
    c.positional.assign(line.words.begin() + 1, line.words.end());
    for (const auto& [name, value] : line.options) {
        auto set_name = [&](std::string n) {
            if (c.value_name || c.all_values) throw UsageError{"give only one of /v, /ve and /va"};
            c.value_name = std::move(n);
        };
        if (name == "v") {
            set_name(value);
        } else if (name == "ve") {
            set_name("");
        } else if (name == "va") {
            if (c.value_name) throw UsageError{"give only one of /v, /ve and /va"};
            c.all_values = true;
        } else if (name == "t") {
            c.type = value;
        } else if (name == "d") {
            c.data = value;
        } else if (name == "s") {
            // c.verb is already lowercased, so this agrees with the case-insensitive test in
            // parser_for.
            if (c.verb == "add")
                c.separator = value;
            else
                c.recursive = true;
        }
        // /f and /y: reg.exe would ask before overwriting; twreg never asks.
    }
    return c;
}

struct KeyName {
    RootKey root;
    std::string path;  // below the root
};

// Splits at the first backslash: HKLM\Software\X gives root HKLM and path Software\X, and a bare
// HKCU gives an empty path, meaning the root itself. An unknown root name is a usage error, not a
// registry failure.
KeyName parse_key(const std::string& text) {
    std::size_t slash = text.find('\\');
    auto root = parse_root_name(std::string_view(text).substr(0, slash));
    if (!root) throw UsageError{"unknown root key in " + text + " (use HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER)"};
    return KeyName{*root, slash == std::string::npos ? std::string() : text.substr(slash + 1)};
}

// Reports a registry failure and ends the process with exit code 1 at once. std::exit does not
// unwind the stack, so code after a must never runs on failure.
[[noreturn]] void failed(const Error& e) {
    std::cerr << "twreg: " << e.describe() << "\n";
    std::exit(1);
}

// Unwraps a Result or exits through failed, which lets the run_ functions read as straight-line
// code.
template <class T>
T must(Result<T> r) {
    if (!r) failed(r.error());
    return std::move(r).value();
}

void must(const Status& s) {
    if (!s) failed(s.error());
}

// The array index equals the registry type number, so the order must not change, and
// type_from_name relies on it too. A type past the table prints as REG_TYPE_ plus its number, e.g.
// 20 gives REG_TYPE_20.
std::string type_name(std::uint32_t type) {
    static const char* const kNames[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY",
                                         "REG_DWORD", "REG_DWORD_BIG_ENDIAN", "REG_LINK", "REG_MULTI_SZ",
                                         "REG_RESOURCE_LIST", "REG_FULL_RESOURCE_DESCRIPTOR",
                                         "REG_RESOURCE_REQUIREMENTS_LIST", "REG_QWORD"};
    if (type < std::size(kNames)) return kNames[type];
    return "REG_TYPE_" + std::to_string(type);
}

// Accepts only the five types add can write, compared without case, so reg_dword works. REG_QWORD
// and the other types are unknown to /t.
std::optional<std::uint32_t> type_from_name(const std::string& name) {
    for (std::uint32_t t : {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY})
        if (iequals(name, type_name(t))) return t;
    return std::nullopt;
}

// Renders data the way reg.exe lists it. Any type not handled below, and a REG_DWORD whose data is
// not exactly four bytes, falls through to uppercase hex pairs, e.g. bytes 0A FF give 0AFF.
std::string show_data(const RegValue& v) {
    std::string out;
    char buf[16];
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        // Stops at the first NUL so a stored terminator is not printed.
        for (auto b : v.data) {
            if (b == 0) break;
            out += static_cast<char>(b);
        }
        return out;
    case REG_DWORD:
        if (v.data.size() == 4) {
            // Little-endian: bytes 01 02 00 00 give 0x201.
            std::uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) |
                              (static_cast<std::uint32_t>(v.data[3]) << 24);
            std::snprintf(buf, sizeof buf, "0x%x", n);
            return buf;
        }
        break;
    case REG_MULTI_SZ: {
        // reg.exe shows the strings joined by a literal \0.
        std::string current;
        bool first = true;
        for (std::size_t i = 0; i < v.data.size(); ++i) {
            if (v.data[i] != 0) {
                current += static_cast<char>(v.data[i]);
                continue;
            }
            // A NUL at the start or right after another NUL ends the list. The bytes a, NUL, b,
            // NUL, NUL show as a\0b, and anything after the end is ignored.
            if (current.empty()) break;
            if (!first) out += "\\0";
            out += current;
            current.clear();
            first = false;
        }
        // Keeps a last string that has no terminating NUL.
        if (!current.empty()) out += (first ? "" : "\\0") + current;
        return out;
    }
    default:
        break;
    }
    for (auto b : v.data) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

// One line per value: name, type and data separated by four spaces, with (Default) for the unnamed
// value.
void print_value(const RegValue& v) {
    std::cout << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << type_name(v.type) << "    "
              << show_data(v) << "\n";
}

// Enumerates by index until ERROR_NO_MORE_ITEMS. Any other error ends the process through failed,
// so a returned empty vector means the key really has no values.
std::vector<RegValue> all_values(const RegKey& key) {
    std::vector<RegValue> out;
    for (std::uint32_t i = 0;; ++i) {
        auto v = key.enum_value(i);
        if (!v) {
            if (v.error().code == ERROR_NO_MORE_ITEMS) return out;
            failed(v.error());
        }
        out.push_back(std::move(v).value());
    }
}

// Same index walk as all_values, over subkey names instead of values.
std::vector<std::string> all_subkeys(const RegKey& key) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0;; ++i) {
        auto k = key.enum_key(i);
        if (!k) {
            if (k.error().code == ERROR_NO_MORE_ITEMS) return out;
            failed(k.error());
        }
        out.push_back(std::move(k).value());
    }
}

// Prints a key with its values (all, or the one named) and its subtree.
void query_tree(const RegKey& key, const std::optional<std::string>& name, int& matches) {
    std::vector<RegValue> shown;
    for (auto& v : all_values(key))
        if (!name || iequals(v.name, *name)) shown.push_back(std::move(v));
    // With a name, a key is printed only when it holds a match, and each matching value counts.
    // Without a name, every key is printed and counts once, so a key with two subkeys and no
    // deeper keys gives 3 matches.
    if (!name || !shown.empty()) {
        std::cout << "\n" << key.path() << "\n";
        for (const auto& v : shown) print_value(v);
        matches += name ? static_cast<int>(shown.size()) : 1;
    }
    // Subkeys are opened relative to this key and walked depth first. A subkey that cannot be
    // opened ends the process.
    for (const auto& sub : all_subkeys(key)) query_tree(must(key.open(sub)), name, matches);
}

// Three forms: /s walks the subtree; /v or /ve prints one value, and a missing value exits 1;
// otherwise the key's values are printed, then the full paths of its direct subkeys.
int run_query(const Command& c) {
    if (c.positional.size() != 1) throw UsageError{"query takes one KEY"};
    KeyName k = parse_key(c.positional[0]);
    RegKey key = must(RegKey::open(k.root, k.path));
    if (c.recursive) {
        int matches = 0;
        query_tree(key, c.value_name, matches);
        std::cout << "\nEnd of search: " << matches << " match(es) found.\n";
        return 0;
    }
    if (c.value_name) {
        RegValue v = must(key.query_value(*c.value_name));
        std::cout << "\n" << key.path() << "\n";
        print_value(v);
        std::cout << "\n";
        return 0;
    }
    std::cout << "\n" << key.path() << "\n";
    for (const auto& v : all_values(key)) print_value(v);
    auto subkeys = all_subkeys(key);
    std::cout << "\n";
    for (const auto& s : subkeys) std::cout << key.path() << "\\" << s << "\n";
    return 0;
}

// Trims surrounding spaces. A 0x or 0X prefix switches to hex only when digits follow, so 0x alone
// fails as a decimal number, and signs are rejected. The 32-bit check runs after each digit, so
// 4294967296 fails on its last digit, and 0x1F gives 31.
std::uint32_t parse_dword(const std::string& text) {
    std::string_view s = trim(text);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) throw UsageError{"REG_DWORD data must be a number, not \"" + text + "\""};
    unsigned long long n = 0;
    for (char ch : s) {
        int d = (ch >= '0' && ch <= '9') ? ch - '0'
                : (base == 16 && ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                : (base == 16 && ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                                          : -1;
        if (d < 0) throw UsageError{"REG_DWORD data must be a number, not \"" + text + "\""};
        n = n * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (n > 0xFFFFFFFFull) throw UsageError{"REG_DWORD data " + text + " does not fit in 32 bits"};
    }
    return static_cast<std::uint32_t>(n);
}

// Two hex digits per byte, in either case: 0aFF gives 0A FF. Empty text gives no bytes, and an odd
// length or any non-hex character is a usage error.
std::vector<std::uint8_t> parse_binary(const std::string& text) {
    std::vector<std::uint8_t> out;
    if (text.size() % 2 != 0) throw UsageError{"REG_BINARY data needs an even number of hex digits"};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto digit = [&](char ch) {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            throw UsageError{"REG_BINARY data must be hex digits, not \"" + text + "\""};
        };
        out.push_back(static_cast<std::uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    }
    return out;
}

// Splits on the separator text. By default that is the two characters backslash and zero, not a
// NUL byte. Empty text gives an empty list, and a,,b with /s , fails because its middle string is
// empty.
std::vector<std::string> parse_multi(const std::string& text, const std::optional<std::string>& separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::string sep = separator ? *separator : "\\0";
    if (sep.empty()) throw UsageError{"/s needs a separator"};
    std::size_t pos = 0;
    while (true) {
        std::size_t at = text.find(sep, pos);
        out.push_back(text.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) break;
        pos = at + sep.size();
    }
    if (!out.empty() && out.back().empty()) out.pop_back();  // "a\0b\0" ends with the separator
    for (const auto& s : out)
        if (s.empty()) throw UsageError{"REG_MULTI_SZ data cannot hold an empty string"};
    return out;
}

// Every check and data parse happens before RegKey::create. Without /v or /ve only the key is
// created. /ve sets the unnamed value.
int run_add(const Command& c) {
    if (c.positional.size() != 1) throw UsageError{"add takes one KEY"};
    if (c.all_values) throw UsageError{"add does not take /va"};
    KeyName k = parse_key(c.positional[0]);
    std::uint32_t type = REG_SZ;
    if (c.type) {
        auto t = type_from_name(*c.type);
        if (!t) throw UsageError{"unknown type " + *c.type};
        type = *t;
    }
    if (!c.value_name && (c.type || c.data)) throw UsageError{"/t and /d need /v NAME or /ve"};
    if (c.separator && type != REG_MULTI_SZ) throw UsageError{"/s SEPARATOR is for REG_MULTI_SZ"};
    std::string data = c.data.value_or("");
    // Check the data before touching the registry, so a bad command changes nothing.
    std::optional<std::uint32_t> dword;
    std::vector<std::uint8_t> binary;
    std::vector<std::string> multi;
    if (c.value_name) {
        // An empty or missing /d for REG_DWORD stores 0.
        if (type == REG_DWORD) dword = parse_dword(data.empty() ? "0" : data);
        if (type == REG_BINARY) binary = parse_binary(data);
        if (type == REG_MULTI_SZ) multi = parse_multi(data, c.separator);
    }
    RegKey key = must(RegKey::create(k.root, k.path)).key;
    if (c.value_name) {
        const std::string& name = *c.value_name;
        switch (type) {
        case REG_DWORD: must(key.set_dword(name, *dword)); break;
        case REG_BINARY: must(key.set_value(name, REG_BINARY, binary)); break;
        case REG_MULTI_SZ: must(key.set_multi_string(name, multi)); break;
        // Only REG_SZ and REG_EXPAND_SZ reach here, since type_from_name yields just five types.
        default: must(key.set_string(name, data, type)); break;
        }
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

int run_delete(const Command& c) {
    if (c.positional.size() != 1) throw UsageError{"delete takes one KEY"};
    KeyName k = parse_key(c.positional[0]);
    if (c.value_name) {
        RegKey key = must(RegKey::open(k.root, k.path));
        must(key.delete_value(*c.value_name));
    } else if (c.all_values) {
        RegKey key = must(RegKey::open(k.root, k.path));
        // The names are all collected before the first delete, so removing values cannot shift the
        // indexes that enumeration uses.
        for (const auto& v : all_values(key)) must(key.delete_value(v.name));
    } else {
        if (trim(k.path).empty() || k.path == "\\") {
            std::cerr << "twreg: a root key cannot be deleted\n";
            return 1;
        }
        // Removes the key and its whole subtree, named relative to the root's handle.
        must(RegKey::root(k.root).delete_tree(k.path));
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

// Parsing and applying the file are left to import_reg_file, and any failure exits 1.
int run_import(const Command& c) {
    if (c.positional.size() != 1) throw UsageError{"import takes one FILE"};
    must(import_reg_file(c.positional[0]));
    std::cout << "The operation completed successfully.\n";
    return 0;
}

// /y is accepted but has no effect, since an existing FILE is truncated. Without FILE the text
// goes to standard output unchanged.
int run_export(const Command& c) {
    if (c.positional.empty() || c.positional.size() > 2) throw UsageError{"export takes KEY and an optional FILE"};
    KeyName k = parse_key(c.positional[0]);
    RegKey key = must(RegKey::open(k.root, k.path));
    std::string text = must(key.export_text());
    if (c.positional.size() == 1) {
        std::cout << text;
        return 0;
    }
    std::ofstream out(c.positional[1], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close, so a failed open, write or flush all end here with exit code 1.
    if (!out) {
        std::cerr << "twreg: cannot write " << c.positional[1] << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[1] is read before parsing because the meaning of /s depends on the verb. The verb must
    // therefore be the first argument for add's /s to take a separator.
    const twtools::CommandLineParser parser = parser_for(argc > 1 ? argv[1] : "");
    twtools::CommandLine line;
    // A returned code means the parser has already dealt with the line (help, version or a parse
    // error), and twreg exits with it.
    if (auto code = parser.parse(argc, argv, line)) return *code;
    // The help word, in any case, prints the same full text as --help.
    if (!line.words.empty() && iequals(line.words[0], "help")) {
        std::cout << kUsage << kHelp;
        return 0;
    }
    try {
        Command c = take_command(line);
        int (*run)(const Command&) = c.verb == "query"    ? run_query
                                     : c.verb == "add"    ? run_add
                                     : c.verb == "delete" ? run_delete
                                     : c.verb == "import" ? run_import
                                     : c.verb == "export" ? run_export
                                                          : nullptr;
        if (!run) throw UsageError{"unknown command " + line.words[0]};
        // The machine root is prepared only once the verb is known, so a mistyped command touches
        // nothing. UsageErrors thrown inside run, such as a bad KEY, are still caught below.
        if (auto root = ensure_machine_root(); !root) failed(root.error());
        return run(c);
    } catch (const UsageError& e) {
        return parser.usage_error(e.what);
    }
}
