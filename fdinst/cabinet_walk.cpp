// libmspack joins a set only by appending each next cabinet to the previous
// one before a file crossing into it is extracted, and after that the files of
// all cabinets hang in one list. So the walk keeps its place in that list
// (the last file it finished), extracts the files of the current cabinet, and
// holds back the end of a cabinet that has a next one: the last file, which
// may cross, and every file whose data shares a data block with it. The block
// that crosses is split between the cabinets, and no byte of it can be read
// before the next cabinet is joined, so a small file just before the crossing
// one waits too. Held-back files are extracted once the next cabinet is joined.
#include "fdinst/cabinet_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "platform/machine/paths.h"
#include "platform/system/files.h"

namespace fdinst {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderSize = 36;
constexpr std::uint16_t kAttributesKept = 0x01 | 0x02 | 0x04 | 0x20;  // read-only, hidden, system, archive
constexpr auto kGoPoll = std::chrono::milliseconds(5);

struct HeaderFacts {
    CabinetError error = kCabinetNone;
    std::uint16_t set_id = 0;
    std::uint16_t index = 0;
    std::uint32_t length = 0;
};

std::uint16_t get16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// The cabinet's own header, read before libmspack sees it: libmspack only
// warns about a format version it does not know and cannot say which set a
// cabinet belongs to before joining it.
HeaderFacts peek_header(const CabinetLocation& at) {
    HeaderFacts facts;
    const int fd = ::open(at.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        facts.error = kCabinetNotFound;
        return facts;
    }
    unsigned char header[kHeaderSize];
    const ssize_t got = ::pread(fd, header, sizeof header, static_cast<off_t>(at.begin));
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || at.end - at.begin < kHeaderSize ||
        header[0] != 'M' || header[1] != 'S' || header[2] != 'C' || header[3] != 'F') {
        facts.error = kCabinetNotACabinet;
        return facts;
    }
    if (header[25] != 1) facts.error = kCabinetUnknownVersion;
    facts.length = static_cast<std::uint32_t>(get16(&header[8]) | get16(&header[10]) << 16);
    facts.set_id = get16(&header[32]);
    facts.index = get16(&header[34]);
    return facts;
}

std::vector<std::string> name_parts(std::string_view name) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '\\' || c == '/') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

// A DOS date and time, taken as local time, as a FILETIME.
std::optional<platform::FileTime> local_file_time(const mscabd_file& file) {
    std::tm t{};
    t.tm_year = file.date_y - 1900;
    t.tm_mon = file.date_m - 1;
    t.tm_mday = file.date_d;
    t.tm_hour = file.time_h;
    t.tm_min = file.time_m;
    t.tm_sec = file.time_s;
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds == static_cast<std::time_t>(-1) && file.date_y != 1969) return std::nullopt;
    return platform::kUnixEpochAsFileTime + static_cast<platform::FileTime>(seconds) * 10'000'000ull;
}

// Owns the decompressor and every cabinet opened through it. Closing one
// cabinet of a joined set frees the whole set, so a cabinet leaves the list
// of those to close once it has been joined to the first.
class Reader {
public:
    explicit Reader(CabinetIo& io) : cabd_(mspack_create_cab_decompressor(io.system())) {}
    ~Reader() {
        for (auto it = cabinets_.rbegin(); it != cabinets_.rend(); ++it) cabd_->close(cabd_, *it);
        if (cabd_) mspack_destroy_cab_decompressor(cabd_);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    explicit operator bool() const { return cabd_ != nullptr; }

    // libmspack keeps the name's pointer for reopening the cabinet later, so
    // the reader keeps the name.
    mscabd_cabinet* open(const std::string& key) {
        mscabd_cabinet* cab = cabd_->open(cabd_, keys_.emplace_back(key).c_str());
        if (cab) cabinets_.push_back(cab);
        return cab;
    }
    int append(mscabd_cabinet* set, mscabd_cabinet* next) {
        const int error = cabd_->append(cabd_, set, next);
        if (error == MSPACK_ERR_OK) std::erase(cabinets_, next);
        return error;
    }
    int last_error() { return cabd_->last_error(cabd_); }
    int extract(mscabd_file* file, const char* target) { return cabd_->extract(cabd_, file, target); }

private:
    mscab_decompressor* cabd_;
    std::vector<mscabd_cabinet*> cabinets_;
    std::deque<std::string> keys_;
};

// Data blocks hold this many uncompressed bytes each, the last of a folder
// fewer; a block split across two cabinets counts as one.
constexpr std::uint32_t kBlockBytes = 32768;

// The first of the files from `from` on that cannot be extracted before the
// next cabinet is joined: the last file, and the files of its folder that end
// inside the block where it begins or after.
const mscabd_file* first_held_back(const mscabd_file* from) {
    const mscabd_file* last = from;
    if (!last) return nullptr;
    while (last->next) last = last->next;
    const std::uint64_t block_start = std::uint64_t{last->offset} / kBlockBytes * kBlockBytes;
    for (const mscabd_file* f = from; f; f = f->next) {
        if (f == last || (f->folder == last->folder && std::uint64_t{f->offset} + f->length > block_start)) return f;
    }
    return last;
}

class Walk {
public:
    Walk(const WalkSource& source, const fs::path& destination, const fs::path& staging, WalkEvents& events,
         const std::atomic<int>& go)
        : source_(source), destination_(destination), staging_(staging), events_(events), go_(go), reader_(io_) {}

