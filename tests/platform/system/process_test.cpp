/*
 * Tests command-line splitting and joining against the Windows runtime quoting rules, then starts
 * a child test program through create_process and checks what reaches it. The fixture copies that
 * program into the system folder as TWCHILD; options() picks its behaviour through TWP_CHILD_MODE
 * and names its report file, and run() starts a child, waits on its handle and returns the exit
 * code.
 */
#include "platform/system/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/kernel/event.h"
#include "platform/kernel/wait.h"
#include "platform/machine/paths.h"
#include "tests/support/test_root.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

using Args = std::vector<std::string>;

TEST(CommandLineTest, SplitsByTheWindowsRuntimeRules) {
    // Backslashes count only before a quote: 2n backslashes then a quote give n backslashes and
    // the quote toggles quoting, so a\\"b c" gives a\b c, while 2n+1 give n and a literal quote.
    struct Case {
        const char* line;
        Args expected;
    } cases[] = {
        {R"(prog a b)", Args{"prog", "a", "b"}},
        {"prog\t a \t\tb  ", Args{"prog", "a", "b"}},
        {R"(prog  "a b"   c)", Args{"prog", "a b", "c"}},
        {R"(prog a"b c"d)", Args{"prog", "ab cd"}},
        {R"(prog a\\b\c)", Args{"prog", R"(a\\b\c)"}},
        {R"(prog a\"b)", Args{"prog", R"(a"b)"}},
        {R"(prog a\\"b c")", Args{"prog", R"(a\b c)"}},
        {R"(prog a\\\"b)", Args{"prog", R"(a\"b)"}},
        {R"(prog a\\\\"b")", Args{"prog", R"(a\\b)"}},
        {R"(prog "a""b")", Args{"prog", R"(a"b)"}},
        {R"(prog "a""b c")", Args{"prog", R"(a"b c)"}},
        {R"(prog "" x)", Args{"prog", "", "x"}},
        {R"(prog "unterminated arg)", Args{"prog", "unterminated arg"}},
        {R"(prog \\server\share\)", Args{"prog", R"(\\server\share\)"}},
        {R"("C:\Program Files\X.EXE" x)", Args{R"(C:\Program Files\X.EXE)", "x"}},
        {R"("C:\Dir\" next)", Args{R"(C:\Dir\)", "next"}},
        {R"(C:\a\"b x)", Args{R"(C:\a\"b)", "x"}},
        {R"("prog"x y)", Args{"prog", "x", "y"}},
        {"", Args{}},
        {"  \t ", Args{}},
    };
    // The first word follows its own rule: backslashes are literal and a quoted name ends at its
    // closing quote, so "C:\Dir\" ends after the backslash and "prog"x splits into prog and x.
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.expected) << c.line;
}

TEST(CommandLineTest, JoinedArgumentsSplitBackUnchanged) {
    // Each list is joined and split again and must come back unchanged, including empty and
    // tab-only arguments, lone quotes and trailing backslashes.
    const Args tricky[] = {
        {"prog", "plain", "two words", "", "quote\"inside", "trailing\\", "trail space\\", "\\\\server\\share"},
        {"C:\\Program Files\\app.exe", "a\\\\\"b", "\t", "\"", "\\\"", "x\\\\ y\\\\"},
        {"prog"},
    };
    for (const auto& args : tricky) {
        std::string line = join_command_line(args);
        EXPECT_EQ(split_command_line(line), args) << line;
    }
    // Quotes are added only where needed: a trailing backslash in a bare argument stays single,
    // but inside quotes it is doubled so it cannot escape the closing quote, and inner quotes
    // become \".
    struct Case {
        Args args;
        const char* line;
    } exact[] = {
        {{"prog", "a b"}, R"(prog "a b")"},
        {{"prog", R"(x\)"}, R"(prog x\)"},
        {{"prog", R"(a b\)"}, R"(prog "a b\\")"},
        {{"prog", R"(say "hi")"}, R"(prog "say \"hi\"")"},
        {{"C:\\My Tools\\t.exe"}, R"("C:\My Tools\t.exe")"},
    };
    for (const auto& c : exact) EXPECT_EQ(join_command_line(c.args), c.line);
}

// A computer with the test child program in its system folder as TWCHILD,
// and a report file the child writes what it saw into.
class ProcessTest : public ::testing::Test {
protected:
    ProcessTest() {
        // The copy has an upper-case name and no extension; tests reach it as twchild, TWCHILD.EXE
        // and TwChild.Exe.
        system_ = *system_directory_host_path();
        fs::copy_file(TWP_CHILD_PROGRAM, system_ / "TWCHILD");
        report_ = root_.path() / "report.txt";
    }

    ProcessOptions options(const std::string& mode, std::vector<std::string> extra = {}) {
        ProcessOptions o;
        o.environment = {"TWP_CHILD_MODE=" + mode, "TWP_REPORT=" + report_.string()};
        o.environment.insert(o.environment.end(), extra.begin(), extra.end());
        return o;
    }
    std::vector<std::string> report() {
        std::ifstream in(report_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Starts a child, waits for it and gives its exit code.
    std::uint32_t run(const std::string& line, const ProcessOptions& o) {
        auto started = create_process(line, o);
        if (!started) {
            ADD_FAILURE() << line << ": " << started.error().describe();
            return 0xDEAD;
        }
        UniqueHandle process(started->process);
        EXPECT_EQ(wait_for_single_object(process.get(), kInfinite), WAIT_OBJECT_0);
        return *get_exit_code_process(process.get());
    }

    twtest::TempMachineRoot root_;
    fs::path system_;
    fs::path report_;
};

TEST_F(ProcessTest, UpperCaseExeNameInTheSystemFolderGetsItsArgumentsAndLineVerbatim) {
    Args args{"two words", "quote\"d", "back\\slash\\", "", "C:\\Dir\\"};
    // Extra blanks between arguments: only the verbatim line keeps them.
    std::string line = "twchild.exe  ";
    // Joining {"p", a} quotes a as needed and dropping "p " leaves just that argument, so two
    // words becomes "two words".
    for (const auto& a : args) line += join_command_line(Args{"p", a}).substr(2) + "  ";
    EXPECT_EQ(run(line, options("report")), 0u);
    auto seen = report();
    ASSERT_GE(seen.size(), 1u + args.size());
    // The first report line is the child's get_command_line, which must be the exact line given,
    // double blanks and all, while the arg= lines hold the split arguments.
    EXPECT_EQ(seen[0], line);
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(seen[1 + i], "arg=" + args[i]);
}

TEST_F(ProcessTest, ProgramsAreFoundByPathAndOnTheHostPath) {
    // A path under C:\WINNT\SYSTEM32 in any case finds TWCHILD, a quoted host path works, and
    // SH.EXE is found on the host path.
    EXPECT_EQ(run("C:\\WINNT\\SYSTEM32\\TwChild.Exe", options("exit", {"TWP_EXIT_CODE=4"})), 4u);
    EXPECT_EQ(run("\"" + (system_ / "TWCHILD").string() + "\"", options("exit", {"TWP_EXIT_CODE=6"})), 6u);
    EXPECT_EQ(run("SH.EXE -c \"exit 5\"", {}), 5u);

    // An executable file that is neither a script nor a program must fail with
    // ERROR_BAD_EXE_FORMAT rather than start.
    std::ofstream(system_ / "NOTAPROG") << "neither a script nor a program";
    ::chmod((system_ / "NOTAPROG").c_str(), 0755);
    struct Case {
        const char* line;
        WinError code;
    } failures[] = {
        {"nosuchprogram.exe", ERROR_FILE_NOT_FOUND},
        {"C:\\NoFolder\\twchild.exe", ERROR_PATH_NOT_FOUND},
        {"", ERROR_INVALID_PARAMETER},
        {"notaprog.exe", ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& f : failures) {
        set_last_error(ERROR_SUCCESS);
        auto started = create_process(f.line);
        ASSERT_FALSE(started.ok()) << f.line;
        EXPECT_EQ(started.error().code, f.code) << f.line << ": " << started.error().describe();
        EXPECT_EQ(last_error(), f.code) << f.line;
    }
}

TEST_F(ProcessTest, CurrentFolderIsSearchedBeforeTheSystemFolder) {
    fs::path here = root_.path() / "here";
    fs::create_directories(here);
    // A script named TwChild in the current folder wins over the system folder's TWCHILD, shown by
    // exit code 9 instead of 4.
    std::ofstream(here / "TwChild") << "#!/bin/sh\nexit 9\n";
    fs::permissions(here / "TwChild", fs::perms::owner_all);
    fs::path before = fs::current_path();
    fs::current_path(here);
    std::uint32_t from_here = run("TWCHILD.EXE", options("exit", {"TWP_EXIT_CODE=4"}));
    fs::current_path(before);
    EXPECT_EQ(from_here, 9u);
    EXPECT_EQ(run("TWCHILD.EXE", options("exit", {"TWP_EXIT_CODE=4"})), 4u);
}

TEST_F(ProcessTest, ExitStatusOrSignalBecomesTheExitCode) {
    // A child killed by a signal reports 128 plus the signal number, so SIGTERM's 15 gives 143,
    // while exit codes up to 255 pass as they are.
    struct Case {
        const char* mode;
        const char* setting;
        std::uint32_t code;
    } cases[] = {
        {"exit", "TWP_EXIT_CODE=0", 0},
        {"exit", "TWP_EXIT_CODE=3", 3},
        {"exit", "TWP_EXIT_CODE=255", 255},
        {"signal", "TWP_SIGNAL=15", 128 + SIGTERM},
    };
    for (const auto& c : cases) EXPECT_EQ(run("twchild", options(c.mode, {c.setting})), c.code) << c.setting;
}

TEST_F(ProcessTest, StillActiveUntilTheChildEnds) {
    fs::path fifo = root_.path() / "exit.fifo";
    // The child blocks reading the FIFO, so it keeps running until the test writes its exit code.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto started = create_process("TWCHILD.EXE", options("fifo", {"TWP_FIFO=" + fifo.string()}));
    ASSERT_TRUE(started.ok()) << started.error().describe();
    UniqueHandle process(started->process);
    EXPECT_EQ(get_process_id(process.get()), started->process_id);
    EXPECT_NE(started->process_id, get_current_process_id());
    EXPECT_EQ(get_current_process_id(), static_cast<std::uint32_t>(::getpid()));

    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_for_single_object(process.get(), 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    EXPECT_EQ(*get_exit_code_process(process.get()), STILL_ACTIVE);

    std::ofstream(fifo) << "42\n";  // opens once the child listens
    EXPECT_EQ(wait_for_single_object(process.get(), kInfinite), WAIT_OBJECT_0);
    EXPECT_EQ(*get_exit_code_process(process.get()), 42u);
    EXPECT_EQ(wait_for_process(process.get(), 0), WAIT_OBJECT_0);
}

TEST_F(ProcessTest, TerminateWakesEveryWaiterAndReportsTheGivenCode) {
    auto started = create_process("twchild.exe", options("sleep"));
    ASSERT_TRUE(started.ok()) << started.error().describe();
    UniqueHandle process(started->process);
    std::uint32_t results[2] = {0, 0};
    std::thread waiters[2];
    for (int i = 0; i < 2; ++i)
        waiters[i] = std::thread([&, i] { results[i] = wait_for_single_object(process.get(), kInfinite); });
    EXPECT_EQ(*get_exit_code_process(process.get()), STILL_ACTIVE);
    ASSERT_TRUE(terminate_process(process.get(), 77).ok());
    for (auto& w : waiters) w.join();
    EXPECT_EQ(results[0], WAIT_OBJECT_0);
    EXPECT_EQ(results[1], WAIT_OBJECT_0);
    EXPECT_EQ(*get_exit_code_process(process.get()), 77u);
    // A second terminate on an ended process fails with ERROR_ACCESS_DENIED and leaves the first
    // code, 77, in place.
    EXPECT_EQ(terminate_process(process.get(), 1).error().code, ERROR_ACCESS_DENIED);
    EXPECT_EQ(*get_exit_code_process(process.get()), 77u);
}

TEST_F(ProcessTest, ProcessCallsRefuseOtherHandles) {
    // The event is created signalled, so a wait that did not check the handle's kind would succeed
    // instead of failing.
    UniqueHandle event(create_event({}, EventReset::Manual, true));
    ASSERT_TRUE(event);
    EXPECT_EQ(wait_for_process(event.get(), 0), WAIT_FAILED);
    EXPECT_EQ(last_error(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(get_exit_code_process(event.get()).error().code, ERROR_INVALID_HANDLE);
    EXPECT_EQ(terminate_process(event.get(), 1).error().code, ERROR_INVALID_HANDLE);
    EXPECT_EQ(get_process_id(event.get()), 0u);
}

TEST_F(ProcessTest, CurrentFolderShowFlagAndEnvironmentReachTheChild) {
    fs::create_directories(root_.path() / "drives/c/Work");
    auto o = options("report", {"TWP_EXTRA=hello"});
    // C:\WORK must map to drives/c/Work in the machine root despite the case difference, and
    // Minimized reaches the child as show=2.
    o.current_directory = "C:\\WORK";
    o.show = ShowWindow::Minimized;
    EXPECT_EQ(run("twchild", o), 0u);
    auto seen = report();
    auto has = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) != seen.end(); };
    EXPECT_TRUE(has("cwd=" + (root_.path() / "drives/c/Work").string()));
    EXPECT_TRUE(has("show=2"));
    EXPECT_TRUE(has("extra=hello"));

    o.current_directory = "C:\\NoWork";
    EXPECT_EQ(create_process("twchild", o).error().code, ERROR_DIRECTORY);
}

TEST_F(ProcessTest, ChildInheritsNoStrayDescriptors) {
    int stray = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(stray, 0);
    // The child lists descriptors above 2 open at its start; the empty report means the stray
    // descriptor was kept from the child.
    EXPECT_EQ(run("twchild", options("fds")), 0u);
    ::close(stray);
    EXPECT_EQ(report(), std::vector<std::string>{});
}

TEST_F(ProcessTest, CommandLineFromAnotherStarterIsNotTakenOver) {
    // The shell inherits TWPRINTER_COMMAND_LINE for its own line and passes it
    // on to the program it runs, whose real arguments differ.
    std::string child = (system_ / "TWCHILD").string();
    // Expected: TWCHILD's own path, one and two words joined, not the sh -c line that
    // create_process was given.
    EXPECT_EQ(run("sh -c \"exec '" + child + "' one 'two words'\"", options("report")), 0u);
    auto seen = report();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], join_command_line(Args{child, "one", "two words"}));
}

}  // namespace
