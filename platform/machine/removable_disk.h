// Removable disks: putting a disk into a drive such as A: while programs run.
//
// Mirrors Windows: a program that holds "A:\X.CAB" by name sees whatever disk
// is in the drive when it next opens the name; files it already has open keep
// reading the disk they came from (as a cached floppy would, for a while).
//
// How: the drive's folder in the root (drives/<letter>, see machine_root.h)
// becomes a symbolic link to the folder that is the disk's contents; inserting
// another disk replaces the link in one rename, so no program ever sees the
// drive half-swapped or empty. Ejecting points the link at an empty folder.
// The first insertion replaces the drive's own folder, which must then be
// empty (ERROR_DIR_NOT_EMPTY otherwise): a drive is either a plain folder or
// a drive with swappable disks. The disk's folder is used in place, not
// copied; the installer's tests and a person (`ln -sfn` does the same) use it.
//
// Blocking: a few file system calls. Thread- and process-safe: concurrent
// insertions leave one of the disks in the drive.
#pragma once

#include <filesystem>

#include "platform/base/win_error.h"

namespace platform {

// Puts the disk whose contents are `disk_folder` into drive `letter`.
// ERROR_PATH_NOT_FOUND when the folder does not exist or the drive is not
// one of the computer's.
Status insert_disk(char letter, const std::filesystem::path& disk_folder);

// Takes the disk out: the drive reads as an empty folder.
Status eject_disk(char letter);

}  // namespace platform