    WalkOutcome run();

private:
    WalkOutcome reader_error(CabinetError e) const { return {WalkOutcome::Kind::ReaderError, e}; }
    WalkOutcome mspack_failure() {

        if (io_.output_failed()) return reader_error(kCabinetTargetFile);
        return reader_error(cabinet_error_from_mspack(reader_.last_error()));
    }
    std::optional<WalkOutcome> unpack(mscabd_file& file);
    std::optional<WalkOutcome> join_next(mscabd_cabinet*& current, int& index, fs::path& folder);
    bool stopped() const;

    const WalkSource& source_;
    fs::path destination_;
    fs::path staging_;
    WalkEvents& events_;
    const std::atomic<int>& go_;
    CabinetIo io_;
    Reader reader_;
    std::uint16_t set_id_ = 0;
    bool all_yes_ = false;
};

std::optional<WalkOutcome> Walk::unpack(mscabd_file& file) {
    const std::string name = file.filename ? file.filename : "";
    if (!is_safe_member_name(name)) return reader_error(kCabinetCorrupt);
    const std::vector<std::string> parts = name_parts(name);
    fs::path target = destination_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        target = platform::find_case_insensitive(target / parts[i]);
        if (i + 1 == parts.size()) break;
        std::error_code ec;
        if (!fs::is_directory(target, ec) && !fs::create_directory(target, ec)) return reader_error(kCabinetTargetFile);
    }
    std::error_code ec;
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        if (!all_yes_) {
            switch (events_.overwrite(name)) {
            case OverwriteAnswer::Yes: break;
            case OverwriteAnswer::AllYes: all_yes_ = true; break;
            case OverwriteAnswer::No: return std::nullopt;
            case OverwriteAnswer::Cancel: return WalkOutcome{WalkOutcome::Kind::UserStop, kCabinetNone};
            }
        }
        (void)platform::set_file_attributes(target.string(), platform::FILE_ATTRIBUTE_NORMAL);
    }
    io_.clear_output_failed();
    if (reader_.extract(&file, target.c_str()) != MSPACK_ERR_OK) return mspack_failure();
    if (const auto when = local_file_time(file)) (void)platform::set_file_times(target.string(), std::nullopt, *when);
    if (file.attribs & MSCAB_ATTRIB_EXEC) {
        fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
    }
    const std::uint32_t kept = static_cast<std::uint32_t>(file.attribs) & kAttributesKept;
    (void)platform::set_file_attributes(target.string(), kept ? kept : platform::FILE_ATTRIBUTE_NORMAL);
    return std::nullopt;
}

// Waits while the dialog holds the walk; true when it says stop.
bool Walk::stopped() const {
    while (go_.load() == kGoPause) std::this_thread::sleep_for(kGoPoll);
    return go_.load() == kGoStop;
}

