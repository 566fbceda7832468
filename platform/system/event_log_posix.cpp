// The event log file on Linux: O_APPEND under flock, fdatasync.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/internal/event_log_file.h"

namespace platform::event_log_detail {

// Appends `line` to the event log, creating the log's folders first. The exclusive flock is held
// from before the size check until after fdatasync, so a second appender cannot also find the file
// empty and write the header twice, and each line lands whole.
Status append_line(const std::filesystem::path& file, std::string_view line) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return errno_error("mkdir", file.parent_path().string(), ec.value());
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return errno_error("open", file.string(), errno);
    // Waits again only when a signal interrupts the wait.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string text;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size == 0) {
        text = kHeaderLine;
    } else {
        char last = '\n';
        // A file whose last byte is not a newline gets one first, so `line` starts a line of its
        // own; when pread fails, `last` stays '\n' and nothing is added.
        if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text = "\n";
    }
    text += line;
    Status status;
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size()))
        status = n < 0 ? errno_error("write", file.string(), errno) : Error{ERROR_WRITE_FAULT, "short write to " + file.string()};
    else if (::fdatasync(fd) != 0)
        status = errno_error("fdatasync", file.string(), errno);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return status;
}

Result<std::string> read_whole(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A log that does not exist yet reads as empty, not as an error.
        if (errno == ENOENT) return std::string();
        return errno_error("open", file.string(), errno);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return errno_error("read", file.string(), err);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace platform::event_log_detail
