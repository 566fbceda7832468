/*
 * Implements libmspack's mspack_system over POSIX file descriptors. A name opened for reading is
 * resolved through locations_ to a host file and a byte range; any name opened for writing is a
 * host output path. Each open returns a heap OpenFile cast to mspack_file, and close deletes it.
 * Reads use pread at begin + position, so position stays relative to the range and the
 * descriptor's offset plays no part. Write and close failures on outputs set the owner's
 * output_failed_ through a pointer kept in each output file. copy_cabinet copies a range in 64 KiB
 * blocks without libmspack.
 */
#include "fdinst/cabinet_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fdinst {

namespace {

// What libmspack holds as an mspack_file.
struct OpenFile {
    int fd = -1;
    bool output = false;
    std::uint64_t begin = 0;
    // UINT64_MAX lets reads run to the end of the host file.
    std::uint64_t end = UINT64_MAX;
    std::uint64_t position = 0;  // relative to begin
    // Points at the owner's flag, so the CabinetIo must outlive its open output files.
    bool* output_failed = nullptr;
};

OpenFile* as_file(mspack_file* file) { return reinterpret_cast<OpenFile*>(file); }

}  // namespace

CabinetIo::CabinetIo() {
    table_.system = mspack_system{&CabinetIo::open, &CabinetIo::close, &CabinetIo::read, &CabinetIo::write,
                                  &CabinetIo::seek, &CabinetIo::tell, &CabinetIo::message, &CabinetIo::alloc,
                                  &CabinetIo::free_memory, &CabinetIo::copy, nullptr};
    // open gets back to the CabinetIo by casting the mspack_system pointer to Table, which works
    // because system is Table's first member.
    table_.owner = this;
}

// Index 0 gives "cab:1". A name libmspack opens for reading must match one of these keys exactly.
std::string CabinetIo::key_for(int index) { return "cab:" + std::to_string(index + 1); }

const CabinetLocation* CabinetIo::location(int index) const {
    const auto it = locations_.find(key_for(index));
    return it == locations_.end() ? nullptr : &it->second;
}

mspack_file* CabinetIo::open(mspack_system* self, const char* name, int mode) {
    CabinetIo* io = reinterpret_cast<Table*>(self)->owner;
    auto file = std::make_unique<OpenFile>();
    if (mode == MSPACK_SYS_OPEN_READ) {
        const auto it = io->locations_.find(name);
        // An unknown cabinet name fails without setting output_failed_, so the error libmspack
        // reports counts as a missing cabinet.
        if (it == io->locations_.end()) return nullptr;
        file->fd = ::open(it->second.file.c_str(), O_RDONLY | O_CLOEXEC);
        file->begin = it->second.begin;
        file->end = it->second.end;
    } else if (mode == MSPACK_SYS_OPEN_WRITE) {
        file->output = true;
        file->output_failed = &io->output_failed_;
        file->fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file->fd < 0) io->output_failed_ = true;
    } else {
        return nullptr;  // the installer never updates or appends
    }
    // The unique_ptr frees the OpenFile on every failed open. Ownership passes to libmspack only
    // on success, and lasts until close.
    if (file->fd < 0) return nullptr;
    return reinterpret_cast<mspack_file*>(file.release());
}

void CabinetIo::close(mspack_file* handle) {
    OpenFile* file = as_file(handle);
    if (!file) return;
    // A close error on an output is recorded like a write error. Close errors on inputs are
    // ignored.
    if (file->output && ::close(file->fd) != 0) *file->output_failed = true;
    if (!file->output) ::close(file->fd);
    delete file;
}