std::optional<WalkOutcome> Walk::join_next(mscabd_cabinet*& current, int& index, fs::path& folder) {
    // A file may cross more than one disk: a person who stopped the walk is
    // not asked for the next disk first.
    if (stopped()) return WalkOutcome{WalkOutcome::Kind::UserStop, kCabinetNone};
    // Off the current disk before asking for the next one.
    const CabinetLocation* here = io_.location(index);
    const HeaderFacts facts = peek_header(*here);
    const fs::path staged = staging_ / ("cabinet" + std::to_string(index + 1));
    if (!copy_cabinet(*here, facts.length, staged)) return reader_error(kCabinetTargetFile);
    io_.place(index, CabinetLocation{staged});

    const int next_index = current->set_index + 1;
    const int disk = next_index + 1;
    const std::string name = current->nextname ? current->nextname : "";
    if (!is_safe_member_name(name) || name.find_first_of("\\/") != std::string::npos) return reader_error(kCabinetCorrupt);
    fs::path found;
    for (;;) {
        std::error_code ec;
        const fs::path beside = platform::find_case_insensitive(folder / name);
        const fs::path sibling = platform::find_case_insensitive(folder.parent_path() / ("disk" + std::to_string(disk)) / name);
        if (fs::is_regular_file(beside, ec)) found = beside;
        else if (fs::is_regular_file(sibling, ec)) found = sibling;
        if (!found.empty()) break;
        if (!events_.insert_disk(disk)) return WalkOutcome{WalkOutcome::Kind::UserStop, kCabinetNone};
    }
    const CabinetLocation location{found};
    const HeaderFacts next_facts = peek_header(location);
    if (next_facts.error != kCabinetNone) return reader_error(next_facts.error);
    if (next_facts.set_id != set_id_ || next_facts.index != next_index) return reader_error(kCabinetWrongCabinet);
    io_.place(next_index, location);
    mscabd_cabinet* next = reader_.open(CabinetIo::key_for(next_index));
    if (!next) return mspack_failure();
    if (reader_.append(current, next) != MSPACK_ERR_OK) return mspack_failure();
    current = next;
    index = next_index;
    folder = found.parent_path();
    return std::nullopt;
}

WalkOutcome Walk::run() {
    if (!reader_) return reader_error(kCabinetAllocFail);
    HeaderFacts facts = peek_header(source_.first);
    while (facts.error == kCabinetNotFound) {
        if (!events_.insert_disk(1)) return {WalkOutcome::Kind::UserStop, kCabinetNone};
        facts = peek_header(source_.first);
    }
    if (facts.error != kCabinetNone) return reader_error(facts.error);
    set_id_ = facts.set_id;
    io_.place(0, source_.first);
    mscabd_cabinet* first = reader_.open(CabinetIo::key_for(0));
    if (!first) return mspack_failure();
    mscabd_cabinet* current = first;
    int index = 0;
    fs::path folder = source_.folder;
    mscabd_file* last_done = nullptr;
    for (;;) {
        events_.reading_disk(current->set_index + 1);
        events_.progress(0);
        int count = 0;
        for (mscabd_file* f = last_done ? last_done->next : first->files; f; f = f->next) ++count;
        int done = 0;
        const mscabd_file* held = current->nextname ? first_held_back(last_done ? last_done->next : first->files) : nullptr;
        for (mscabd_file* f = last_done ? last_done->next : first->files; f; f = f->next) {
            if (f == held) break;  // may need the next cabinet's data
            if (stopped()) return {WalkOutcome::Kind::UserStop, kCabinetNone};
            events_.progress(count ? std::min(100, done * 100 / count) : 0);
            if (f->folder && MSCABD_COMP_METHOD(f->folder->comp_type) > MSCAB_COMP_LZX) {
                return reader_error(kCabinetBadCompression);
            }
            if (auto stop = unpack(*f)) return *stop;
            last_done = f;
            ++done;
        }
        events_.progress(100);
        if (!current->nextname) return {};
        if (auto stop = join_next(current, index, folder)) return *stop;
    }
}

}  // namespace

std::int32_t WalkOutcome::code() const {
    switch (kind) {
    case Kind::Done: return kResultDone;
    case Kind::UserStop: return kResultUserStop;
    case Kind::ReaderError: return reader_failure(error);
    }
    return kResultOther;
}

bool is_safe_member_name(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return false;
    if (name.find(':') != std::string_view::npos) return false;
    for (const std::string& part : name_parts(name)) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

WalkOutcome walk_cabinet_set(const WalkSource& source, const fs::path& destination, const fs::path& staging,
                             WalkEvents& events, const std::atomic<int>& go) {
    Walk walk(source, destination, staging, events, go);
    return walk.run();
}

}  // namespace fdinst
