// Registry figures for the platform benchmark, each beside its floor: with
// 50 000 values in one key, a write, the first read after another process
// wrote, a read of an unchanged hive and a whole read by a process that had
// none; then eight processes writing at once. The registry runs in a machine
// root on tmpfs (/dev/shm) so the figures are the code's, not the disk's; the
// write is measured once more on the bench root's own disk.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_stats.h"
#include "platform/kernel/futex.h"
#include "platform/machine/machine_root.h"
#include "platform/system/registry.h"

using namespace platform;

namespace {

constexpr int kValues = 50000;
constexpr const char* kKey = "Software\\Bench\\Status";

double micros_since(std::int64_t t0) { return static_cast<double>(futex::monotonic_ns() - t0) / 1000.0; }

// A machine root of its own, named by TWPRINTER_ROOT while it lives.
class BenchRoot {
public:
    explicit BenchRoot(const std::filesystem::path& parent) {
        std::string tmpl = (parent / "twbench-reg-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
        if (const char* p = std::getenv("TWPRINTER_ROOT")) previous_ = p;
        use(path_);
    }
    ~BenchRoot() {
        ::setenv("TWPRINTER_ROOT", previous_.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    static void use(const std::filesystem::path& root) {
        ::setenv("TWPRINTER_ROOT", root.c_str(), 1);
        (void)ensure_machine_root();
    }

private:
    std::filesystem::path path_;
    std::string previous_;
};

// One key with kValues values, written as one import.
bool fill(RootKey root) {
    std::string text = "REGEDIT4\r\n\r\n[" + std::string(root_name(root)) + "\\" + kKey + "]\r\n";
    char line[64];
    for (int i = 0; i < kValues; ++i) {
        std::snprintf(line, sizeof line, "\"Value%05d\"=dword:%08x\r\n", i, i);
        text += line;
    }
    Status s = import_reg_text(text, "bench");
    if (!s) std::printf("registry: %s\n", s.error().describe().c_str());
    return s.ok();
}

// The floor of a durable write: a small record added to a file and fdatasync'd.
std::vector<double> append_fsync_floor(const std::filesystem::path& folder, int rounds) {
    auto file = folder / "floor.bin";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    std::vector<double> out;
    const char record[] = "\r\n; change\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\"Counter\"=dword:00000001\r\n";
    for (int i = 0; i < rounds; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        if (::write(fd, record, sizeof record - 1) < 0 || ::fdatasync(fd) != 0) break;
        out.push_back(micros_since(t0));
    }
    ::close(fd);
    ::unlink(file.c_str());
    return out;
}

std::vector<double> timed_writes(const RegKey& key, int rounds) {
    std::vector<double> out;
    for (int i = 0; i < rounds; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        if (!key.set_dword("Value00042", static_cast<std::uint32_t>(i))) break;
        out.push_back(micros_since(t0));
    }
    return out;
}

// Another process writes one value each time it is asked; this one times
// its first read afterwards.
std::vector<double> first_reads_after_another_write(const RegKey& key, int rounds) {
    int ask[2], told[2];
    if (::pipe(ask) != 0 || ::pipe(told) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ask[1]);  // so that the parent's close ends the loop below
        ::close(told[0]);
        RegKey own = RegKey::open(RootKey::LocalMachine, kKey).value();
        char c;
        for (std::uint32_t i = 1; ::read(ask[0], &c, 1) == 1; ++i) {
            (void)own.set_dword("Value00007", i);
            (void)!::write(told[1], &c, 1);
        }
        ::_exit(0);
    }
    std::vector<double> out;
    for (int i = 0; i < rounds; ++i) {
        char c = 'w';
        if (::write(ask[1], &c, 1) != 1 || ::read(told[0], &c, 1) != 1) break;
        std::int64_t t0 = futex::monotonic_ns();
        auto v = key.query_dword("Value00007");
        out.push_back(micros_since(t0));
        if (!v || *v != static_cast<std::uint32_t>(i + 1)) {
            std::printf("registry: the reader missed write %d\n", i + 1);
            break;
        }
    }
    ::close(ask[1]);
    ::waitpid(pid, nullptr, 0);
    for (int fd : {ask[0], told[0], told[1]}) ::close(fd);
    return out;
}

// The floor of noticing a change: stat() the file and read what was added.
std::vector<double> stat_and_read_floor(const std::filesystem::path& file, int rounds) {
    std::vector<double> out;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[128];
    for (int i = 0; i < rounds; ++i) {
        struct stat st {};
        std::int64_t t0 = futex::monotonic_ns();
        if (::stat(file.c_str(), &st) != 0 || ::pread(fd, buf, sizeof buf, st.st_size / 2) < 0) break;
        out.push_back(micros_since(t0));
    }
    ::close(fd);
    return out;
}

// Reads of an unchanged hive, in batches of 1000 (microseconds per read).
std::vector<double> unchanged_reads(const RegKey& key) {
    std::vector<double> out;
    std::uint32_t type = 0, value = 0, size = 0;
    for (int batch = 0; batch < 200; ++batch) {
        std::int64_t t0 = futex::monotonic_ns();
        for (int i = 0; i < 1000; ++i) {
            size = sizeof value;
            (void)key.query_value("Value01234", &type, &value, &size);
        }
        out.push_back(micros_since(t0) / 1000);
    }
    return out;
}

// The floor of such a read: a stat() of the hive and a hash lookup.
std::vector<double> stat_and_lookup_floor(const std::filesystem::path& file) {
    std::unordered_map<std::string, std::uint32_t> map;
    char name[32];
    for (int i = 0; i < kValues; ++i) {
        std::snprintf(name, sizeof name, "value%05d", i);
        map.emplace(name, static_cast<std::uint32_t>(i));
    }
    std::vector<double> out;
    volatile std::uint32_t sink = 0;
    for (int batch = 0; batch < 200; ++batch) {
        std::int64_t t0 = futex::monotonic_ns();
        for (int i = 0; i < 1000; ++i) {
            struct stat st {};
            ::stat(file.c_str(), &st);
            sink = sink + map.find("value01234")->second;
        }
        out.push_back(micros_since(t0) / 1000);
    }
    return out;
}

// A process that holds nothing yet reads the hive whole: the same files
// through another spelling of the root's path are a new hive to this one.
std::vector<double> whole_reads(const std::filesystem::path& root, int rounds) {
    std::vector<double> out;
    for (int i = 0; i < rounds; ++i) {
        auto alias = root.string() + "/../" + root.filename().string() + std::string(static_cast<std::size_t>(i + 1), '/');
        BenchRoot::use(alias);
        std::int64_t t0 = futex::monotonic_ns();
        auto key = RegKey::open(RootKey::LocalMachine, kKey);
        if (!key || !key->query_dword("Value49999")) break;
        out.push_back(micros_since(t0));
    }
    BenchRoot::use(root);
    return out;
}

std::vector<double> read_whole_file_floor(const std::filesystem::path& file, int rounds) {
    std::vector<double> out;
    std::string text;
    for (int i = 0; i < rounds; ++i) {
        std::int64_t t0 = futex::monotonic_ns();
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        text.resize(static_cast<std::size_t>(std::filesystem::file_size(file)));
        if (::read(fd, text.data(), text.size()) < 0) break;
        ::close(fd);
        out.push_back(micros_since(t0));
    }
    return out;
}

// `writers` processes each run `each` writes of `write(process, i)` at once;
// returns the seconds from the start to the last one's end.
template <class Write>
double at_once(int writers, int each, Write write) {
    int go[2];
    if (::pipe(go) != 0) return 0;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)!::read(go[0], &c, 1);  // released all at once by the close below
            for (int i = 0; i < each; ++i)
                if (!write(w, i)) ::_exit(1);
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    ::close(go[0]);
    std::int64_t t0 = futex::monotonic_ns();
    ::close(go[1]);
    for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
    return static_cast<double>(futex::monotonic_ns() - t0) / 1e9;
}

void many_writers(const std::filesystem::path& root) {
    constexpr int kWriters = 8, kEach = 1000;
    double seconds = at_once(kWriters, kEach, [](int w, int i) {
        static RegKey key = RegKey::create(RootKey::LocalMachine, "Software\\Bench\\Many").value().key;
        return key.set_dword("w" + std::to_string(w) + "-" + std::to_string(i), static_cast<std::uint32_t>(i)).ok();
    });
    // The floor: the same processes each take a flock, add a record, fdatasync, let go.
    auto floor_file = root / "floor.bin";
    auto lock_file = root / "floor.lock";
    double floor_seconds = at_once(kWriters, kEach, [&](int, int) {
        static int fd = ::open(floor_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        static int lock = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        const char record[] = "\r\n; change\r\n[HKEY_LOCAL_MACHINE\\Software\\Bench\\Many]\r\n\"w0-0\"=dword:00000000\r\n";
        ::flock(lock, LOCK_EX);
        bool ok = ::write(fd, record, sizeof record - 1) > 0 && ::fdatasync(fd) == 0;
        ::flock(lock, LOCK_UN);
        return ok;
    });
    auto key = RegKey::open(RootKey::LocalMachine, "Software\\Bench\\Many");
    int found = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            if (key && key->query_dword("w" + std::to_string(w) + "-" + std::to_string(i)))
                ++found;
    std::printf("%-52s %12.0f per second   lost %d of %d\n", "registry: 8 processes x 1000 writes at once",
                kWriters * kEach / seconds, kWriters * kEach - found, kWriters * kEach);
    std::printf("  floor: %-44s %12.0f per second   ratio %.2fx\n", "flock + append + fdatasync, same processes",
                kWriters * kEach / floor_seconds, seconds / floor_seconds);
}

}  // namespace

void registry_figures() {
    std::printf("registry, one key of %d values, machine root on tmpfs:\n", kValues);
    {
        BenchRoot root("/dev/shm");
        if (!root.ok() || !fill(RootKey::LocalMachine)) return;
        RegKey key = RegKey::open(RootKey::LocalMachine, kKey).value();
        auto hive = root.path() / "registry" / "HKEY_LOCAL_MACHINE.reg";

        // Enough writes that the changes outgrow the hive once: the slowest
        // write is the one that wrote it whole again.
        auto writes = timed_writes(key, 20000);
        twbench::print_against_floor("registry write (set_dword)", writes, "append + fdatasync of the same bytes",
                                     append_fsync_floor(root.path(), 20000));
        double slowest = writes.empty() ? 0 : *std::max_element(writes.begin(), writes.end());
        std::printf("  slowest write (the hive written whole again)     %8.1f us\n", slowest);
        twbench::print_against_floor("registry first read after another process wrote",
                                     first_reads_after_another_write(key, 2000), "stat() + pread() of the hive",
                                     stat_and_read_floor(hive, 2000));
        twbench::print_against_floor("registry read, hive unchanged", unchanged_reads(key),
                                     "stat() + hash lookup", stat_and_lookup_floor(hive));
        twbench::print_against_floor("registry whole read by a process holding none", whole_reads(root.path(), 10),
                                     "open + read() of the hive file", read_whole_file_floor(hive, 10));
        many_writers(root.path());
    }
    std::printf("registry, the same key, machine root on the bench root's disk:\n");
    {
        BenchRoot root(std::filesystem::temp_directory_path());
        if (!root.ok() || !fill(RootKey::LocalMachine)) return;
        RegKey key = RegKey::open(RootKey::LocalMachine, kKey).value();
        twbench::print_against_floor("registry write (set_dword)", timed_writes(key, 300),
                                     "append + fdatasync of the same bytes", append_fsync_floor(root.path(), 300));
    }
}
