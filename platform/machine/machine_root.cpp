/*
 * Locates the simulated computer's root folder, fills a new one with a default facts file, a
 * registry folder and drive folders, and parses machine.ini into MachineFacts. machine_facts keeps
 * one parsed copy per process and rereads the file only when it changes; the setters write through
 * the profile functions and drop that copy. machine_runtime_folder picks a private folder for
 * runtime files, checks its owner and mode, and points the root's objects link at it.
 */
#include "platform/machine/machine_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/base/text.h"
#include "platform/machine/paths.h"
#include "platform/machine/profile.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr const char* kFactsFile = "machine.ini";

// The defaults of a new computer: Windows 2000, on loopback.
constexpr const char* kDefaultFacts =
    "; The facts of this simulated Windows computer. Edit with care: every\r\n"
    "; process of the computer reads them when this file changes.\r\n"
    "[Machine]\r\n"
    "ComputerName=TWPHOST\r\n"
    "PlatformId=2\r\n"
    "MajorVersion=5\r\n"
    "MinorVersion=0\r\n"
    "BuildNumber=2195\r\n"
    "ServicePack=Service Pack 4\r\n"
    "; Product suites, separated by commas (for example Terminal Server).\r\n"
    "ProductSuite=\r\n"
    "; IPv4 addresses, the first one used for sending; the addresses a broadcast\r\n"
    "; reaches (every computer of the simulated network, this one included); a\r\n"
    "; shift added to every port, for computers sharing addresses side by side.\r\n"
    "Addresses=127.0.0.1\r\n"
    "BroadcastTargets=127.0.0.1\r\n"
    "PortOffset=0\r\n"
    "WindowsDirectory=C:\\WINNT\r\n"
    "SystemDirectory=C:\\WINNT\\SYSTEM32\r\n"
    "TempDirectory=C:\\TEMP\r\n"
    "TickBias=0\r\n"
    "; The screen's size in pixels.\r\n"
    "ScreenWidth=1024\r\n"
    "ScreenHeight=768\r\n"
    "; The ANSI code page of 8-bit texts (1252 Western, 932 Japanese, ...).\r\n"
    "AnsiCodePage=1252\r\n"
    "\r\n"
    "; Drive letters and their folders; relative folders are inside the machine root.\r\n"
    "[Drives]\r\n"
    "A=drives/a\r\n"
    "C=drives/c\r\n"
    "Z=/\r\n";

// The facts last parsed and the identity of the file they came from; the setters clear valid to
// force a reread even when none of these changed.
struct Cache {
    std::mutex lock;
    fs::path root;
    struct timespec mtime {};
    ino_t inode = 0;
    off_t size = -1;
    bool valid = false;
    MachineFacts facts;
};

// Allocated once and never destroyed, so calls made while the program exits still find a live
// cache and mutex.
Cache& cache() {
    static Cache* c = new Cache;
    return *c;
}

// Splits on commas, trims each item and drops empty ones: " a, ,b " gives {"a", "b"} and an empty
// value an empty list.
std::vector<std::string> list_value(std::string_view v) {
    std::vector<std::string> out;
    for (auto& item : split(v, ','))
        if (auto t = trim(item); !t.empty()) out.emplace_back(t);
    return out;
}

// Base 0, so "0x10" reads 16 and "010" reads 8; text that is not wholly a number ("12ms", "abc")
// gives the fallback, and a value over 32 bits is cut by the cast.
std::uint32_t number(const std::string& text, std::uint32_t fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 0);
    return end && *end == 0 ? static_cast<std::uint32_t>(v) : fallback;
}

