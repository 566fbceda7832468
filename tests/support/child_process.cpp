/*
 * Starts real child processes for tests and reads their standard output line by line. spawn_child
 * runs the current test binary again with TWTEST_CHILD_ROLE set; in that child,
 * run_child_role_if_asked finds the ChildMain that a ChildRole registered under the name and exits
 * with its result. spawn_child and spawn_program both go through spawn_with_pipe, which connects
 * the child's output to a pipe. ChildProcess owns the reading end of that pipe and keeps
 * unfinished lines in buffer_ between reads. run_program_apart instead forks, sends output to
 * files, and reads them once the child has ended.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

extern char** environ;

namespace twtest {
namespace {

// A function-local static is built on first use, so ChildRole objects in any translation unit can
// register whatever the order of static initialisation.
std::map<std::string, ChildMain>& roles() {
    static std::map<std::string, ChildMain> r;
    return r;
}

}  // namespace

// A second role with the same name replaces the first.
ChildRole::ChildRole(const char* name, ChildMain main) { roles()[name] = std::move(main); }

namespace {

struct Spawned {
    pid_t pid;
    int out_fd;
};

// Starts `path` with `args` (argv[0] first) in `env`; its standard output,
// and its error output when merged, go into a pipe whose reading end is
// returned.
Spawned spawn_with_pipe(const std::string& path, std::vector<std::string> args, std::vector<std::string> env,
                        ErrorOutput errors) {
    int fds[2];
    // O_CLOEXEC keeps both ends out of other programs; dup2 in the file actions gives the child an
    // fd 1 without the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (errors == ErrorOutput::Merged) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("posix_spawn " + path + " failed: " + std::strerror(rc));
    }
    return {pid, fds[0]};
}

std::vector<std::string> environment_without_role() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TWTEST_CHILD_ROLE=", 18) != 0) env.emplace_back(*e);
    return env;
}

}  // namespace

ChildProcess spawn_child(const std::string& role, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/proc/self/exe"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment_without_role();
    env.push_back("TWTEST_CHILD_ROLE=" + role);
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0) throw std::runtime_error("readlink failed");
    exe[n] = 0;
    // Error output stays with the test, so child diagnostics cannot mix with the lines the test
    // reads.
    Spawned child = spawn_with_pipe(exe, std::move(argv), std::move(env), ErrorOutput::Inherited);
    return ChildProcess(child.pid, child.out_fd);
}

ChildProcess spawn_program(const std::string& program, const std::vector<std::string>& args, ErrorOutput errors) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    Spawned child = spawn_with_pipe(program, std::move(argv), environment_without_role(), errors);
    return ChildProcess(child.pid, child.out_fd);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), out_fd_(other.out_fd_), status_(other.status_), buffer_(std::move(other.buffer_)) {
    // With pid -1 and fd -1, the moved-from object's destructor neither kills nor closes anything.
    other.pid_ = -1;
    other.out_fd_ = -1;
}

ChildProcess::~ChildProcess() {
    // A status_ below 0 means the child was never reaped.
    if (pid_ > 0 && status_ < 0) kill();
    if (out_fd_ >= 0) ::close(out_fd_);
}

std::string ChildProcess::read_line(int timeout_ms) {
    while (true) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (out_fd_ < 0) return {};
        // timeout_ms applies to each poll, so a child sending text without a newline can stretch
        // the total wait.
        pollfd p{out_fd_, POLLIN, 0};
        int r = ::poll(&p, 1, timeout_ms);
        // A timeout or poll error returns empty like a blank line, but leaves the pipe open.
        if (r <= 0) return {};
        char buf[512];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        // At end of output or on a read error, the leftover partial line is returned, which may be
        // empty. For example, "ready\nat" first gives "ready" and then, at the close, "at".
        if (n <= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
            std::string rest = std::move(buffer_);
            buffer_.clear();
            return rest;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

bool ChildProcess::wait_for_line(const std::string& line, int timeout_ms) {
    while (true) {
        // Returns false only once the pipe is closed and nothing is buffered; lines that do not
        // match are thrown away.
        if (out_fd_ < 0 && buffer_.empty()) return false;
        std::string got = read_line(timeout_ms);
        if (got == line) return true;
        if (got.empty() && out_fd_ < 0 && buffer_.empty()) return false;
    }
}

int ChildProcess::wait() {
    if (status_ >= 0) return status_;
    int st = 0;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL (9) gives 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
}

int ChildProcess::wait(int timeout_ms) {
    if (status_ >= 0) return status_;
    // waited counts only the 10 ms sleeps, so the real wait can be longer. On timeout or error,
    // status_ stays -1 and the child is not reaped.
    for (int waited = 0;; waited += 10) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (r < 0 && errno != EINTR) return -1;
        if (waited >= timeout_ms) return -1;
        ::usleep(10 * 1000);
    }
}

void ChildProcess::kill() {
    if (pid_ <= 0 || status_ >= 0) return;
    ::kill(pid_, SIGKILL);
    // Reaping records status_, so the destructor does not kill again.
    wait();
}

void run_child_role_if_asked(int argc, char** argv) {
    const char* role = std::getenv("TWTEST_CHILD_ROLE");
    if (!role) return;
    std::string name = role;
    ::unsetenv("TWTEST_CHILD_ROLE");
    auto it = roles().find(name);
    if (it == roles().end()) {
        std::fprintf(stderr, "no child role named %s\n", name.c_str());
        // _Exit skips exit handlers; stderr is unbuffered, so the message is already out.
        std::_Exit(99);
    }
    // Line buffering sends each printed line into the pipe at once, so the test can read "ready"
    // while the child is still running.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::exit(it->second(std::vector<std::string>(argv + 1, argv + argc)));
}

ProgramRun run_to_end(ChildProcess& child) {
    ProgramRun r;
    // Stops at the first empty line, because read_line returns empty for a blank line, a timeout
    // and end of output alike.
    for (std::string line; !(line = child.read_line()).empty();) r.output += line + "\n";
    r.code = child.wait();
    return r;
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args) {
    ChildProcess child = spawn_program(program, args, ErrorOutput::Merged);
    return run_to_end(child);
}

SeparateRun run_program_apart(const std::filesystem::path& folder, const std::string& program,
                              const std::vector<std::string>& args) {
    const auto out_file = folder / "program.out", err_file = folder / "program.err";
    // The child process truncates both files and gives itself empty input; if execv fails it exits
    // with 127, which appears as the code.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::dup2(null, 0);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    SeparateRun r;
    int status = 0;
    // Both files are read only after the child has ended, so they are complete.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto read_file = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = read_file(out_file);
    r.err = read_file(err_file);
    return r;
}

}  // namespace twtest
