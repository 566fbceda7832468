#include "tests/support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace twtest {
namespace {

std::string find_xvfb() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    dirs += ":/usr/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

XvfbServer::XvfbServer() {
    const std::string program = find_xvfb();
    if (program.empty()) {
        why_not_ = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    // Xvfb chooses a free display number itself and writes it to a pipe
    // (-displayfd) once it accepts connections. Choosing the number here, by
    // looking for a free socket, let two tests that start at once both pick
    // the same one and then share (and kill) one server.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        why_not_ = "pipe failed";
        return;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        why_not_ = "fork failed";
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
        ::execl(program.c_str(), program.c_str(), "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten",
                "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Up to 15 s for the number; a server that exits meanwhile cannot run.
    std::string number;
    bool done = false;
    for (int i = 0; i < 300 && !done; ++i) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char c = 0;
            const ssize_t n = ::read(fds[0], &c, 1);
            if (n <= 0 || c == '\n') done = true;
            else number += c;
        }
    }
    ::close(fds[0]);
    if (!number.empty() && done) {
        pid_ = pid;
        name_ = ":" + number;
        return;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    why_not_ = "Xvfb did not report a display within 15 s (or exited at start)";
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
}

}  // namespace twtest
