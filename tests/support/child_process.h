// Real child processes for tests whose subject crosses processes.
//
// A test program names its child roles with ChildRole objects at namespace
// scope; spawn_child() starts the test program itself again in that role (the
// test main sees TWTEST_CHILD_ROLE and runs the role instead of the tests).
// The child inherits the environment, so it shares the test's machine root.
// Its standard output comes back through a pipe, line by line, so a child can
// say "ready" and the test can wait for it. spawn_program() starts a program
// of the build (a tool, the printer simulator) the same way.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace twtest {

using ChildMain = std::function<int(const std::vector<std::string>& args)>;

// Where a child's error output goes: to the test's own, or into the pipe
// beside its standard output.
enum class ErrorOutput { Inherited, Merged };

// Registers a role; the object must live at namespace scope.
struct ChildRole {
    ChildRole(const char* name, ChildMain main);
};

class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();  // kills a child still running

    pid_t pid() const { return pid_; }
    // Next line the child printed (without "\n"); empty when it closed its output
    // or after timeout_ms.
    std::string read_line(int timeout_ms = 20000);
    // Reads lines until one equals `line`; false when output ends first.
    bool wait_for_line(const std::string& line, int timeout_ms = 20000);
    // Waits for the child to end; returns its exit code, or 128 + signal.
    int wait();
    // The same, for at most timeout_ms; -1 when the child is still running then
    // (it is left running: the destructor or kill() ends it).
    int wait(int timeout_ms);
    // SIGKILL, then reaps it.
    void kill();

private:
    friend ChildProcess spawn_child(const std::string& role, const std::vector<std::string>& args);
    friend ChildProcess spawn_program(const std::string& program, const std::vector<std::string>& args,
                                      ErrorOutput errors);
    ChildProcess(pid_t pid, int out_fd) : pid_(pid), out_fd_(out_fd) {}
    pid_t pid_ = -1;
    int out_fd_ = -1;
    int status_ = -1;
    std::string buffer_;
};

ChildProcess spawn_child(const std::string& role, const std::vector<std::string>& args = {});

// Starts the program at `program` with `args`, in the test's environment
// (so in its machine root); throws when it cannot be started.
ChildProcess spawn_program(const std::string& program, const std::vector<std::string>& args = {},
                           ErrorOutput errors = ErrorOutput::Inherited);

// A program run to its end, as a person at a terminal sees it.
struct ProgramRun {
    int code = -1;       // exit code, or 128 + signal
    std::string output;  // its lines, each with "\n"; up to its first empty line
};
// Reads the child's lines until it closes its output, then waits for it.
ProgramRun run_to_end(ChildProcess& child);
// Starts `program` with its error output merged into its output, and runs it
// to its end.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args = {});

// A program run to its end with its output and error output apart, each into
// a file in `folder` (so neither can block it), its input empty.
struct SeparateRun {
    int code = -1;
    std::string out, err;
};
SeparateRun run_program_apart(const std::filesystem::path& folder, const std::string& program,
                              const std::vector<std::string>& args);

// Called by the test main: runs the role named in the environment, if any,
// and exits with its result. Returns when this process is not a child.
void run_child_role_if_asked(int argc, char** argv);

}  // namespace twtest
