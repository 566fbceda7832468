// The CUPS backend's figures, each beside its floor, measured in the same run
// on a machine root of its own with one simulated printer:
// - one whole job of 64 KiB as the scheduler runs it (start, TWAPI2, the
//   status before, the data, the status after, exit), against starting the
//   same program to print its version: the process start and library loading
//   every backend run pays;
// - print data into the simulated printer, MiB per second, against the same
//   bytes written over a Unix stream socket to another process that only
//   reads them.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "outside/printer_sim/sim_connection.h"
#include "platform/machine/machine_root.h"

extern char** environ;

namespace {

constexpr const char* kPrinter = "Bench Printer";
constexpr std::size_t kJobBytes = 64 * 1024;
constexpr std::size_t kStreamBytes = 64 * 1024 * 1024;

// Runs a program quietly (no output), returns its exit code.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double micros(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since).count();
}

// The floor of print data: the bytes over a Unix stream socket, in pieces of
// the simulator's largest frame, to a child that reads and drops them.
double socket_mib_per_second(const std::vector<std::uint8_t>& piece, std::size_t total) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::vector<char> sink(piece.size());
        while (::read(fds[1], sink.data(), sink.size()) > 0) {
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < total; sent += piece.size())
        for (std::size_t at = 0; at < piece.size();) {
            const ssize_t n = ::write(fds[0], piece.data() + at, piece.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return static_cast<double>(total) / (1024.0 * 1024.0) / (micros(t0) / 1e6);
}

}  // namespace

int main() {
    std::printf("twprinter CUPS backend benchmark: jobs and print data to a simulated printer\n");
    std::vector<std::uint8_t> piece(twsim::kMaxPayload);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 131);
    // The floor forks: before any thread runs.
    const double floor_rate = socket_mib_per_second(piece, kStreamBytes);

    std::string root = (std::filesystem::temp_directory_path() / "cupsbench-XXXXXX").string();
    if (!::mkdtemp(root.data())) return 1;
    ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
    ::setenv("TWPRINTER_LIBRARY_PATH", TWAPI2_FOLDER, 1);
    if (run({TWSPOOL_PATH, "add-sim", kPrinter}) != 0) {
        std::printf("cups backend benchmark: cannot add the simulated printer\n");
        return 1;
    }
    const std::string job = root + "/job.prn";
    std::ofstream(job, std::ios::binary).write(reinterpret_cast<const char*>(piece.data()), kJobBytes);
    ::setenv("DEVICE_URI", "twprinter://Bench%20Printer", 1);

    std::vector<double> jobs, starts;
    for (int i = 0; i < 200; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (run({TWPRINTER_BACKEND_PATH, "--version"}) != 0) return 1;
        starts.push_back(micros(t0));
        t0 = std::chrono::steady_clock::now();
        if (run({TWPRINTER_BACKEND_PATH, "1", "bench", "job", "1", "", job}) != 0) {
            std::printf("cups backend benchmark: a job failed\n");
            return 1;
        }
        jobs.push_back(micros(t0));
    }
    twbench::print_against_floor("one 64 KiB job through the backend", jobs, "the backend started for --version",
                                 starts);

    double rate = 0;
    if (auto c = twsim::SimulatorConnection::connect(kPrinter)) {
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t sent = 0; sent < kStreamBytes; sent += piece.size())
            if (!(*c)->print(piece)) return 1;
        rate = static_cast<double>(kStreamBytes) / (1024.0 * 1024.0) / (micros(t0) / 1e6);
        (void)(*c)->stop();
    }
    std::printf("%-52s %12.0f MiB per second\n", "print data into the simulated printer", rate);
    std::printf("  floor: %-44s %12.0f MiB per second   ratio %.2fx\n", "a Unix stream socket to a reader",
                floor_rate, rate > 0 ? floor_rate / rate : 0.0);

    if (auto objects = platform::machine_objects_folder()) std::filesystem::remove_all(*objects);
    std::filesystem::remove_all(root);
    return 0;
}
