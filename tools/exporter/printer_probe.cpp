#include "tools/exporter/printer_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace twexporter {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes of a probe's answer beyond which it is not one: a status reply is a
// few hundred bytes.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

struct Running {
    pid_t pid = -1;
    int out = -1;  // our end of its standard output; -1 once read to the end
    std::string bytes;
    Clock::time_point started;
    bool done = false;
};

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Starts the probe with its standard output on a fresh pipe, standard error
// on /dev/null, and the default signal mask and dispositions (the exporter
// blocks its stop signals in every thread).
// 0, or the errno value of what failed.
int start_probe(const std::string& program, const ProbeTarget& target, Running& r) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return errno;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const char* kind = target.kind == NameKind::Port ? "port" : "printer";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kind),
                    const_cast<char*>(target.name.c_str()), nullptr};
    r.started = Clock::now();
    const int error = ::posix_spawn(&r.pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    if (error != 0) {
        ::close(pipe_fds[0]);
        r.pid = -1;
        return error;
    }
    r.out = pipe_fds[0];
    return 0;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

std::vector<ProbeResult> probe_printers(const std::string& probe_program, const std::vector<ProbeTarget>& targets,
                                        int timeout_ms) {
    std::vector<ProbeResult> results(targets.size());
    std::vector<Running> running(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (int error = start_probe(probe_program, targets[i], running[i]); error != 0) {
            results[i].answer.failure = "cannot start " + probe_program + ": " + std::strerror(error);
            running[i].done = true;
        }
    }
    const auto timeout = std::chrono::milliseconds(timeout_ms);
    while (true) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> owners;
        auto now = Clock::now();
        int wait_ms = -1;
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (r.done) continue;
            const auto deadline = r.started + timeout;
            if (now >= deadline) {
                // No answer in time: the probe is still waiting on the printer
                // (or, its answer written, on TWAPI2's release).
                ::kill(r.pid, SIGKILL);
                ::close(r.out);
                reap(r.pid);
                if (auto decoded = decode_probe_answer(r.bytes)) results[i].answer = std::move(*decoded);
                else results[i].answer.failure = "no answer within " + std::to_string(timeout_ms) + " ms";
                results[i].seconds = seconds_since(r.started);
                r.done = true;
                continue;
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(left);
            fds.push_back({r.out, POLLIN, 0});
            owners.push_back(i);
        }
        if (fds.empty()) break;
        const int ready = ::poll(fds.data(), fds.size(), wait_ms);
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t k = 0; ready > 0 && k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            const std::size_t i = owners[k];
            Running& r = running[i];
            char buffer[4096];
            const ssize_t n = ::read(r.out, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0 && r.bytes.size() + static_cast<std::size_t>(n) <= kMaxAnswerBytes) {
                r.bytes.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // The end of its output (or an answer too long to be one): the
            // probe has said what it will say.
            if (n > 0) ::kill(r.pid, SIGKILL);
            ::close(r.out);
            reap(r.pid);
            results[i].seconds = seconds_since(r.started);
            if (auto decoded = decode_probe_answer(r.bytes)) results[i].answer = std::move(*decoded);
            else results[i].answer.failure = "the probe's answer does not read";
            r.done = true;
        }
    }
    // Only when poll itself failed: end what is left.
    for (std::size_t i = 0; i < running.size(); ++i) {
        Running& r = running[i];
        if (r.done) continue;
        ::kill(r.pid, SIGKILL);
        ::close(r.out);
        reap(r.pid);
        results[i].answer.failure = "the probe could not be read";
        results[i].seconds = seconds_since(r.started);
    }
    return results;
}

}  // namespace twexporter
