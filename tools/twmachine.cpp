// twmachine: shows and changes the facts of a simulated computer (its machine
// root), and translates its Windows paths.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/paths.h"
#include "tools/command_line.h"

namespace {

// Shown for --help, for the help word and with usage errors. It lists the facts that refusal
// checks.
constexpr const char* kUsage =
    "usage: twmachine show [--json]      print the machine root and its facts\n"
    "       twmachine set KEY VALUE      change a fact (a drive as LETTER: FOLDER)\n"
    "       twmachine path WINDOWS-PATH  print the host file behind a Windows path\n"
    "       twmachine --help | --version\n"
    "Facts: ComputerName, PlatformId (1 or 2), MajorVersion, MinorVersion,\n"
    "BuildNumber, ServicePack, ProductSuite, Addresses, BroadcastTargets (IPv4\n"
    "addresses, comma-separated), PortOffset (0-65535), TickBias, ScreenWidth,\n"
    "ScreenHeight (1-16384), WindowsDirectory, SystemDirectory, TempDirectory\n"
    "(X:\\ paths).\n"
    "The computer is the machine root named by TWPRINTER_ROOT (default:\n"
    "$XDG_DATA_HOME/twprinter or ~/.local/share/twprinter), created on first use.\n"
    "Exit codes: 0 done, 1 failed, 2 bad command line or a value refused.\n";

// Built once, on the first call, and shared by main and usage_error.
const twtools::CommandLineParser& parser() {
    static const twtools::CommandLineParser p("twmachine", kUsage, {{"json"}});
    return p;
}

int usage_error(const std::string& what) { return parser().usage_error(what); }

// Every platform failure gives exit 1, as the usage text states.
int fail(const platform::Error& e) {
    std::fprintf(stderr, "twmachine: %s\n", e.describe().c_str());
    return 1;
}

enum class FactKind { Text, Name, Number, Addresses, WindowsPath };

// `low` and `high` bound only Number facts. Their defaults span the full unsigned 32-bit range.
struct Fact {
    const char* key;
    FactKind kind;
    unsigned long low = 0, high = 0xFFFFFFFFul;
};

// The facts the computer reads; a value is checked before it is written, so
// a fact that would be read back as its default is never stored.
constexpr Fact kFacts[] = {
    {"ComputerName", FactKind::Name},
    {"PlatformId", FactKind::Number, 1, 2},
    {"MajorVersion", FactKind::Number},
    {"MinorVersion", FactKind::Number},
    {"BuildNumber", FactKind::Number},
    {"ServicePack", FactKind::Text},
    {"ProductSuite", FactKind::Text},
    {"Addresses", FactKind::Addresses},
    {"BroadcastTargets", FactKind::Addresses},
    {"PortOffset", FactKind::Number, 0, 65535},
    {"TickBias", FactKind::Number},
    {"ScreenWidth", FactKind::Number, 1, 16384},
    {"ScreenHeight", FactKind::Number, 1, 16384},
    {"WindowsDirectory", FactKind::WindowsPath},
    {"SystemDirectory", FactKind::WindowsPath},
    {"TempDirectory", FactKind::WindowsPath},
    {"AnsiCodePage", FactKind::Number, 1, 65535},
    {"UserLanguage", FactKind::Number, 1, 65535},
};

// Only digits are allowed, at most 10, so signs, spaces and hex are refused. For example,
// PortOffset "70000" fails the bound 65535.
bool is_number(const std::string& v, unsigned long low, unsigned long high) {
    if (v.empty() || v.size() > 10) return false;
    for (char c : v)
        if (c < '0' || c > '9') return false;
    unsigned long n = std::strtoul(v.c_str(), nullptr, 10);
    return n >= low && n <= high;
}

bool is_address_list(const std::string& v) {
    if (v.empty()) return false;
    for (std::size_t at = 0; at <= v.size();) {
        std::size_t comma = v.find(',', at);
        if (comma == std::string::npos) comma = v.size();
        std::string item = v.substr(at, comma - at);
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        in_addr a{};
        if (::inet_pton(AF_INET, item.c_str(), &a) != 1) return false;
        at = comma + 1;
    }
    return true;
}

// Why `value` cannot be `key`'s value, or empty when it can.
std::string refusal(const std::string& key, const std::string& value) {
    // A letter followed by a colon names a drive. Any non-empty folder is accepted here without
    // further checks.
    if (key.size() == 2 && key[1] == ':') {
        const char letter = key[0];
        if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
            return "a drive is a letter and a colon, not " + key;
        if (value.empty()) return "drive " + key + " needs a folder";
        return {};
    }
    // Keys are matched without regard to case. A key that is neither a drive nor in kFacts falls
    // through to the last return.
    for (const auto& f : kFacts) {
        if (!platform::iequals(f.key, key)) continue;
        switch (f.kind) {
        case FactKind::Text: return {};
        case FactKind::Name:
            return value.empty() || value.size() > 15 ? key + " is 1 to 15 characters" : std::string();
        case FactKind::Number:
            if (is_number(value, f.low, f.high)) return {};
            return key + " is a number from " + std::to_string(f.low) + " to " + std::to_string(f.high) + ", not \"" +
                   value + "\"";
        case FactKind::Addresses:
            return is_address_list(value) ? std::string() : key + " is IPv4 addresses, comma-separated, not \"" + value + "\"";
        // Only the shape is checked: a second character ':' and a third '\'. The drive letter
        // itself is not checked.
        case FactKind::WindowsPath:
            return value.size() >= 3 && value[1] == ':' && value[2] == '\\'
                       ? std::string()
                       : key + " is a Windows path such as C:\\WINNT, not \"" + value + "\"";
        }
    }
    return "no fact is called " + key + " (twmachine --help lists them)";
}

}  // namespace

