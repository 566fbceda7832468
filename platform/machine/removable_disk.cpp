/*
 * Swaps the disk in a drive by turning the drive's folder, taken from the machine facts, into a
 * symbolic link and replacing that link in one rename. drive_folder resolves the letter and
 * point_drive_at does the swap. insert_disk and eject_disk only choose the target: the disk's
 * absolute folder, or a folder beside the drive whose name ends in ".empty".
 */
#include "platform/machine/removable_disk.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Looks the drive up by its upper-case letter, so 'a' and 'A' name the same drive; a relative
// folder is taken below the machine root.
Result<fs::path> drive_folder(char letter) {
    auto facts = machine_facts();
    if (!facts) return facts.error();
    const auto it = facts->drives.find(ascii_upper(letter));
    if (it == facts->drives.end()) {
        return Error{ERROR_PATH_NOT_FOUND, std::string("no drive ") + ascii_upper(letter) + ":"};
    }
    fs::path folder = it->second;
    if (folder.is_relative()) folder = machine_root_path() / folder;
    return folder;
}

Status point_drive_at(char letter, const fs::path& target) {
    auto drive = drive_folder(letter);
    if (!drive) return drive.error();
    std::error_code ec;
    const auto status = fs::symlink_status(*drive, ec);
    if (status.type() == fs::file_type::directory) {
        // The drive's own folder goes once; from then on the drive is a link.
        if (!fs::is_empty(*drive, ec)) return Error{ERROR_DIR_NOT_EMPTY, drive->string() + " holds files"};
        fs::remove(*drive, ec);
    }
    // The link is made under a name unique to this process and then renamed over the drive, so
    // concurrent insertions never share a temporary and the last rename wins. A leftover from an
    // earlier process with the same id is removed first.
    const fs::path link = drive->string() + ".new" + std::to_string(::getpid());
    fs::remove(link, ec);
    if (::symlink(target.c_str(), link.c_str()) != 0) return errno_error("symlink", link.string(), errno);
    // On a failed rename the temporary link is removed, so none is left beside the drive.
    if (::rename(link.c_str(), drive->c_str()) != 0) {
        const int err = errno;
        fs::remove(link, ec);
        return errno_error("rename", drive->string(), err);
    }
    return {};
}

}  // namespace

Status insert_disk(char letter, const fs::path& disk_folder) {
    std::error_code ec;
    // Made absolute because a relative link target would be resolved from the link's own folder,
    // not from the current directory.
    const fs::path target = fs::absolute(disk_folder, ec);
    if (ec || !fs::is_directory(target, ec)) {
        return Error{ERROR_PATH_NOT_FOUND, disk_folder.string() + " is no folder"};
    }
    return point_drive_at(letter, target);
}

Status eject_disk(char letter) {
    auto drive = drive_folder(letter);
    if (!drive) return drive.error();
    // For drive folder D the empty folder is D.empty, created on the first eject and reused after.
    const fs::path empty = drive->string() + ".empty";
    std::error_code ec;
    fs::create_directories(empty, ec);
    return point_drive_at(letter, empty);
}

}  // namespace platform
