// Profile figures for the platform benchmark: a key written into a profile of
// twenty lines, against the floor of any durable replacement of such a file
// (write it beside, fsync, rename, fsync the folder, with nothing else); and a
// key read, against opening and reading the file.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_stats.h"
#include "platform/kernel/futex.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/profile.h"

using namespace platform;

namespace {

double micros_since(std::int64_t t0) { return static_cast<double>(futex::monotonic_ns() - t0) / 1000.0; }

// The bare durable replacement the profile's write cannot do without.
void replace_durably(const std::filesystem::path& file, const std::string& text) {
    const std::string temp = file.string() + ".floor";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), file.c_str());
    int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
}

std::string read_whole(const std::filesystem::path& file) {
    std::string text;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

void profile_figures() {
    const std::filesystem::path folder = machine_root_path() / "profile-bench";
    std::filesystem::create_directories(folder);
    const auto file = folder / "bench.ini", floor_file = folder / "floor.ini";
    for (int k = 1; k <= 18; ++k) (void)profile::write_string(file, "Printer", "Key" + std::to_string(k), "value");
    const std::string text = read_whole(file);

    constexpr int writes = 300, reads = 20000;
    std::vector<double> write_us, floor_write_us, read_us, floor_read_us;
    for (int i = 0; i < writes; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        (void)profile::write_string(file, "Printer", "Key9", std::to_string(i));
        write_us.push_back(micros_since(t0));
        t0 = futex::monotonic_ns();
        replace_durably(floor_file, text);
        floor_write_us.push_back(micros_since(t0));
    }
    for (int i = 0; i < reads; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        (void)profile::read_string(file, "Printer", "Key9");
        read_us.push_back(micros_since(t0));
        t0 = futex::monotonic_ns();
        (void)read_whole(file);
        floor_read_us.push_back(micros_since(t0));
    }
    twbench::print_against_floor("profile key write (20-line file, crash-safe)", write_us,
                                 "write beside, fsync, rename, fsync folder", floor_write_us);
    twbench::print_against_floor("profile key read (20-line file)", read_us, "open and read the file", floor_read_us);
    std::filesystem::remove_all(folder);
}