int main(int argc, char** argv) {
    twtools::CommandLine line;
    if (auto code = parser().parse(argc, argv, line)) return *code;
    const std::vector<std::string>& words = line.words;
    if (words.empty()) return usage_error("missing command");
    const std::string& command = words[0];
    // The word "help" prints the usage to stdout and exits 0.
    if (command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const bool json = line.has("json");
    // --json is accepted only with show.
    if (json && command != "show") return usage_error("--json is for show");
    if (command == "show" && words.size() == 1) {
        // The machine root is made ready, and created on first use as the usage text states,
        // before its facts are read.
        auto root = platform::ensure_machine_root();
        if (!root) return fail(root.error());
        auto lines = platform::machine_fact_lines();
        if (!lines) return fail(lines.error());
        if (json) {
            nlohmann::json facts = nlohmann::json::object();
            for (const auto& [key, value] : *lines) facts[key] = value;
            std::printf("%s\n", nlohmann::json{{"machine-root", root->string()}, {"facts", facts}}.dump(2).c_str());
            return 0;
        }
        std::printf("Machine root: %s\n", root->c_str());
        for (const auto& [key, value] : *lines) std::printf("  %-18s %s\n", key.c_str(), value.c_str());
        return 0;
    }
    // refusal runs before anything is written, so a refused value gives exit 2 and leaves the
    // machine root untouched. A failed write gives exit 1.
    if (command == "set" && words.size() == 3) {
        if (std::string why = refusal(words[1], words[2]); !why.empty()) return usage_error(why);
        platform::Status s = platform::set_machine_fact(words[1], words[2]);
        return s ? 0 : fail(s.error());
    }
    if (command == "path" && words.size() == 2) {
        // Translates through the machine root, and prints nothing but the path on success so
        // scripts can use it.
        auto host = platform::to_host_path(words[1]);
        if (!host) return fail(host.error());
        std::printf("%s\n", host->c_str());
        return 0;
    }
    return usage_error("bad command line for '" + command + "'");
}