MachineFacts read_facts(const fs::path& file) {
    using namespace profile;
    MachineFacts f;
    auto get = [&](const char* key, const char* def = "") { return read_string(file, "Machine", key, def); };
    f.computer_name = get("ComputerName", "TWPHOST");
    f.version.platform_id = number(get("PlatformId"), 2);
    f.version.major = number(get("MajorVersion"), 5);
    f.version.minor = number(get("MinorVersion"), 0);
    f.version.build = number(get("BuildNumber"), 2195);
    f.version.service_pack = get("ServicePack");
    f.version.product_suite = list_value(get("ProductSuite"));
    f.addresses = list_value(get("Addresses", "127.0.0.1"));
    f.broadcast_targets = list_value(get("BroadcastTargets", "127.0.0.1"));
    f.port_offset = static_cast<std::uint16_t>(number(get("PortOffset"), 0));
    auto fault = [&](const char* key, std::uint32_t def) {
        return number(read_string(file, "NetFaults", key, ""), def);
    };
    std::string seed = read_string(file, "NetFaults", "Seed", "0");
    f.net_faults.seed = std::strtoull(seed.c_str(), nullptr, 0);
    // Percentages are capped at 100; a value such as 150 counts as 100.
    f.net_faults.drop_percent = std::min<std::uint32_t>(fault("DropPercent", 0), 100);
    f.net_faults.duplicate_percent = std::min<std::uint32_t>(fault("DuplicatePercent", 0), 100);
    f.net_faults.reorder_percent = std::min<std::uint32_t>(fault("ReorderPercent", 0), 100);
    f.net_faults.delay_min_ms = fault("DelayMinMs", 0);
    // The delay range never inverts: min 50 with max 20 gives max 50.
    f.net_faults.delay_max_ms = std::max(fault("DelayMaxMs", 0), f.net_faults.delay_min_ms);
    f.net_faults.reorder_hold_ms = fault("ReorderHoldMs", 200);
    f.net_faults.generation = fault("Generation", 0);
    f.windows_directory = get("WindowsDirectory", "C:\\WINNT");
    f.system_directory = get("SystemDirectory", "C:\\WINNT\\SYSTEM32");
    f.temp_directory = get("TempDirectory", "C:\\TEMP");
    f.tick_bias = number(get("TickBias"), 0);
    // Screen sizes are clamped to 1..16384, so 0 becomes 1 and 20000 becomes 16384.
    f.screen_width = static_cast<int>(std::clamp<std::uint32_t>(number(get("ScreenWidth"), 1024), 1, 16384));
    f.screen_height = static_cast<int>(std::clamp<std::uint32_t>(number(get("ScreenHeight"), 768), 1, 16384));
    f.ansi_code_page = number(get("AnsiCodePage"), 1252);
    // An explicit 0 would pass number() unchanged, so it is mapped to 1252 here.
    if (f.ansi_code_page == 0) f.ansi_code_page = 1252;
    // Only one-letter alphabetic keys name drives, upper-cased: "c" maps to 'C', "CD" is skipped;
    // when both "c" and "C" appear the later one read wins.
    for (const auto& letter : key_names(file, "Drives")) {
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) continue;
        f.drives[ascii_upper(letter[0])] = fs::path(read_string(file, "Drives", letter));
    }
    for (const auto& letter : key_names(file, "DriveFreeSpace")) {
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) continue;
        const std::string bytes = read_string(file, "DriveFreeSpace", letter);
        f.drive_free_space[ascii_upper(letter[0])] = std::strtoull(bytes.c_str(), nullptr, 10);
    }
    return f;
}

// Makes a folder named by a Windows path under a drive folder of the root.
void make_windows_folder(const fs::path& root, const MachineFacts& f, const std::string& windows_path) {
    // Needs a drive letter, a colon and at least one more character; "C:" alone or a path without
    // a drive makes nothing.
    if (windows_path.size() < 3 || windows_path[1] != ':') return;
    auto it = f.drives.find(ascii_upper(windows_path[0]));
    if (it == f.drives.end()) return;
    // A relative drive folder resolves inside the root: with C=drives/c, C:\TEMP becomes
    // root/drives/c/TEMP.
    fs::path dir = it->second.is_absolute() ? it->second : root / it->second;
    // A drive mapped to the host's / is left alone, so nothing is created among the host's own
    // folders.
    if (dir == "/") return;
    std::string rest = windows_path.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    std::error_code ec;
    fs::create_directories(find_case_insensitive(dir / fs::path(rest).relative_path()), ec);
}

// The runtime folder's place, as machine_runtime_folder_path says.
struct RuntimePlace {
    fs::path folder;
    bool in_root = false;      // the root's own objects/ folder
    bool under_xdg = false;    // in XDG_RUNTIME_DIR: no falling back to the root
};

// XDG_RUNTIME_DIR when it is set and absolute; a relative value is invalid
// and ignored, as the XDG rules say.
const char* xdg_runtime_dir() {
    const char* x = std::getenv("XDG_RUNTIME_DIR");
    return x && *x == '/' ? x : nullptr;
}

// Chooses the runtime folder without creating anything: a real directory at root/objects wins,
// else a name from a 64-bit hash of the root's canonical path, in XDG_RUNTIME_DIR or /dev/shm.
RuntimePlace runtime_place(const fs::path& root) {
    fs::path link = root / "objects";
    std::error_code ec;
    // symlink_status does not follow links, so the objects link made by make_runtime_folder does
    // not count as in the root; only a real folder does.
    if (fs::is_directory(fs::symlink_status(link, ec))) return {link, true, false};

    std::uint64_t h = 1469598103934665603ull;
    // Hashing the canonical path lets spellings of the same root through links or ".." steps share
    // one folder.
    for (unsigned char c : fs::weakly_canonical(root, ec).string()) h = (h ^ c) * 1099511628211ull;
    char name[64];
    if (const char* xdg = xdg_runtime_dir()) {
        // The folder is the user's own: no need to tell users apart.
        std::snprintf(name, sizeof name, "twprinter-%016llx", static_cast<unsigned long long>(h));
        return {fs::path(xdg) / name, false, true};
    }
    // /dev/shm is shared by every user, so the user id is part of the name.
    std::snprintf(name, sizeof name, "twprinter-%016llx-%u", static_cast<unsigned long long>(h), ::getuid());
    return {fs::path("/dev/shm") / name, false, false};
}

