// The one command-line parser of the tools: getopt_long, wrapped once, so that
// every tool reads its options alike.
//
// What every tool gets from it:
//   --name=value and --name value; options anywhere among the words; "--"
//   ends the options (what follows is words, even "-x"); --help and -h print
//   the usage on standard output and exit 0; --version prints "TOOL VERSION"
//   and exits 0; every mistake (an unknown option, a missing or unwanted
//   value) is one line on standard error, "TOOL: what (usage: TOOL --help)",
//   and exit code 2. A tool run with no words at all also gets its synopsis.
//   A dash and a digit ("-4") is a word, a number, never an option; words
//   and values come back as the person wrote them.
// The registry editor keeps reg.exe's spelling: options start with one dash
// or a slash and letter case does not matter ("/v NAME", "-VE"); a slash word
// that names none of its options stays a word (a file name).
//
// The tool's commands check their own words and report through
// usage_error(), so their mistakes read the same.
//
// Not thread-safe: getopt keeps its state in globals; parse once, in main.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twtools {

// Exit codes every tool shares.
inline constexpr int kExitDone = 0;
inline constexpr int kExitUsage = 2;
// A command that waits (for a printer, a program, a window) gave up at its
// --timeout.
inline constexpr int kExitTimedOut = 6;

enum class TakesValue { No, Yes };

struct OptionSpec {
    const char* name;  // without dashes
    TakesValue value = TakesValue::No;
};

enum class Spelling {
    Gnu,     // --name[=value], -h
    RegExe,  // -name or /name, letter case ignored
};

// The words and options of one command line, in the order given.
struct CommandLine {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options;  // name, value ("" for a flag)

    bool has(std::string_view name) const;
    // The last value given for `name`.
    std::optional<std::string> value(std::string_view name) const;
};

class CommandLineParser {
public:
    // `usage` is the synopsis (starts the help, and follows the mistake of a
    // tool run bare); `details` the rest of the help.
    CommandLineParser(std::string tool, std::string usage, std::vector<OptionSpec> options,
                      std::string details = {}, Spelling spelling = Spelling::Gnu);

    // A tool that does its one job with no words at all (a server started
    // with its defaults) is not refused when run bare.
    CommandLineParser& runs_bare() {
        runs_bare_ = true;
        return *this;
    }

    // Parses argv into `out`. Returns nothing when the tool should go on with
    // `out`, or the code to exit with: the help, the version or the mistake
    // has been printed.
    [[nodiscard]] std::optional<int> parse(int argc, char** argv, CommandLine& out) const;

    // "TOOL: WHAT (usage: TOOL --help)" on standard error; returns 2.
    int usage_error(std::string_view what) const;
    // "TOOL: WHAT" on standard error; returns 6.
    int timed_out(std::string_view what) const;

    const std::string& tool() const { return tool_; }

private:
    std::string tool_, usage_, details_;
    std::vector<OptionSpec> options_;
    Spelling spelling_;
    bool runs_bare_ = false;
};

// A --timeout value: whole milliseconds, 0 to 2^31-1 (what a wait takes).
std::optional<std::uint32_t> parse_milliseconds(std::string_view text);

}  // namespace twtools
