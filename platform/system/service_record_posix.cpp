// The status file under flock, and process liveness from /proc.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/system/internal/service_record.h"

namespace platform::service_detail {
namespace {

class LockedFile {
public:
    // Owns fd from here on. Blocks until the lock is granted, retrying when a signal interrupts
    // the wait.
    LockedFile(int fd, int operation) : fd_(fd) {
        while (::flock(fd_, operation) != 0 && errno == EINTR) {
        }
    }
    // Unlocks and closes on every return path of the callers, including their error returns.
    ~LockedFile() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // Not copyable: a copy would close the same descriptor twice.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// A short read, such as from a file update_record has just created empty, or bytes that fail to
// decode give a default-constructed record.
ServiceRecord read_from(int fd) {
    std::array<std::uint8_t, kRecordSize> bytes{};
    ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    if (n != static_cast<ssize_t>(bytes.size())) return ServiceRecord{};
    auto record = decode_record(bytes);
    return record ? *record : ServiceRecord{};
}

}  // namespace

// A missing file is not an error: it reads as a default record. The shared lock keeps readers from
// seeing an update half written.
Result<ServiceRecord> read_record(std::string_view service_name) {
    auto file = status_file(service_name);
    if (!file) return file.error();
    int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ServiceRecord{};
        return errno_error("open", file->string(), errno);
    }
    LockedFile locked(fd, LOCK_SH);
    return read_from(fd);
}

// The exclusive lock is held across read, change and write, so two processes changing the same
// record take turns. When change returns false nothing is written and the record is returned as
// read.
Result<ServiceRecord> update_record(std::string_view service_name,
                                    const std::function<bool(ServiceRecord&)>& change) {
    auto file = status_file(service_name);
    if (!file) return file.error();
    int fd = ::open(file->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error("open", file->string(), errno);
    LockedFile locked(fd, LOCK_EX);
    ServiceRecord record = read_from(fd);
    if (!change(record)) return record;
    auto bytes = encode_record(record);
    if (::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return errno_error("pwrite", file->string(), errno);
    return record;
}

// Errors from finding or unlinking the file are ignored.
void remove_record(std::string_view service_name) {
    if (auto file = status_file(service_name)) ::unlink(file->c_str());
}

// Process id 0, an unreadable stat file, or a zombie or dead process all give nullopt.
std::optional<std::uint64_t> process_start_time(std::uint32_t process_id) {
    if (process_id == 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(process_id) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so
    // the fields are counted from the last ')'. Start time is field 22.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    char state = stat[close + 2];
    // p starts at field 3 (state); each pass skips one space, so after 19 passes p is at field 22.
    if (state == 'Z' || state == 'X' || state == 'x') return std::nullopt;
    const char* p = stat.c_str() + close + 2;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return std::nullopt;
        ++p;
    }
    return std::strtoull(p, nullptr, 10);
}

// Comparing the start time as well as the id tells a reused process id from the original process.
bool process_alive(std::uint32_t process_id, std::uint64_t start_time) {
    auto start = process_start_time(process_id);
    return start && *start == start_time;
}

}  // namespace platform::service_detail