// A folder in a place others can write to is only used when it is this
// user's own and no one else can add to it: otherwise another user could
// plant sockets, pid files or object files that the computer's processes
// would trust.
Status check_private_folder(const fs::path& folder) {
    // O_NOFOLLOW fails a link with ELOOP, O_DIRECTORY fails a file with ENOTDIR; fstat then
    // examines this same opened descriptor.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOTDIR || err == ELOOP)
            return Error{ERROR_ACCESS_DENIED, "refusing the runtime folder " + folder.string() +
                                                  ": it is not a folder (a link or a file is there)"};
        return errno_error("open", folder.string(), err);
    }
    struct stat st {};
    int rc = ::fstat(fd, &st);
    int err = errno;
    ::close(fd);
    if (rc != 0) return errno_error("fstat", folder.string(), err);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (st.st_uid != ::geteuid())
        return Error{ERROR_ACCESS_DENIED, "refusing the runtime folder " + folder.string() + ": it belongs to user " +
                                              std::to_string(st.st_uid) + ", not to this user (" +
                                              std::to_string(::geteuid()) + ")"};
    // Only group and other write bits are refused; a folder of mode 0755 passes, 0775 does not.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return Error{ERROR_ACCESS_DENIED, "refusing the runtime folder " + folder.string() + ": its mode " + mode +
                                              " lets other users write to it (it must be 0700)"};
    return {};
}

// Makes (or finds and checks) the runtime folder of a root and points the
// root's objects link at it; see machine_runtime_folder.
Result<fs::path> make_runtime_folder(const fs::path& root) {
    RuntimePlace place = runtime_place(root);
    if (place.in_root) return place.folder;
    fs::path link = root / "objects";
    std::error_code ec;
    // A new folder and an existing one (EEXIST) both go on to the ownership check; any other mkdir
    // failure ends here or falls back.
    if (::mkdir(place.folder.c_str(), 0700) == 0) {
        // mkdir's mode passes the umask; the folder must be exactly 0700.
        ::chmod(place.folder.c_str(), 0700);
    } else if (errno != EEXIST) {
        int err = errno;
        // Under XDG_RUNTIME_DIR the failure is reported rather than falling back.
        if (place.under_xdg) return errno_error("mkdir", place.folder.string(), err);
        // No /dev/shm: the runtime files stay in the root, which is private to it.
        if (::mkdir(link.c_str(), 0700) != 0 && errno != EEXIST)
            return errno_error("mkdir", link.string(), errno);
        // mkdir also passes with EEXIST when a file or link is there, hence this check; a real
        // folder here is what runtime_place later reports as in_root.
        if (!fs::is_directory(fs::symlink_status(link, ec)))
            return Error{ERROR_PATH_NOT_FOUND, "cannot make " + place.folder.string() + " (" + std::strerror(err) +
                                                   ") nor the folder " + link.string()};
        return link;
    }
    if (auto s = check_private_folder(place.folder); !s) return s.error();
    // The objects link is replaced when missing or pointing elsewhere; errors are ignored through
    // ec, so a failed link does not fail the call.
    if (fs::read_symlink(link, ec) != place.folder) {
        fs::remove(link, ec);
        fs::create_directory_symlink(place.folder, link, ec);
    }
    return place.folder;
}

}  // namespace

// The root comes from TWPRINTER_ROOT made absolute, else XDG_DATA_HOME/twprinter, else
// HOME/.local/share/twprinter, with /tmp standing in for an unset or empty HOME.
fs::path machine_root_path() {
    if (const char* r = std::getenv("TWPRINTER_ROOT"); r && *r) return fs::absolute(r);
    // A relative XDG_DATA_HOME is invalid and ignored, as the XDG rules say.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x) / "twprinter";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "twprinter";
}

