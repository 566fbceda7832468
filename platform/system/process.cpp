// The host-independent half of process.h: command-line splitting and
// quoting, and finding the program a command line names.
#include "platform/system/process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/base/text.h"
#include "platform/machine/paths.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Only space and tab separate arguments, so a newline or other whitespace stays inside the
// argument it sits in.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Makes the error this thread's last error before returning it, so each failing return here both
// reports the error and records it.
Error fail(Error error) {
    error.make_last();
    return error;
}

// Needs more than four characters, so a name that is exactly ".exe" is never cut down to an empty
// name; the suffix compares without letter case, so "X.EXE" and "x.Exe" both qualify.
bool ends_with_exe(std::string_view name) {
    return name.size() > 4 && iequals(name.substr(name.size() - 4), ".exe");
}

// Resolves the name in the folder without regard to letter case and accepts it only as a regular
// file the host lets us execute; a failing file check (no such folder, no permission) simply
// counts as no match.
std::optional<fs::path> runnable_in(const fs::path& folder, std::string_view name) {
    fs::path candidate = find_case_insensitive(folder / std::string(name));
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    return std::nullopt;
}

}  // namespace

// Leading blanks are skipped, and a line that is empty or all blanks gives no arguments at all,
// which create_process() turns into ERROR_INVALID_PARAMETER.
std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) return args;

    // The program: quotes delimit it, backslashes mean nothing.
    std::string program;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program += line[i++];
        // An unclosed quote lets the program run to the end of the line. Text right after the
        // closing quote starts a new argument: `"prog"x y` gives prog, x, y.
        if (i < n) ++i;
    } else {
        while (i < n && !is_blank(line[i])) program += line[i++];
    }
    args.push_back(std::move(program));

    // Each pass reads one argument. A blank ends it only outside a quoted run, and a bare `""`
    // gives an empty argument.
    while (true) {
        while (i < n && is_blank(line[i])) ++i;
        if (i == n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !is_blank(line[i]))) {
            char c = line[i];
            // The whole backslash run is counted first, because its meaning depends on whether a
            // quote follows. For example, `a\\\"b` (three backslashes, then a quote) gives one
            // backslash and a literal quote: a\"b.
            if (c == '\\') {
                size_t count = 0;
                while (i < n && line[i] == '\\') {
                    ++count;
                    ++i;
                }
                // With an even count, half the backslashes are kept and the quote is left for the
                // next pass to open or close a run. With an odd count, the last backslash turns
                // the quote into a literal one, and that quote is consumed here.
                if (i < n && line[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (c == '"') {
                // Inside a run, two quotes give one literal quote and the run goes on: `"a""b"`
                // gives a"b. Any other quote only switches the run on or off and is itself
                // dropped.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// Arguments are joined with single spaces. An argument is quoted only when it is empty or holds a
// space, tab or quote, so that split_command_line() reads it back as one argument.
std::string join_command_line(std::span<const std::string> arguments) {
    std::string line;
    for (size_t k = 0; k < arguments.size(); ++k) {
        const std::string& arg = arguments[k];
        if (k > 0) line += ' ';
        bool needs_quotes = arg.empty() || arg.find_first_of(" \t\"") != std::string::npos;
        // The program is wrapped in bare quotes with no escaping, because the splitter takes
        // backslashes in it literally and ends it at the next quote.
        if (k == 0) {
            if (needs_quotes) line += '"' + arg + '"';
            else line += arg;
            continue;
        }
        if (!needs_quotes) {
            line += arg;
            continue;
        }
        line += '"';
        // Backslashes are counted instead of copied, since how many to write depends on what comes
        // after them.
        size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            // For example, `a\"b` is written as `"a\\\"b"`: the one backslash before the quote
            // becomes 2*1+1 = 3.
            backslashes = 0;
            line += c;
        }
        // Backslashes before the closing quote are doubled too.
        line.append(backslashes * 2, '\\');
        // For example, the argument `C:\my dir\` becomes `"C:\my dir\\"`: the last backslash is
        // doubled so the closing quote is not read as a literal one.
        line += '"';
    }
    return line;
}

// An empty name fails with ERROR_INVALID_PARAMETER. The name is whatever follows the last slash or
// backslash, and it is searched as written first, then without ".exe".
Result<std::string> find_program(std::string_view program) {
    if (program.empty()) return fail(Error{ERROR_INVALID_PARAMETER, "no program named"});
    auto cut = program.find_last_of("\\/");
    std::string_view name = cut == std::string_view::npos ? program : program.substr(cut + 1);
    std::vector<std::string_view> names{name};
    // "X.EXE" is tried as X.EXE and then as X; a name without the suffix is tried only as written.
    if (ends_with_exe(name)) names.push_back(name.substr(0, name.size() - 4));

    std::vector<fs::path> folders;
    // When a folder is given, its part (trailing separator included) is turned into a host path.
    // It must be an existing directory, otherwise the result is ERROR_PATH_NOT_FOUND, and that
    // folder is the only one searched.
    if (cut != std::string_view::npos) {
        auto folder = to_host_path(program.substr(0, cut + 1));
        if (!folder) return fail(folder.error());
        std::error_code ec;
        if (!fs::is_directory(*folder, ec))
            return fail(Error{ERROR_PATH_NOT_FOUND, "no folder " + std::string(program.substr(0, cut + 1))});
        folders.push_back(*folder);
    } else {
        // Search order without a folder: our executable's folder, the current folder, the system
        // folder, the Windows folder, then each non-empty entry of the host PATH in order.
        std::error_code ec;
        folders.push_back(fs::read_symlink("/proc/self/exe", ec).parent_path());
        folders.push_back(fs::current_path(ec));
        if (auto sys = system_directory_host_path()) folders.push_back(*sys);
        if (auto win = windows_directory_host_path()) folders.push_back(*win);
        if (const char* path = std::getenv("PATH"))
            for (const auto& folder : split(path, ':'))
                if (!folder.empty()) folders.push_back(folder);
    }
    // Folders take precedence over name forms: X in an earlier folder beats X.EXE in a later one,
    // but within one folder X.EXE is tried before X.
    for (const auto& folder : folders)
        for (auto candidate : names)
            if (auto found = runnable_in(folder, candidate)) return found->string();
    // Reached only when no folder holds a runnable file under either form of the name.
    return fail(Error{ERROR_FILE_NOT_FOUND, "no program " + std::string(program)});
}

}  // namespace platform
