// The cabinet walk: unpacks a cabinet set, disk after disk, into a folder.
//
// Cabinets are read through libmspack with our own file access
// (cabinet_io.h). The walk runs on the unpacking thread and speaks to the
// person only through WalkEvents, whose calls block until answered.
//
// Disks are asked for once each, in order. The cabinets of the current disk
// are read where they lie; before the next disk is asked for, the current
// cabinet is copied to the staging folder and libmspack reads it from there
// from then on (it goes back to the first cabinet of a folder when it cannot
// continue where it stopped, and with one drive that would be a disk no
// longer in it). The next cabinet is looked for beside the current one, then
// in the sibling folder "disk<d>" (a hard-disk copy of the set), and only then
// asked for.
//
// Every file name is checked before anything is written: an empty name, an
// absolute one, one with a drive letter or any ":" and one with a ".." part
// are refused, and the walk ends as with a corrupt cabinet (the name came from
// the cabinet). Names are relative paths with "\" (or "/") between folders.
//
// An unpacked file gets the cabinet's read-only, hidden, system and archive
// bits and its DOS date and time (local time) as its last-write time; a file
// marked executable in the cabinet (0x40) gets the execute permission, which
// is how an unpacked set-up program becomes startable here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fdinst/cabinet_io.h"
#include "fdinst/result_codes.h"

namespace fdinst {

enum class OverwriteAnswer : int { Yes = 0, AllYes = 1, No = 2, Cancel = 3 };

// The go flag's values.
inline constexpr int kGoRun = 1;
inline constexpr int kGoPause = 0;
inline constexpr int kGoStop = -1;

// Called on the walking thread; each call returns when the person answered.
class WalkEvents {
public:
    virtual ~WalkEvents() = default;
    virtual void reading_disk(int disk) = 0;  // 1124 wParam 1
    virtual void progress(int percent) = 0;   // 1124 wParam 2
    virtual bool insert_disk(int disk) = 0;   // 1125: true = look again, false = stop
    virtual OverwriteAnswer overwrite(std::string_view name) = 0;  // 1126
};

struct WalkSource {
    CabinetLocation first;            // where the first cabinet lies
    std::filesystem::path folder;     // the folder it lies in (the current disk)
    std::string first_name;           // its file name, to look for it again there
};

struct WalkOutcome {
    enum class Kind { Done, UserStop, ReaderError } kind = Kind::Done;
    CabinetError error = kCabinetNone;

    // The installer's code for it: 0, 9, or the reader's error as it travels.
    std::int32_t code() const;
};

WalkOutcome walk_cabinet_set(const WalkSource& source, const std::filesystem::path& destination,
                             const std::filesystem::path& staging, WalkEvents& events,
                             const std::atomic<int>& go);

// Whether a name from a cabinet stays below the destination.
bool is_safe_member_name(std::string_view name);

}  // namespace fdinst