int CabinetIo::read(mspack_file* handle, void* buffer, int bytes) {
    OpenFile* file = as_file(handle);
    if (!file || bytes < 0 || file->output) return -1;
    const std::uint64_t at = file->begin + file->position;
    // Reads stop at the range end. With begin 100, end 200 and position 90, a request for 50 bytes
    // gives at = 190 and reads only 10; at position 100 it returns 0.
    if (at >= file->end) return 0;
    const std::uint64_t room = file->end - at;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(bytes), room));
    const ssize_t got = ::pread(file->fd, buffer, want, static_cast<off_t>(at));
    if (got < 0) return -1;
    // Advances by what pread delivered, which may be less than want.
    file->position += static_cast<std::uint64_t>(got);
    return static_cast<int>(got);
}

int CabinetIo::write(mspack_file* handle, void* buffer, int bytes) {
    OpenFile* file = as_file(handle);
    if (!file || bytes < 0 || !file->output) return -1;
    const char* from = static_cast<const char*>(buffer);
    std::size_t left = static_cast<std::size_t>(bytes);
    // Loops over partial writes. A zero or negative result marks the output failed and returns -1,
    // even if part of the data was written.
    while (left > 0) {
        const ssize_t put = ::write(file->fd, from, left);
        if (put <= 0) {
            *file->output_failed = true;
            return -1;
        }
        from += put;
        left -= static_cast<std::size_t>(put);
    }
    file->position += static_cast<std::uint64_t>(bytes);
    return bytes;
}

int CabinetIo::seek(mspack_file* handle, off_t offset, int mode) {
    OpenFile* file = as_file(handle);
    if (!file || file->output) return -1;
    std::int64_t base = 0;
    if (mode == MSPACK_SYS_SEEK_CUR) {
        base = static_cast<std::int64_t>(file->position);
    } else if (mode == MSPACK_SYS_SEEK_END) {
        const off_t size = ::lseek(file->fd, 0, SEEK_END);
        if (size < 0) return -1;
        // The end is the smaller of the host file's size and the range end, taken relative to
        // begin. A 1000-byte file with begin 100 and end UINT64_MAX gives base 900.
        const std::uint64_t end = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->end);
        base = static_cast<std::int64_t>(end > file->begin ? end - file->begin : 0);
    } else if (mode != MSPACK_SYS_SEEK_START) {
        return -1;
    }
    const std::int64_t target = base + offset;
    // A target past the end is accepted; later reads there return 0.
    if (target < 0) return -1;
    file->position = static_cast<std::uint64_t>(target);
    return 0;
}

off_t CabinetIo::tell(mspack_file* handle) {
    OpenFile* file = as_file(handle);
    return file ? static_cast<off_t>(file->position) : -1;
}

// libmspack's warnings go nowhere: every failure also comes back as an error
// number, and the installer has no console.
void CabinetIo::message(mspack_file*, const char*, ...) {}

void* CabinetIo::alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void CabinetIo::free_memory(void* pointer) { std::free(pointer); }
// libmspack passes the source first while memmove takes the target first; memmove also allows the
// two areas to overlap.
void CabinetIo::copy(void* source, void* target, size_t bytes) { std::memmove(target, source, bytes); }

bool copy_cabinet(const CabinetLocation& from, std::uint64_t bytes, const std::filesystem::path& target) {
    const int in = ::open(from.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    std::vector<char> buffer(64 * 1024);
    std::uint64_t at = from.begin;
    // Never reads past the range end: begin 100, end 500 and a request for 1000 bytes stop at 500.
    const std::uint64_t stop = std::min(from.end, from.begin + bytes);
    while (ok && at < stop) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stop - at));
        const ssize_t got = ::pread(in, buffer.data(), want, static_cast<off_t>(at));
        if (got <= 0) break;  // a short cabinet is copied short; the reader finds out
        // A short write sets ok to false, which ends the loop.
        ok = ::write(out, buffer.data(), static_cast<std::size_t>(got)) == got;
        at += static_cast<std::uint64_t>(got);
    }
    ::close(in);
    // A close error on the target fails the copy. If the target never opened, ok was already false
    // and the loop never ran.
    if (out >= 0 && ::close(out) != 0) ok = false;
    return ok;
}

}  // namespace fdinst
