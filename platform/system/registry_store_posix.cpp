// The hive files on POSIX: flock for the writers, pread/pwrite for the record,
// fdatasync for durability, rename for the rare rewrite.
//
// The tree a process holds always stands for a prefix of one file, the one
// open as fd_. Everything here moves that prefix forward: along the same file
// (a change was added), across a rewrite whose record names the file and
// length the new base stands for, or, failing both, by reading a file whole.
// Any step that fails halfway forgets the tree, so the next call reads the
// file whole instead of trusting a tree that is neither old nor new.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/system/internal/registry_store.h"

namespace platform::registry_detail {

namespace fs = std::filesystem;

// ---- the record --------------------------------------------------------------

namespace {

// Stored at byte 4, and decode_record refuses any other value, so a record in another layout reads
// as absent rather than misread.
constexpr std::uint32_t kRecordVersion = 1;
// The checksum covers bytes 0 to 87; the static_assert pins the record at 96 bytes, and the last
// four bytes are written as zero and never checked.
constexpr std::size_t kChecksumAt = 88;
static_assert(kChecksumAt + 4 + 4 == kHiveRecordSize);

// Little-endian: put32(p, 0x01020304) stores 04 03 02 01 whatever the host's byte order.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Starts at the highest byte and shifts it up, so bytes 04 03 02 01 give back 0x01020304.
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
// 32-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the FNV prime, wrapping
// modulo 2^32.
std::uint32_t fnv1a(const std::uint8_t* p, std::size_t n) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

}  // namespace

// Fields sit at fixed offsets, eight bytes apart from byte 16 on. The signed times are stored as
// their two's-complement bit patterns and cast back in decode_record.
std::array<std::uint8_t, kHiveRecordSize> encode_record(const HiveRecord& r) {
    std::array<std::uint8_t, kHiveRecordSize> b{};
    std::memcpy(b.data(), "TWRH", 4);
    put32(&b[4], kRecordVersion);
    put32(&b[8], static_cast<std::uint32_t>(r.state));
    put32(&b[12], r.flags);
    put64(&b[16], r.dev);
    put64(&b[24], r.ino);
    put64(&b[32], r.size);
    put64(&b[40], static_cast<std::uint64_t>(r.ctime_ns));
    put64(&b[48], static_cast<std::uint64_t>(r.mtime_ns));
    put64(&b[56], r.base_dev);
    put64(&b[64], r.base_ino);
    put64(&b[72], r.base_from);
    put64(&b[80], r.base_size);
    put32(&b[kChecksumAt], fnv1a(b.data(), kChecksumAt));
    return b;
}

std::optional<HiveRecord> decode_record(std::span<const std::uint8_t> bytes) {
    // A short read, such as the empty lock file that a first open creates, gives no record, and
    // callers treat that as no writer vouching for the file.
    if (bytes.size() < kHiveRecordSize) return std::nullopt;
    const std::uint8_t* b = bytes.data();
    if (std::memcmp(b, "TWRH", 4) != 0 || get32(&b[4]) != kRecordVersion) return std::nullopt;
    if (get32(&b[kChecksumAt]) != fnv1a(b, kChecksumAt)) return std::nullopt;
    // A state other than the two known ones is refused, so a damaged record can never pick a path
    // the readers do not handle.
    std::uint32_t state = get32(&b[8]);
    if (state != static_cast<std::uint32_t>(HiveRecord::State::Committed) &&
        state != static_cast<std::uint32_t>(HiveRecord::State::Appending))
        return std::nullopt;
    HiveRecord r;
    r.state = static_cast<HiveRecord::State>(state);
    r.flags = get32(&b[12]);
    r.dev = get64(&b[16]);
    r.ino = get64(&b[24]);
    r.size = get64(&b[32]);
    r.ctime_ns = static_cast<std::int64_t>(get64(&b[40]));
    r.mtime_ns = static_cast<std::int64_t>(get64(&b[48]));
    r.base_dev = get64(&b[56]);
    r.base_ino = get64(&b[64]);
    r.base_from = get64(&b[72]);
    r.base_size = get64(&b[80]);
    return r;
}

// ---- the write seam --------------------------------------------------------

namespace {
// A plain write(2), which may write fewer bytes than asked; write_all loops over the rest.
long system_write(int fd, const void* data, unsigned long size) { return ::write(fd, data, size); }
std::atomic<WriteFunction> write_function{system_write};
}  // namespace

// Returns the function it replaced so a test can put it back; the atomic exchange lets the swap
// race with writes on other threads.
WriteFunction replace_write_for_testing(WriteFunction write) { return write_function.exchange(write); }

long write_hive_bytes(int fd, const void* data, unsigned long size) { return write_function.load()(fd, data, size); }

// ---- helpers ---------------------------------------------------------------

namespace {

// Changes are added until they outgrow the base and this.
constexpr std::uint64_t kRewriteFloor = 64 * 1024;

// Owns one descriptor and closes it when destroyed; release hands it on unclosed, as rewrite does
// with the temporary it renames into place.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Nanoseconds since the epoch in 64 bits, which reaches about 292 years either side.
std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The cheap test refresh uses for "nothing changed": identity, size and both times must all be
// equal.
bool same_stat(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           nanoseconds(a.st_mtim) == nanoseconds(b.st_mtim) && nanoseconds(a.st_ctim) == nanoseconds(b.st_ctim);
}

// Identity only, so it still matches after changes were appended to the file.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Keeps the base_* fields from `bases`, vouches for `st`, and clears flags, so kRecordTempPending
// is dropped by the first commit after it.
HiveRecord committed(const struct stat& st, const HiveRecord& bases) {
    HiveRecord r = bases;
    r.state = HiveRecord::State::Committed;
    r.flags = 0;
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    r.size = static_cast<std::uint64_t>(st.st_size);
    r.ctime_ns = nanoseconds(st.st_ctim);
    r.mtime_ns = nanoseconds(st.st_mtim);
    return r;
}

// pread at offset 0 leaves the descriptor's offset alone; anything but a full record, including
// EOF or an error, yields nullopt.
std::optional<HiveRecord> read_record(int lock_fd) {
    std::uint8_t bytes[kHiveRecordSize];
    ssize_t n;
    do {
        n = ::pread(lock_fd, bytes, sizeof bytes, 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(sizeof bytes)) return std::nullopt;
    return decode_record(bytes);
}

std::optional<HiveRecord> read_record(const fs::path& lock_file) {
    Fd fd(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    return read_record(fd.get());
}

// A short pwrite is reported as ENOSPC, because errno is not set when pwrite returns a positive
// count.
Status write_record(int lock_fd, const HiveRecord& r, const fs::path& lock_file) {
    auto bytes = encode_record(r);
    ssize_t n;
    do {
        n = ::pwrite(lock_fd, bytes.data(), bytes.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno_error("write", lock_file.string(), errno);
    if (n != static_cast<ssize_t>(bytes.size())) return errno_error("write", lock_file.string(), ENOSPC);
    return {};
}

// Resumes after each partial write and retries on EINTR; bytes go at the descriptor's current
// offset, which each write advances.
Status write_all(int fd, std::string_view text, const fs::path& file) {
    while (!text.empty()) {
        long n = write_hive_bytes(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("write", file.string(), errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Needs from <= to. Reads exactly to - from bytes; an end of file before that means the file is
// shorter than the record or position claimed, which is reported as ERROR_BADDB with the byte
// where it stopped.
Status read_range(int fd, std::uint64_t from, std::uint64_t to, std::string& out, const fs::path& file) {
    out.resize(to - from);
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(from + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error("read", file.string(), errno);
        }
        if (n == 0) return Error{ERROR_BADDB, file.string() + ": the file ended at byte " + std::to_string(from + done)};
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The number of the line that starts at `offset`; only for messages.
std::size_t line_at(int fd, std::uint64_t offset) {
    std::size_t line = 1;
    char buf[65536];
    std::uint64_t at = 0;
    while (at < offset) {
        ssize_t n = ::pread(fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, offset - at)),
                            static_cast<off_t>(at));
        if (n <= 0) break;
        line += static_cast<std::size_t>(std::count(buf, buf + n, '\n'));
        at += static_cast<std::uint64_t>(n);
    }
    return line;
}

// Retries an interrupted flock; `how` is LOCK_SH for readers in refresh_once and LOCK_EX for the
// writer in change.
Status lock(int fd, int how, const fs::path& file) {
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return errno_error("flock", file.string(), errno);
    return {};
}

}  // namespace

// ---- Hive ------------------------------------------------------------------

struct Hive::File {
    // Either fd_ itself, lent by open_current, or a fresh descriptor that this File owns until
    // adopt takes it.
    int fd = -1;
    bool owned = false;  // closed here unless adopted
    struct stat st {};
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() {
        if (owned && fd >= 0) ::close(fd);
    }
};

Hive::Hive(RootKey root, fs::path dir, hive::Key (*seed)(RootKey))
    : root_(root), dir_(std::move(dir)), seed_(seed) {
    file_ = dir_ / (std::string(root_name(root)) + ".reg");
    lock_file_ = dir_ / (std::string(root_name(root)) + ".lock");
    tree_.name = std::string(root_name(root));
}

Hive::~Hive() {
    if (fd_ >= 0) ::close(fd_);
}

// Drops the tree and every claim about it but keeps fd_, seen_ and pos_; with vouched_ false,
// catch_up will not build on them and reads the file whole.
void Hive::forget() {
    loaded_ = false;
    settled_ = false;
    vouched_ = false;
    broken_.reset();
    tree_ = hive::Key(std::string(root_name(root_)));
}

// Takes the descriptor only when file owns it; a borrowed one already is fd_. pos is how far into
// that file the tree reaches, vouched says a record backed it, and settled says nothing past pos
// is pending.
void Hive::adopt(File& file, std::uint64_t pos, bool vouched, bool settled) {
    if (file.owned) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = file.fd;
        file.owned = false;
    }
    seen_ = file.st;
    pos_ = pos;
    vouched_ = vouched;
    settled_ = settled;
    loaded_ = true;
}

// missing is set, not an error, when the file is absent at stat or gone before open. If the path
// still names the inode seen last, fd_ is lent instead of opening the file again.
Status Hive::open_current(File& file, bool& missing) {
    missing = false;
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) {
        if (errno != ENOENT) return errno_error("stat", file_.string(), errno);
        missing = true;
        return {};
    }
    if (fd_ >= 0 && same_file(st, seen_)) {
        file.fd = fd_;
        file.owned = false;
    } else {
        int fd = ::open(file_.c_str(), O_RDWR | O_CLOEXEC);
        // Without write permission the hive is still readable; only change writes.
        if (fd < 0 && errno == EACCES) fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return errno_error("open", file_.string(), errno);
            missing = true;
            return {};
        }
        file.fd = fd;
        file.owned = true;
    }
    // Taken on the descriptor, so size and times describe the file actually open even if a rename
    // came after the stat.
    if (::fstat(file.fd, &file.st) != 0) return errno_error("fstat", file_.string(), errno);
    return {};
}

// Adds the changes in bytes [from, to) to tree_. With whole set, the bytes are decoded as a
// complete document; otherwise they are decoded as a tail of changes, whose complete_size goes out
// through complete when asked.
Status Hive::apply_text(int fd, std::uint64_t from, std::uint64_t to, bool whole, std::size_t* complete) {
    std::string text;
    if (Status s = read_range(fd, from, to, text, file_); !s) return s;
    const std::string source = file_.string();
    std::size_t first_line = 1;
    auto doc = whole ? hive::decode(text, source, ERROR_BADDB) : hive::decode_tail(text, source, ERROR_BADDB, 1);
    if (!doc && !whole) {
        // Decoded again to number the lines from the file's start.
        first_line = line_at(fd, from);
        doc = hive::decode_tail(text, source, ERROR_BADDB, first_line);
    }
    if (!doc) return std::move(doc).error();
    // Every section is checked before any is applied, so a section for another root leaves tree_
    // untouched.
    for (const auto& section : doc->sections) {
        if (parse_root_name(section.path[0]) == root_) continue;
        if (!whole && first_line == 1) first_line = line_at(fd, from);
        return Error{ERROR_BADDB, source + " line " + std::to_string(section.line + first_line - 1) + ": key " +
                                      section.path[0] + " does not belong in " + std::string(root_name(root_))};
    }
    for (auto& section : doc->sections) hive::apply(tree_, std::move(section));
    if (complete) *complete = doc->complete_size;
    return {};
}

// Rebuilds tree_ from the first target bytes. vouched says whether a record backs that length,
// which decides whether later calls may catch up piece by piece.
Status Hive::load_whole(File& file, std::uint64_t target, bool vouched) {
    tree_ = hive::Key(std::string(root_name(root_)));
    broken_.reset();
    Status s = apply_text(file.fd, 0, target, true, nullptr);
    if (!s && s.error().code == ERROR_BADDB) {
        // Remembered with the file's identity: until the file changes, every
        // call fails at once with the same words.
        tree_ = hive::Key(std::string(root_name(root_)));
        broken_ = s.error();
        adopt(file, 0, false, true);
        return s;
    }
    // Other failures, such as a read error, leave no claim, so the next call tries again rather
    // than repeating the error.
    if (!s) {
        forget();
        return s;
    }
    adopt(file, target, vouched, true);
    return {};
}

// Brings tree_ to target bytes of `file` with the least reading, in one of three ways, then stores
// settle and the record's base_size.
Status Hive::catch_up(File& file, const HiveRecord& record, std::uint64_t target, bool settle) {
    const bool current = loaded_ && vouched_ && !broken_ && fd_ >= 0;
    Status s;
    // Same file with the tree behind: only pos_ to target is read, so pos_ 1000 and target 1500
    // read 500 bytes.
    if (current && same_file(file.st, seen_) && pos_ <= target) {
        if (pos_ < target) s = apply_text(fd_, pos_, target, false, nullptr);
    } else if (current && record.base_ino != 0 && record.base_dev == static_cast<std::uint64_t>(seen_.st_dev) &&
               record.base_ino == static_cast<std::uint64_t>(seen_.st_ino) && pos_ <= record.base_from &&
               record.base_size <= target) {
        // A rewrite: its base stands for the old file up to base_from, which
        // this process still has open; then come the changes made since.
        s = apply_text(fd_, pos_, record.base_from, false, nullptr);
        // For example, pos_ 800, base_from 1000, base_size 900 and target 1200 read 200 bytes of
        // the old file and 300 of the new one.
        if (s) s = apply_text(file.fd, record.base_size, target, false, nullptr);
    } else {
        // Anything else, such as a tree ahead of target or one no record backed, is rebuilt from
        // the file's start.
        s = load_whole(file, target, true);
        if (!s) return s;
        settled_ = settle;
        base_size_ = record.base_size;
        return {};
    }
    // A catch-up that stopped partway leaves a tree matching no file, so it is dropped.
    if (!s) {
        forget();
        return s;
    }
    adopt(file, target, true, settle);
    base_size_ = record.base_size;
    return {};
}

Hive::Sync Hive::sync_to_record(File& file, const std::optional<HiveRecord>& record, bool locked,
                                Status& status) {
    // Unsure: the record cannot vouch for this file because it is absent, unreadable, or names
    // another inode.
    if (!record || record->dev != static_cast<std::uint64_t>(file.st.st_dev) ||
        record->ino != static_cast<std::uint64_t>(file.st.st_ino))
        return Sync::Unsure;
    const auto size = static_cast<std::uint64_t>(file.st.st_size);
    // Committed is trusted only while size and both times equal what the writer saw after its last
    // sync; any later touch came from elsewhere.
    if (record->state == HiveRecord::State::Committed) {
        if (record->size != size || record->ctime_ns != nanoseconds(file.st.st_ctim) ||
            record->mtime_ns != nanoseconds(file.st.st_mtim))
            return Sync::Unsure;
        status = catch_up(file, *record, record->size, true);
        return Sync::Done;
    }
    // "Appending" with the writers' flock held by this process (shared or
    // not) means its writer stopped midway: killed, or the power failed
    // before its last note reached the disk. The file is good up to the noted
    // length; after it come whole changes (kept) and at most one torn one.
    if (!locked || size < record->size) return Sync::Unsure;
    std::uint64_t from = record->size;
    if (loaded_ && vouched_ && !broken_ && fd_ >= 0 && same_file(file.st, seen_) && pos_ >= from && pos_ <= size) {
        from = pos_;  // this process read the whole changes after the note before
    } else {
        status = catch_up(file, *record, from, true);
        if (!status) return Sync::Done;
    }
    std::uint64_t end = from;
    std::size_t complete = 0;
    // Only whole changes count: from 2000, size 2300, one whole 200-byte change and then 100 torn
    // bytes gives end 2200. If decoding fails, end stays at from.
    if (from < size && apply_text(fd_, from, size, false, &complete)) end = from + complete;
    // Unsettled while bytes remain past end, so refresh keeps coming back here until change cuts
    // them off.
    adopt(file, end, true, end == size);
    return Sync::Done;
}

Status Hive::refresh() {
    // Fast path: one stat and no record read while the file looks as it did when adopted; a
    // remembered ERROR_BADDB is returned again.
    if (loaded_ && settled_) {
        struct stat st {};
        if (::stat(file_.c_str(), &st) == 0 && same_stat(st, seen_)) return broken_ ? Status(*broken_) : Status();
    }
    return refresh_once();
}

Status Hive::refresh_once() {
    // Without a lock first: the usual change is one a writer committed. A
    // second look covers a whole write that fell between the look at the
    // file and the look at the record.
    for (int look = 0; look < 2; ++look) {
        File file;
        bool missing = false;
        if (Status s = open_current(file, missing); !s) return s;
        if (missing) break;
        Status s;
        // Passes locked as false, so an Appending record comes back Unsure and is left to the
        // locked look below.
        if (sync_to_record(file, read_record(lock_file_), false, s) == Sync::Done) return s;
    }
    // Then with no writer midway.
    int opened = ::open(lock_file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Created so a reader can lock before any writer has run; read-only is enough for a shared
    // flock.
    if (opened < 0 && errno == EACCES) opened = ::open(lock_file_.c_str(), O_RDONLY | O_CLOEXEC);
    Fd lock_fd(opened);
    if (lock_fd.get() < 0) {
        if (errno == ENOENT) return change(Plan{});  // no registry folder yet
        return errno_error("open", lock_file_.string(), errno);
    }
    // Readers share the lock while change's LOCK_EX waits for them, so an Appending record seen
    // now comes from a writer that stopped.
    if (Status s = lock(lock_fd.get(), LOCK_SH, lock_file_); !s) return s;
    File file;
    bool missing = false;
    if (Status s = open_current(file, missing); !s) return s;
    if (missing) {
        lock_fd.reset();  // a flock of this process's own would block the writer's
        // With the file missing, change writes even for an empty plan, so the hive is created with
        // its seed.
        return change(Plan{});
    }
    Status s;
    if (sync_to_record(file, read_record(lock_fd.get()), true, s) == Sync::Done) return s;
    // No writer made the file as it is: a person edited it.
    return load_whole(file, static_cast<std::uint64_t>(file.st.st_size), false);
}

Status Hive::cut_torn_change(File& file, int lock_fd, HiveRecord& record) {
    // The tree holds the whole changes; what follows them is cut off, and
    // the changes kept, which their writer may never have synced, are.
    const auto size = static_cast<std::uint64_t>(file.st.st_size);
    // Relies on sync_to_record having just adopted `file`, so fd_ is that file and pos_ ends its
    // whole changes.
    if (pos_ != size && ::ftruncate(fd_, static_cast<off_t>(pos_)) != 0)
        return errno_error("ftruncate", file_.string(), errno);
    if (::fdatasync(fd_) != 0) return errno_error("fdatasync", file_.string(), errno);
    if (::fstat(fd_, &file.st) != 0) return errno_error("fstat", file_.string(), errno);
    // base_* are kept, so readers still holding the file before a rewrite can catch up.
    record = committed(file.st, record);
    if (Status s = write_record(lock_fd, record, lock_file_); !s) return s;
    adopt(file, pos_, true, true);
    return {};
}

void Hive::sweep_temporaries() {
    // Called under the writers' flock, which every temporary file of this
    // hive is made and removed under: any one there now is an orphan.
    swept_ = true;
    // Matches the names rewrite gives its temporaries: the hive file's name, ".tmp", then pid and
    // counter.
    const std::string prefix = file_.filename().string() + ".tmp";
    DIR* dir = ::opendir(dir_.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::closedir(dir);
}

Status Hive::append(int lock_fd, const std::string& change) {
    // Written before the first byte, so a writer that stops midway leaves a note that
    // sync_to_record trims back to.
    HiveRecord note = record_;
    note.state = HiveRecord::State::Appending;
    note.size = pos_;
    if (Status s = write_record(lock_fd, note, lock_file_); !s) return s;

    Status s;
    // write_all writes at the descriptor's offset, which need not be pos_, so the offset is set
    // first.
    if (::lseek(fd_, static_cast<off_t>(pos_), SEEK_SET) < 0) s = errno_error("lseek", file_.string(), errno);
    if (s) s = write_all(fd_, change, file_);
    if (s && ::fdatasync(fd_) != 0) s = errno_error("fdatasync", file_.string(), errno);
    if (!s) {
        // Take the torn change back off; if even that fails, the record still
        // says where the good part ends.
        struct stat st {};
        // pos_ is unchanged, so the tree still matches the truncated file once the record commits
        // it.
        if (::ftruncate(fd_, static_cast<off_t>(pos_)) == 0 && ::fstat(fd_, &st) == 0) {
            record_ = committed(st, record_);
            if (write_record(lock_fd, record_, lock_file_)) seen_ = st;
        }
        return s;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno_error("fstat", file_.string(), errno);
    record_ = committed(st, record_);
    if (Status w = write_record(lock_fd, record_, lock_file_); !w) return w;
    seen_ = st;
    // The tree does not hold the change yet; change applies the sections after this returns.
    pos_ = static_cast<std::uint64_t>(st.st_size);
    settled_ = true;
    return {};
}

Status Hive::rewrite(int lock_fd, const std::string& change, Origin origin) {
    static std::atomic<unsigned> counter{0};
    // A foreign or missing file offers no base for readers to follow, so its note starts from an
    // empty record.
    HiveRecord note = origin == Origin::Ours ? record_ : HiveRecord{};
    // Set before any temporary exists; if this process stops before committing, the next change
    // sees the flag and sweeps.
    note.flags |= kRecordTempPending;
    if (Status s = write_record(lock_fd, note, lock_file_); !s) return s;
    sweep_temporaries();

    // The tree before the change: bytes [0, base) stand for the old file up to pos_, and the
    // change follows them.
    std::string text = hive::encode(tree_, root_name(root_));
    const std::uint64_t base = text.size();
    text += change;
    fs::path tmp = file_;
    // The pid and a per-process counter keep names distinct across processes and calls; O_EXCL
    // refuses any existing name.
    tmp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Fd out(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0) return errno_error("open", tmp.string(), errno);
    Status s = write_all(out.get(), text, tmp);
    // Synced before the rename, so the hive's name never points at contents not yet on disk.
    if (s && ::fdatasync(out.get()) != 0) s = errno_error("fdatasync", tmp.string(), errno);
    if (s && ::rename(tmp.c_str(), file_.c_str()) != 0) s = errno_error("rename", file_.string(), errno);
    if (!s) {
        ::unlink(tmp.c_str());
        return s;
    }
    // The rename is durable once the folder is.
    Fd folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0) return errno_error("fsync", dir_.string(), errno);

    File made;
    // The renamed inode is the one `out` wrote, so its descriptor becomes fd_ through adopt.
    made.fd = out.release();
    made.owned = true;
    if (::fstat(made.fd, &made.st) != 0) return errno_error("fstat", file_.string(), errno);
    HiveRecord bases;
    bases.base_size = base;
    // Only the file this tree came from can serve readers as a base; otherwise base_ino stays 0
    // and catch_up reads whole.
    if (origin == Origin::Ours) {
        bases.base_dev = static_cast<std::uint64_t>(seen_.st_dev);
        bases.base_ino = static_cast<std::uint64_t>(seen_.st_ino);
        bases.base_from = pos_;
    }
    record_ = committed(made.st, bases);
    // The new file is already in place, so it is adopted even if this write fails; the error is
    // still returned.
    Status w = write_record(lock_fd, record_, lock_file_);
    broken_.reset();
    adopt(made, static_cast<std::uint64_t>(made.st.st_size), true, true);
    base_size_ = base;
    return w;
}

Status Hive::change(const Plan& plan) {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    if (ec) return Error{error_from_errno(ec.value()), "cannot create " + dir_.string() + ": " + ec.message()};
    Fd lock_fd(::open(lock_file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (lock_fd.get() < 0) return errno_error("open", lock_file_.string(), errno);
    // One writer at a time, and no reader holds LOCK_SH while the file changes.
    if (Status s = lock(lock_fd.get(), LOCK_EX, lock_file_); !s) return s;

    std::optional<HiveRecord> record = read_record(lock_fd.get());
    File file;
    bool missing = false;
    if (Status s = open_current(file, missing); !s) return s;
    Origin origin = Origin::Missing;
    if (missing) {
        forget();
        tree_ = seed_(root_);  // first use of this hive on the computer
    } else {
        Status s;
        // locked is true, so a writer that stopped midway is recognised here and its torn tail is
        // cut below.
        if (sync_to_record(file, record, true, s) == Sync::Done) {
            if (!s) return s;
            origin = Origin::Ours;
            record_ = *record;
            if (record->state == HiveRecord::State::Appending) {
                if (Status r = cut_torn_change(file, lock_fd.get(), record_); !r) {
                    forget();
                    return r;
                }
            }
        } else {
            // A file no record vouches for is read whole; a decode error is returned, so nothing
            // is written over a file that does not parse.
            if (Status w = load_whole(file, static_cast<std::uint64_t>(file.st.st_size), false); !w) return w;
            origin = Origin::Foreign;
        }
    }
    // Once per Hive, and again whenever a rewrite's flag shows it may have left a temporary
    // behind.
    if (!swept_ || (record && (record->flags & kRecordTempPending))) sweep_temporaries();

    std::vector<hive::Section> sections;
    if (plan) {
        // The plan reads tree_ and lists the sections to add; a failure leaves both tree and file
        // unchanged.
        if (Status s = plan(tree_, sections); !s) return s;
    }
    if (sections.empty() && origin != Origin::Missing) return {};
    const std::string text = sections.empty() ? std::string() : hive::encode_change(sections);
    // Appends while the bytes since the base plus this change stay within max(base_size_, 64 KiB).
    // With base 10000, pos_ 60000 and 5000 new bytes, 55000 is under 65536, so it appends. The min
    // keeps the difference at 0 when pos_ is below base_size_.
    const bool due = origin != Origin::Ours ||
                     pos_ - std::min(pos_, base_size_) + text.size() > std::max(base_size_, kRewriteFloor);
    Status s = due ? rewrite(lock_fd.get(), text, origin) : append(lock_fd.get(), text);
    if (!s) {
        // The seed tree stands for no file, so it is not kept.
        if (origin == Origin::Missing) forget();
        return s;
    }
    // Applied only after the write lands, so tree_ again stands for the file up to pos_.
    for (const auto& section : sections) hive::apply(tree_, section);
    return {};
}

}  // namespace platform::registry_detail
