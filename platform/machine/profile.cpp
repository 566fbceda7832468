// A profile file is kept as its lines, so that a write changes only the lines it
// must and comments, blank lines and odd formatting survive.
//
// A write never changes the file in place: it writes the whole new text into
// a file of its own in the same folder, flushes it to the disk, renames it
// over the old one and flushes the folder. A crash or a power cut at any
// moment leaves the old text or the new, never a mix or nothing, and a write
// that returned is on the disk. Writers take turns through an exclusive flock
// on the file they read; readers take no lock, since opening the name always
// gives one whole version.
#include "platform/machine/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/base/text.h"
#include "platform/machine/paths.h"

namespace platform::profile {
namespace {

// Beside the file, while its replacement is being put in place.
constexpr const char* kTemporarySuffix = ".tmp~";

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

struct Line {
    enum Kind { Blank, Comment, Section, Entry } kind;
    std::string raw;    // the line as in the file, without its line ending
    std::string name;   // section or key name, trimmed
    std::string value;  // entry value, trimmed, quotes kept
};

struct Document {
    std::vector<Line> lines;
    std::string eol = "\r\n";
};

Line parse_line(std::string raw) {
    Line line{Line::Blank, std::move(raw), {}, {}};
    std::string_view t = trim(line.raw);
    if (t.empty()) return line;
    if (t.front() == ';') {
        line.kind = Line::Comment;
    } else if (t.front() == '[') {
        line.kind = Line::Section;
        auto close = t.find(']');
        line.name = std::string(trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1)));
    } else {
        line.kind = Line::Entry;
        auto eq = t.find('=');
        line.name = std::string(trim(t.substr(0, eq)));
        if (eq != std::string_view::npos) line.value = std::string(trim(t.substr(eq + 1)));
    }
    return line;
}

Document parse(std::string_view text) {
    Document doc;
    if (!text.empty() && text.find("\r\n") == std::string_view::npos &&
        text.find('\n') != std::string_view::npos)
        doc.eol = "\n";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view l = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        doc.lines.push_back(parse_line(std::string(l)));
        pos = next;
    }
    return doc;
}

std::string serialise(const Document& doc) {
    std::string out;
    for (const Line& l : doc.lines) {
        out += l.raw;
        out += doc.eol;
    }
    return out;
}

std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// Index range [begin, end) of the first section named `section`: begin is the
// header line. Returns false when there is none.
bool find_section(const Document& doc, std::string_view section, size_t& begin, size_t& end) {
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind == Line::Section && iequals(doc.lines[i].name, section)) {
            begin = i;
            end = i + 1;
            while (end < doc.lines.size() && doc.lines[end].kind != Line::Section) ++end;
            return true;
        }
    }
    return false;
}

const Line* find_key(const Document& doc, std::string_view section, std::string_view key) {
    size_t b, e;
    if (!find_section(doc, section, b, e)) return nullptr;
    for (size_t i = b + 1; i < e; ++i)
        if (doc.lines[i].kind == Line::Entry && iequals(doc.lines[i].name, key)) return &doc.lines[i];
    return nullptr;
}

// Reads the file as one whole version: writers never change a file in place.
Document load(const Path& file) {
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return {};
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd.get(), buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    return parse(text);
}

std::atomic<detail::WriteFunction> write_function{
    [](int fd, const void* data, unsigned long size) -> long { return ::write(fd, data, size); }};

Status write_all(int fd, std::string_view text, const Path& file) {
    while (!text.empty()) {
        long n = write_function.load()(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("write", file.string(), errno);
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// A symbolic link keeps pointing where it did: its target is what is replaced.
Path real_file(const Path& file) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(file, ec)) return file;
    Path target = std::filesystem::weakly_canonical(file, ec);
    return ec ? file : target;
}

// Opens the file and takes the writers' lock on it, creating it empty when it
// does not exist (an empty file reads as a missing one). The lock is on the
// inode, and a writer that finished gave the name a new one: after waiting,
// check that the name still leads to the inode locked, and start again if not.
Result<Fd> lock_for_writing(const Path& file, struct stat& locked) {
    for (;;) {
        Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (fd.get() < 0) return errno_error("open", file.string(), errno);
        while (::flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR) return errno_error("flock", file.string(), errno);
        struct stat now {};
        if (::fstat(fd.get(), &locked) != 0) return errno_error("fstat", file.string(), errno);
        if (::stat(file.c_str(), &now) == 0 && now.st_dev == locked.st_dev && now.st_ino == locked.st_ino)
            return fd;
    }
}

// The mode and the extended attributes (where the Windows attributes live)
// go from the old file to its replacement; a file system without extended
// attributes has none to copy.
void copy_file_traits(int from, int to, const struct stat& from_stat) {
    ::fchmod(to, from_stat.st_mode & 07777);
    std::vector<char> names(1024);
    ssize_t length;
    while ((length = ::flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 2);
    if (length <= 0) return;
    std::vector<char> value;
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<size_t>(size));
        size = ::fgetxattr(from, name, value.data(), value.size());
        if (size >= 0) ::fsetxattr(to, name, value.data(), static_cast<size_t>(size), 0);
    }
}

