// getopt_long runs in "return in order" mode ("-" first in its option
// string): each word comes back in its place, so words and options may mix
// without getopt moving argv about, and POSIXLY_CORRECT in a person's
// environment does not change what a tool accepts. A leading ":" makes a
// missing value its own answer, so every mistake is told apart without
// getopt printing anything itself.
#include "tools/command_line.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>

#include "platform/base/text.h"
#include "tools/tool_version.h"

namespace twtools {
namespace {

// getopt's answers for our long options: the table index above this.
constexpr int kFirstOptionId = 1000;
constexpr int kWordAnswer = 1;  // what getopt returns for a word in "-" mode

}  // namespace

bool CommandLine::has(std::string_view name) const {
    for (const auto& [n, v] : options)
        if (n == name) return true;
    return false;
}

std::optional<std::string> CommandLine::value(std::string_view name) const {
    std::optional<std::string> last;
    for (const auto& [n, v] : options)
        if (n == name) last = v;
    return last;
}

CommandLineParser::CommandLineParser(std::string tool, std::string usage, std::vector<OptionSpec> options,
                                     std::string details, Spelling spelling)
    : tool_(std::move(tool)),
      usage_(std::move(usage)),
      details_(std::move(details)),
      options_(std::move(options)),
      spelling_(spelling) {
    options_.push_back({"help"});
    options_.push_back({"version"});
}

int CommandLineParser::usage_error(std::string_view what) const {
    std::fprintf(stderr, "%s: %.*s (usage: %s --help)\n", tool_.c_str(), static_cast<int>(what.size()), what.data(),
                 tool_.c_str());
    return kExitUsage;
}

int CommandLineParser::timed_out(std::string_view what) const {
    std::fprintf(stderr, "%s: %.*s\n", tool_.c_str(), static_cast<int>(what.size()), what.data());
    return kExitTimedOut;
}

std::optional<int> CommandLineParser::parse(int argc, char** argv, CommandLine& out) const {
    out = {};
    if (argc < 2 && !runs_bare_) {
        // Run bare, a tool says what it is missing and how it is used.
        usage_error("missing command");
        std::fputs(usage_.c_str(), stderr);
        return kExitUsage;
    }
    // `args` is what getopt reads; `spelled` what the person wrote, for messages.
    std::vector<std::string> args(argv, argv + argc), spelled = args;
    if (spelling_ == Spelling::RegExe) {
        for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
            std::string& a = args[i];
            if (a == "/?") {
                a = "--help";
                continue;
            }
            if (a.size() < 2 || (a[0] != '/' && a[0] != '-') || a[1] == '-') continue;
            for (const auto& o : options_)
                if (platform::iequals(std::string_view(a).substr(1), o.name)) a = std::string("-") + o.name;
        }
    }
    // No tool has an option named by a digit: "-4" is a word (a number a
    // command refuses or takes), hidden from getopt as one.
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i)
        if (args[i].size() >= 2 && args[i][0] == '-' && args[i][1] >= '0' && args[i][1] <= '9') args[i][0] = '#';
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // A word or a value as the person wrote it: getopt's optarg is an element
    // of what it read, or the part after "=" of an element left as written.
    auto as_written = [&](const char* text) -> std::string {
        for (std::size_t i = 0; i < args.size(); ++i)
            if (pointers[i] == text) return spelled[i];
        return text;
    };
    std::vector<option> table;
    for (std::size_t i = 0; i < options_.size(); ++i)
        table.push_back({options_[i].name, options_[i].value == TakesValue::Yes ? required_argument : no_argument,
                         nullptr, kFirstOptionId + static_cast<int>(i)});
    table.push_back({nullptr, 0, nullptr, 0});

    const int help_id = kFirstOptionId + static_cast<int>(options_.size()) - 2;
    const int version_id = help_id + 1;
    const bool gnu = spelling_ == Spelling::Gnu;
    opterr = 0;
    optind = 0;  // afresh
    for (;;) {
        const int c = gnu ? ::getopt_long(argc, pointers.data(), "-:h", table.data(), nullptr)
                          : ::getopt_long_only(argc, pointers.data(), "-:", table.data(), nullptr);
        if (c == -1) break;
        const std::string& arg = spelled[static_cast<std::size_t>(optind - 1)];
        if (c == kWordAnswer) {
            out.words.push_back(as_written(optarg));
            continue;
        }
        if (c == 'h' || c == help_id) {
            std::fputs(usage_.c_str(), stdout);
            std::fputs(details_.c_str(), stdout);
            return kExitDone;
        }
        if (c == version_id) {
            std::printf("%s %s\n", tool_.c_str(), kVersion);
            return kExitDone;
        }
        if (c == ':') return usage_error(arg + " needs a value");
        if (c == '?') {
            if (optopt >= kFirstOptionId) return usage_error(arg.substr(0, arg.find('=')) + " takes no value");
            if (optopt != 0) return usage_error(std::string("unknown option -") + static_cast<char>(optopt));
            return usage_error("unknown option " + arg);
        }
        const OptionSpec& known = options_[static_cast<std::size_t>(c - kFirstOptionId)];
        out.options.emplace_back(known.name, optarg ? as_written(optarg) : std::string());
    }
    for (int i = optind; i < argc; ++i) out.words.push_back(spelled[static_cast<std::size_t>(i)]);
    return std::nullopt;
}

std::optional<std::uint32_t> parse_milliseconds(std::string_view text) {
    std::uint32_t ms = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || ms > 0x7FFFFFFFu) return std::nullopt;
    return ms;
}

}  // namespace twtools
