// The file access libmspack does for the installer (our own mspack_system).
//
// libmspack opens cabinets by name, whenever extraction needs their data, and
// may open an earlier cabinet of a folder again. The names it is given are
// keys of a table ("cab:1", "cab:2", ...) that say where each cabinet lies now:
// a host file and the byte range the cabinet takes in it, so the first cabinet
// is read in place inside the program file (from O + L up to the trailer). The
// walk points a key at another file when it stages a cabinet (copies it off its
// disk before asking for the next one), and libmspack never learns of it.
//
// Any other name opened for writing is a host path of an unpacked file. A
// failure to open or write such a file is remembered (output_failed), because
// libmspack reports an output that cannot be opened with the same number as a
// missing cabinet, and the installer must tell them apart.
//
// One CabinetIo per walk, used by one thread.
#pragma once

#include <mspack.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace fdinst {

struct CabinetLocation {
    std::filesystem::path file;
    std::uint64_t begin = 0;
    std::uint64_t end = UINT64_MAX;  // reads stop here (the trailer is not the cabinet's)
};

class CabinetIo {
public:
    CabinetIo();
    CabinetIo(const CabinetIo&) = delete;
    CabinetIo& operator=(const CabinetIo&) = delete;

    mspack_system* system() { return &table_.system; }

    // The key libmspack is given for the cabinet with this index in the set (0 first).
    static std::string key_for(int index);
    void place(int index, CabinetLocation location) { locations_[key_for(index)] = std::move(location); }
    const CabinetLocation* location(int index) const;

    bool output_failed() const { return output_failed_; }
    void clear_output_failed() { output_failed_ = false; }

private:
    struct Table {
        mspack_system system;
        CabinetIo* owner;
    };
    static mspack_file* open(mspack_system* self, const char* name, int mode);
    static void close(mspack_file* file);
    static int read(mspack_file* file, void* buffer, int bytes);
    static int write(mspack_file* file, void* buffer, int bytes);
    static int seek(mspack_file* file, off_t offset, int mode);
    static off_t tell(mspack_file* file);
    static void message(mspack_file* file, const char* format, ...);
    static void* alloc(mspack_system* self, size_t bytes);
    static void free_memory(void* pointer);
    static void copy(void* source, void* target, size_t bytes);

    Table table_;
    std::map<std::string, CabinetLocation> locations_;
    bool output_failed_ = false;
};

// Copies `bytes` bytes of a cabinet's location into `target` (a new file).
bool copy_cabinet(const CabinetLocation& from, std::uint64_t bytes, const std::filesystem::path& target);

}  // namespace fdinst