// Makes the replacement: an unnamed file in the folder (so a writer killed
// while writing leaves nothing behind) that gets the temporary name only
// once it is complete, just before it is renamed over the file. A temporary
// name found while holding the lock is what a writer killed in between left.
Result<Fd> write_replacement(const Path& file, const Path& temp, std::string_view text, int old_fd,
                             const struct stat& old_stat) {
    ::unlink(temp.c_str());
    const Path folder = file.has_parent_path() ? file.parent_path() : Path(".");
    Fd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    const bool unnamed = fd.get() >= 0;
    if (!unnamed) {
        // File systems without unnamed files: write under the temporary name.
        fd = Fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0) return errno_error("open", temp.string(), errno);
    }
    Status s = write_all(fd.get(), text, temp);
    if (s) copy_file_traits(old_fd, fd.get(), old_stat);
    if (s && ::fsync(fd.get()) != 0) s = errno_error("fsync", temp.string(), errno);
    if (s && unnamed) {
        std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            s = errno_error("link", temp.string(), errno);
    }
    if (!s) {
        if (!unnamed) ::unlink(temp.c_str());
        return s.error();
    }
    return fd;
}

// Read-modify-write: the whole file is replaced by a complete new one (see
// the opening paragraph), so a write that returned survives a crash or a
// power cut, and one cut short leaves the old text.
template <class Change>
Status modify(const Path& name, Change change) {
    const Path file = real_file(name);
    struct stat locked {};
    auto fd = lock_for_writing(file, locked);
    if (!fd) return fd.error();
    // The read-only attribute is the owner's write bit; it holds for every
    // caller, as it does on Windows, not only for those the host refuses.
    if (!(locked.st_mode & S_IWUSR))
        return Error{ERROR_ACCESS_DENIED, "the profile " + name.string() + " is read-only"};
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::pread(fd->get(), buf, sizeof buf, static_cast<off_t>(text.size()))) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("read", file.string(), errno);
        }
        text.append(buf, static_cast<size_t>(n));
    }
    Document doc = parse(text);
    if (!change(doc)) return {};

    Path temp = file;
    temp += kTemporarySuffix;
    auto replacement = write_replacement(file, temp, serialise(doc), fd->get(), locked);
    if (!replacement) return replacement.error();
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return errno_error("rename", file.string(), err);
    }
    // The rename is durable once the folder is.
    const Path folder = file.has_parent_path() ? file.parent_path() : Path(".");
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) return errno_error("fsync", folder.string(), errno);
    return {};
}

std::vector<std::string> unique_names(std::vector<std::string> names) {
    std::vector<std::string> out;
    for (auto& n : names)
        if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return iequals(o, n); }))
            out.push_back(std::move(n));
    return out;
}

// Copies a zero-separated list into a Windows buffer with its truncation rules.
std::uint32_t copy_list(const std::vector<std::string>& items, char* buffer, std::uint32_t size) {
    if (size == 0 || buffer == nullptr) return 0;
    if (size == 1) {
        buffer[0] = 0;
        return 0;
    }
    std::uint32_t pos = 0;
    for (const auto& item : items) {
        if (pos + item.size() + 1 > size - 1) {
            // Truncated: as much as fits, then two zeros. When the names
            // before it filled the buffer to its last byte, nothing of this
            // one fits and the last name's zero is the first of the two.
            std::uint32_t fit = pos < size - 2 ? size - 2 - pos : 0;
            std::memcpy(buffer + pos, item.data(), fit);
            buffer[size - 2] = 0;
            buffer[size - 1] = 0;
            return size - 2;
        }
        std::memcpy(buffer + pos, item.data(), item.size());
        pos += static_cast<std::uint32_t>(item.size());
        buffer[pos++] = 0;
    }
    buffer[pos] = 0;
    return pos == 0 ? 0 : pos;
}

