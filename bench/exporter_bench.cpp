// twexporter's figures, each beside its floor measured in the same run:
// - a scrape of one simulated printer (GET /metrics over loopback: the probe
//   process started, TWAPI2 loaded and initialised, one status request, the
//   reply decoded and the page written) against TWGetStatus alone on an open
//   channel, and against the probe program alone, started and waited for;
// - the exporter's HTTP alone (GET /, no printer read) against a plain HTTP
//   round trip on loopback to a server thread that answers a fixed reply.
// Runs on a machine root of its own with one simulated printer, removed at
// the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stats.h"
#include "contract/api_binding.h"
#include "platform/modules/library.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char* kPrinter = "Bench Printer";

double micros_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Starts `args`; its pid, with its standard output on *out when asked for.
pid_t start(const std::vector<std::string>& args, int* out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out && ::pipe2(fds, O_CLOEXEC) == 0) posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        ::close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One GET on a fresh connection, read to the server's close; the reply.
std::string get(std::uint16_t port, const char* path) {
    const int fd = connect_to(port);
    if (fd < 0) return {};
    const std::string request = std::string("GET ") + path + " HTTP/1.1\r\nHost: bench\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return {};
    }
    std::string reply;
    char buffer[8192];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
}

// The floor's server: answers each connection's request with a fixed page of
// the size of a one-printer scrape, then closes, as the exporter does.
class PlainServer {
public:
    PlainServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 16);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const std::string body(2600, 'x');
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            for (int c; (c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                std::string request;
                char buffer[2048];
                for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                                (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;)
                    request.append(buffer, static_cast<std::size_t>(n));
                (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::shutdown(c, SHUT_WR);
                ::close(c);
            }
        });
    }
    ~PlainServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

template <class F>
std::vector<double> measure(int rounds, int warm_up, F&& once) {
    std::vector<double> samples;
    for (int i = 0; i < warm_up + rounds; ++i) {
        const auto t0 = Clock::now();
        once();
        if (i >= warm_up) samples.push_back(micros_since(t0));
    }
    return samples;
}

}  // namespace

int main() {
    std::printf("twprinter exporter benchmark: scrapes of one simulated printer over loopback HTTP\n");
    std::string root = (std::filesystem::temp_directory_path() / "exporterbench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
    auto clean_up = [&] {
        wait_for(start({TWPRINTER_SIM_PATH, "stop", kPrinter}, nullptr));
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    };
    if (wait_for(start({TWSPOOL_PATH, "add-sim", kPrinter}, nullptr)) != 0) {
        std::printf("exporter benchmark: cannot add the simulated printer\n");
        clean_up();
        return 1;
    }

    // Floor: the probe program alone, before this process loads TWAPI2.
    const auto probe_alone =
        measure(100, 5, [] { wait_for(start({TWEXPORTER_PROBE_PATH, "printer", kPrinter}, nullptr)); });
    // Floor: TWGetStatus alone, TWAPI2 loaded and the channel open.
    std::vector<double> status_alone;
    int status_failures = 0;
    {
        auto module = platform::load_library("TWAPI2.DLL");
        auto bound = module ? contract::bind_api(*module) : platform::Result<contract::ApiBinding>(module.error());
        if (!bound) {
            clean_up();
            return 1;
        }
        const contract::ApiBinding& api = *bound;
        api.TWInitialize();
        const int handle = api.TWOpenChannel(1, kPrinter, 4);
        status_alone = measure(2000, 200, [&] {
            unsigned char reply[2048];
            int size = sizeof reply;
            if (api.TWGetStatus(handle, reply, &size) <= 0) ++status_failures;
        });
        api.TWCloseChannel(handle);
        api.TWRelease();
    }

    int out = -1;
    const pid_t exporter = start({TWEXPORTER_PATH, "--listen=127.0.0.1:0", "--printer", kPrinter}, &out);
    std::string line;
    for (char c; ::read(out, &c, 1) == 1 && c != '\n';) line += c;
    const auto colon = line.rfind(':');
    const auto port = static_cast<std::uint16_t>(colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1));
    if (exporter < 0 || port == 0) {
        std::printf("exporter benchmark: the exporter did not start (%s)\n", line.c_str());
        clean_up();
        return 1;
    }
    int failures = 0;
    const auto scrapes = measure(100, 5, [&] {
        if (get(port, "/metrics").find("twprinter_up{printer=\"Bench Printer\"} 1") == std::string::npos) ++failures;
    });
    const auto index = measure(2000, 200, [&] { get(port, "/"); });
    std::vector<double> plain;
    {
        PlainServer server;
        plain = measure(2000, 200, [&] { get(server.port(), "/"); });
    }
    ::kill(exporter, SIGTERM);
    const int stopped = wait_for(exporter);
    ::close(out);
    clean_up();

    twbench::print_against_floor("scrape, one printer (GET /metrics)", scrapes, "TWGetStatus alone, channel open",
                                 status_alone);
    twbench::print_against_floor("scrape, one printer (GET /metrics)", scrapes, "the probe program alone", probe_alone);
    twbench::print_against_floor("the exporter's HTTP alone (GET /)", index, "plain HTTP round trip on loopback",
                                 plain);
    if (status_failures) std::printf("  (%d status requests failed)\n", status_failures);
    if (failures) std::printf("  (%d scrapes did not find the printer up)\n", failures);
    if (stopped != 0) std::printf("  (the exporter ended with %d on SIGTERM)\n", stopped);
    return failures == 0 && status_failures == 0 && stopped == 0 ? 0 : 1;
}
