// How the processes of a computer share one hive file.
//
// The hive file is the regedit text a person reads (registry_hive.h): a whole
// tree written at once (the base), then the changes made since, each added at
// the end between "; change" and "; end of change". Beside it, the hive's
// .lock file is what the writers take their flock on, and its first bytes
// hold the record below: which file the writers last left, how long, with
// which times, and whether a change is being added.
//
//   write    flock the .lock file; bring the tree up to date; note "appending
//            from <size>" in the record; write the change at the end of the
//            file; fdatasync it; note "committed at <new size>, <times>".
//            The cost is the change's, whatever the size of the hive.
//   read     one stat() while the file is as last seen. When it changed and
//            the record vouches for what is on disk (same file, size and
//            times), only the bytes added since are read and applied: no
//            lock, no re-parse. Otherwise (a change is being added, the file
//            is being replaced, a person edited it) the reader takes a
//            shared flock, which waits out the writer at work, and looks
//            again; a file the record still does not describe was edited
//            outside the registry and is parsed whole.
//   rewrite  once the changes outgrow the base (and 64 KiB), the next writer
//            writes the whole tree to a temporary file, fdatasyncs it, renames
//            it over the hive and fsyncs the folder. The record names the old
//            file and length the new base stands for, so a reader that was up
//            to date reads only the change that came with it. A file that was
//            edited by hand, or ended in a torn change, is rewritten whole by
//            the next write that changes something.
//
// Guarantees. A write returns after its bytes and the file size reached the
// disk (fdatasync; the folder entry was synced when the file was made), so it
// survives a power cut, and every later read in any process sees it. A
// writer killed mid-write leaves its change torn at the end of the file, with
// the record saying "appending" and no writer holding the flock: readers then
// take the whole changes after the noted length and leave the torn one out,
// and the next writer cuts it off.
// After a power cut the record may be older than the file; the file is then
// read whole, and the "; end of change" lines tell a torn last change from a
// whole one. Temporary files of a rewrite are only ever made under the
// writers' flock, so whatever temporary file of a hive exists while a writer
// holds it was left by a killed writer: the first write of each process, and
// every rewrite, remove them.
//
// Why not a database: the hive must stay a text file that a person can read
// and edit in place, and the registry must notice such edits; an embedded
// database would move the truth into a binary file and leave the text a
// copy. Why not a journal file beside the hive: the hive itself would then be
// stale between rewrites. Appending to the text keeps one file that is always
// complete and current, and costs only an fdatasync of the tail per write.
//
// Blocking: writers wait for each other's flock (one change each); readers
// wait only while a writer replaces the file or after an edit by hand.
// Threads: the caller holds Hive::mutex around every call.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/base/win_error.h"
#include "platform/system/internal/registry_hive.h"
#include "platform/system/registry.h"

namespace platform::registry_detail {

// The record in the first bytes of a hive's .lock file, all fields little-endian:
//
//   offset size  field
//        0    4  magic "TWRH"
//        4    4  version, 1
//        8    4  state: 1 committed, 2 appending (a change is being added)
//       12    4  flags: bit 0, a rewrite may have left a temporary file
//       16    8  device of the hive file
//       24    8  inode of the hive file
//       32    8  committed: the file's size; appending: its size before the change
//       40    8  ctime of the file at that size, nanoseconds (committed only)
//       48    8  mtime, likewise
//       56    8  device of the file the base stands for
//       64    8  inode of that file, 0 for none (the base was written afresh)
//       72    8  length of that file the base stands for
//       80    8  length of the base at the start of this file
//       88    4  FNV-1a of bytes 0..87, so a record read while it is written is refused
//       92    4  zero
struct HiveRecord {
    enum class State : std::uint32_t { Committed = 1, Appending = 2 };
    State state = State::Committed;
    std::uint32_t flags = 0;
    std::uint64_t dev = 0, ino = 0, size = 0;
    std::int64_t ctime_ns = 0, mtime_ns = 0;
    std::uint64_t base_dev = 0, base_ino = 0, base_from = 0, base_size = 0;
};
inline constexpr std::uint32_t kRecordTempPending = 1;
inline constexpr std::size_t kHiveRecordSize = 96;

std::array<std::uint8_t, kHiveRecordSize> encode_record(const HiveRecord& record);
// Empty for anything but a whole, current record.
std::optional<HiveRecord> decode_record(std::span<const std::uint8_t> bytes);

// The sections of one change, built by a plan from the current tree.
using Plan = std::function<Status(const hive::Key& tree, std::vector<hive::Section>& change)>;

// One hive file as this process sees it.
struct Hive {
public:
    Hive(RootKey root, std::filesystem::path dir, hive::Key (*seed)(RootKey));
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    std::mutex mutex;
    RootKey root() const { return root_; }
    // The tree as of the last refresh() or change().
    const hive::Key& tree() const { return tree_; }

    // Brings the tree up to date with the file; makes the file, with its seed
    // keys, when there is none. A hive that does not parse fails with
    // ERROR_BADDB and "<file> line <n>: <reason>" until it is repaired.
    [[nodiscard]] Status refresh();
    // Under the writers' lock: brings the tree up to date, runs the plan on
    // it and, when the plan gave sections, stores them as one change and
    // applies them. The tree is left as it was when the plan or the storing
    // fails.
    [[nodiscard]] Status change(const Plan& plan);

private:
    struct File;
    enum class Origin { Missing, Ours, Foreign };
    enum class Sync { Done, Unsure };

    Status refresh_once();
    Status open_current(File& file, bool& missing);
    Sync sync_to_record(File& file, const std::optional<HiveRecord>& record, bool locked, Status& status);
    Status catch_up(File& file, const HiveRecord& record, std::uint64_t target, bool settle);
    Status load_whole(File& file, std::uint64_t target, bool vouched);
    Status apply_text(int fd, std::uint64_t from, std::uint64_t to, bool whole, std::size_t* complete);
    Status cut_torn_change(File& file, int lock_fd, HiveRecord& record);
    Status append(int lock_fd, const std::string& change);
    Status rewrite(int lock_fd, const std::string& change, Origin origin);
    void sweep_temporaries();
    void adopt(File& file, std::uint64_t pos, bool vouched, bool settled);
    void forget();

    RootKey root_;
    std::filesystem::path dir_, file_, lock_file_;
    hive::Key (*seed_)(RootKey);
    hive::Key tree_;

    // What the tree holds: the first pos_ bytes of the file open as fd_
    // (kept open so its inode number cannot pass to a newer hive file, and
    // "same inode, size and times" keeps meaning "same file").
    int fd_ = -1;
    bool loaded_ = false;
    bool vouched_ = false;   // pos_ is a length a writer committed
    bool settled_ = false;   // the tree is all of the file as seen_ describes it
    struct stat seen_ {};
    std::uint64_t pos_ = 0;
    std::uint64_t base_size_ = 0;
    std::optional<Error> broken_;
    bool swept_ = false;
    HiveRecord record_;  // as last read or written under the writers' lock
};

// Test seam, declared in registry.h.
long write_hive_bytes(int fd, const void* data, unsigned long size);

}  // namespace platform::registry_detail