std::uint32_t copy_value(std::string_view value, char* buffer, std::uint32_t size) {
    if (size == 0 || buffer == nullptr) return 0;
    std::uint32_t n = static_cast<std::uint32_t>(std::min<size_t>(value.size(), size - 1));
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
    return n;
}

}  // namespace

namespace detail {
WriteFunction replace_write_for_testing(WriteFunction write) { return write_function.exchange(write); }
}  // namespace detail

Path profile_path(std::string_view windows_name) {
    if (windows_name.find_first_of("\\/:") == std::string_view::npos) {
        auto dir = windows_directory_host_path();
        if (dir) return *dir / std::string(windows_name);
    }
    auto host = to_host_path(windows_name);
    return host ? *host : Path(std::string(windows_name));
}

std::string read_string(const Path& file, std::string_view section, std::string_view key,
                        std::string_view default_value) {
    Document doc = load(file);
    if (const Line* l = find_key(doc, section, key)) return unquote(l->value);
    return std::string(trim_right(default_value));
}

std::int32_t read_int(const Path& file, std::string_view section, std::string_view key,
                      std::int32_t default_value) {
    Document doc = load(file);
    const Line* l = find_key(doc, section, key);
    if (!l) return default_value;
    std::string v = unquote(l->value);
    std::string_view s = trim(v);
    bool negative = false;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    std::uint32_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + static_cast<std::uint32_t>(s[i] - '0');
    return static_cast<std::int32_t>(negative ? 0u - n : n);
}

std::vector<std::string> section_names(const Path& file) {
    std::vector<std::string> names;
    for (const Line& l : load(file).lines)
        if (l.kind == Line::Section) names.push_back(l.name);
    return unique_names(std::move(names));
}

std::vector<std::string> key_names(const Path& file, std::string_view section) {
    Document doc = load(file);
    std::vector<std::string> names;
    size_t b, e;
    if (find_section(doc, section, b, e))
        for (size_t i = b + 1; i < e; ++i)
            if (doc.lines[i].kind == Line::Entry) names.push_back(doc.lines[i].name);
    return unique_names(std::move(names));
}

std::vector<std::string> read_section(const Path& file, std::string_view section) {
    Document doc = load(file);
    std::vector<std::string> out;
    size_t b, e;
    if (find_section(doc, section, b, e))
        for (size_t i = b + 1; i < e; ++i)
            if (doc.lines[i].kind == Line::Entry) out.emplace_back(trim(doc.lines[i].raw));
    return out;
}

Status write_string(const Path& file, std::string_view section, std::string_view key,
                    std::string_view value) {
    return modify(file, [&](Document& doc) {
        std::string raw = std::string(key) + "=" + std::string(value);
        size_t b, e;
        if (!find_section(doc, section, b, e)) {
            if (!doc.lines.empty() && doc.lines.back().kind != Line::Blank)
                doc.lines.push_back(parse_line(""));
            doc.lines.push_back(parse_line("[" + std::string(section) + "]"));
            doc.lines.push_back(parse_line(std::move(raw)));
            return true;
        }
        size_t last_entry = b;
        for (size_t i = b + 1; i < e; ++i) {
            if (doc.lines[i].kind == Line::Entry && iequals(doc.lines[i].name, key)) {
                doc.lines[i] = parse_line(std::move(raw));
                return true;
            }
            if (doc.lines[i].kind != Line::Blank) last_entry = i;
        }
        doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(last_entry + 1), parse_line(std::move(raw)));
        return true;
    });
}

Status delete_key(const Path& file, std::string_view section, std::string_view key) {
    return modify(file, [&](Document& doc) {
        size_t b, e;
        if (!find_section(doc, section, b, e)) return false;
        for (size_t i = b + 1; i < e; ++i) {
            if (doc.lines[i].kind == Line::Entry && iequals(doc.lines[i].name, key)) {
                doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    });
}

Status delete_section(const Path& file, std::string_view section) {
    return modify(file, [&](Document& doc) {
        size_t b, e;
        if (!find_section(doc, section, b, e)) return false;
        doc.lines.erase(doc.lines.begin() + static_cast<std::ptrdiff_t>(b),
                        doc.lines.begin() + static_cast<std::ptrdiff_t>(e));
        return true;
    });
}

std::uint32_t read_string_into(const Path& file, const char* section, const char* key,
                               const char* default_value, char* buffer, std::uint32_t size) {
    if (section == nullptr) return copy_list(section_names(file), buffer, size);
    if (key == nullptr) return copy_list(key_names(file, section), buffer, size);
    return copy_value(read_string(file, section, key, default_value ? default_value : ""), buffer, size);
}

}  // namespace platform::profile