Result<fs::path> ensure_machine_root() {
    fs::path root = machine_root_path();
    fs::path facts_file = root / kFactsFile;
    std::error_code ec;
    // A root with both the facts file and the registry folder is taken as complete, without the
    // lock.
    if (fs::exists(facts_file, ec) && fs::exists(root / "registry", ec)) return root;

    fs::create_directories(root, ec);
    if (ec) return Error{error_from_errno(ec.value()), "cannot create the machine root " + root.string() + ": " + ec.message()};
    // One creator at a time; the others find the work done.
    int lock = ::open((root / ".create.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) return errno_error("open", (root / ".create.lock").string(), errno);
    ::flock(lock, LOCK_EX);
    // Checked again under the lock: a creator that waited finds the file written and only repeats
    // the folder steps, which tolerate existing folders.
    if (!fs::exists(facts_file, ec)) {
        // The defaults go to a temporary file renamed into place, so a reader never sees a
        // half-written machine.ini.
        fs::path tmp = root / (std::string(kFactsFile) + ".new");
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << kDefaultFacts;
        }
        fs::rename(tmp, facts_file, ec);
    }
    // Folders are made from the facts as read, so an edited file's drives and directories are
    // created too; their errors are ignored.
    MachineFacts f = read_facts(facts_file);
    fs::create_directories(root / "registry", ec);
    for (const auto& [letter, folder] : f.drives)
        if (!folder.is_absolute()) fs::create_directories(root / folder, ec);
    for (const auto* dir : {&f.windows_directory, &f.system_directory, &f.temp_directory})
        make_windows_folder(root, f, *dir);
    ::close(lock);
    return root;
}

// Only successes are remembered; the mutex is not held while making the folder, so two threads may
// both make it, which EEXIST handling tolerates.
Result<fs::path> machine_runtime_folder() {
    // Asked on every open of a named object: remembered per root and
    // runtime directory, once made and found private.
    static std::mutex lock;
    using Key = std::pair<fs::path, std::string>;
    static std::map<Key, fs::path>* known = new std::map<Key, fs::path>;
    const char* xdg = xdg_runtime_dir();
    Key key{machine_root_path(), xdg ? xdg : ""};
    {
        std::lock_guard guard(lock);
        if (auto it = known->find(key); it != known->end()) return it->second;
    }
    auto root = ensure_machine_root();
    if (!root) return root.error();
    auto folder = make_runtime_folder(*root);
    if (folder) {
        std::lock_guard guard(lock);
        (*known)[key] = *folder;
    }
    return folder;
}

fs::path machine_runtime_folder_path(const fs::path& root) {
    return runtime_place(root).folder;
}

// Returns a copy of the cached facts taken under the lock, rereading the file first when it is new
// or changed; a missing facts file triggers ensure_machine_root.
Result<MachineFacts> machine_facts() {
    Cache& c = cache();
    std::lock_guard guard(c.lock);
    fs::path root = machine_root_path();
    fs::path file = root / kFactsFile;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        auto made = ensure_machine_root();
        if (!made) return made.error();
        if (::stat(file.c_str(), &st) != 0) return errno_error("stat", file.string(), errno);
    }
    // The inode catches a file replaced by rename, size and time catch edits in place, and the
    // root check catches a changed environment.
    if (!c.valid || c.root != root || c.inode != st.st_ino || c.size != st.st_size ||
        c.mtime.tv_sec != st.st_mtim.tv_sec || c.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        c.facts = read_facts(file);
        c.root = root;
        c.inode = st.st_ino;
        c.size = st.st_size;
        c.mtime = st.st_mtim;
        c.valid = true;
    }
    return c.facts;
}

Status set_machine_fact(std::string_view key, std::string_view value) {
    auto root = ensure_machine_root();
    if (!root) return root.error();
    fs::path file = *root / kFactsFile;
    // A two-character key ending in a colon names a drive: "D:" writes key "D" in Drives; every
    // other key goes to Machine. The cache is dropped whether or not the write succeeds.
    Status s = (key.size() == 2 && key[1] == ':')
                   ? profile::write_string(file, "Drives", key.substr(0, 1), value)
                   : profile::write_string(file, "Machine", key, value);
    // A rewrite within the same clock tick keeps size and time: forget the cache.
    std::lock_guard guard(cache().lock);
    cache().valid = false;
    return s;
}

Status set_machine_fact_in(std::string_view section, std::string_view key, std::string_view value) {
    auto root = ensure_machine_root();
    if (!root) return root.error();
    Status s = profile::write_string(*root / kFactsFile, section, key, value);
    std::lock_guard guard(cache().lock);
    cache().valid = false;
    return s;
}

// Lists Machine keys with their values, then drives as "C:" with their folders, the form
// set_machine_fact accepts back.
Result<std::vector<std::pair<std::string, std::string>>> machine_fact_lines() {
    auto root = ensure_machine_root();
    if (!root) return root.error();
    fs::path file = *root / kFactsFile;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& key : profile::key_names(file, "Machine"))
        out.emplace_back(key, profile::read_string(file, "Machine", key));
    for (const auto& letter : profile::key_names(file, "Drives"))
        out.emplace_back(letter + ":", profile::read_string(file, "Drives", letter));
    return out;
}

}  // namespace platform
