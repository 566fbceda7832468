// The machine root: one simulated Windows computer is one folder.
//
// Every process started with the same TWPRINTER_ROOT belongs to the same
// computer: it sees the same registry hives, drives, named kernel objects and
// windows. Without the variable the default root is $XDG_DATA_HOME/twprinter
// (or ~/.local/share/twprinter; a relative XDG_DATA_HOME is ignored). A root
// is created with default contents on first use, by whichever process gets
// there first; creating it twice at once is safe.
//
// What the root holds:
//   machine.ini        the computer's facts (below), a profile file people edit
//   registry/          the hives, HKEY_LOCAL_MACHINE.reg and HKEY_CURRENT_USER.reg
//   objects            a link to the computer's runtime folder (below); a real
//                      folder instead where none could be made outside the root
//   drives/<letter>/   the folders behind drive letters (A: and C: by default)
//
// The network facts, for the sockets and mailslots of platform/system/:
//   Addresses         this computer's IPv4 addresses, comma-separated; the first
//                     is the one its sockets bind to and send from. Computers
//                     sharing a host each take their own loopback address
//                     (127.0.0.2, 127.0.0.3, ...), which Linux routes without
//                     any set-up.
//   BroadcastTargets  the unicast addresses of the computers on its simulated
//                     network, its own included (as a Windows computer hears
//                     its own broadcasts): a datagram sent to 255.255.255.255
//                     goes to each of them, because loopback has no broadcast.
//   PortOffset        added (modulo 65536) to every port the computer binds or
//                     sends to, and taken off every port it reports, so tests
//                     that use the same addresses can run side by side. The
//                     computers of one simulated network share one offset.
//   [NetFaults]       the fault plan every datagram send passes (off by
//                     default); see platform/system/net_faults.h.
//
// [DriveFreeSpace] fixes the free bytes a drive reports (key: the letter,
// value: decimal bytes), so a test or a person can make a drive look full or
// roomy without filling the host's disk; drives without an entry report the
// host file system's figure.
//
// The facts are read from machine.ini when it changes, so a test that rewrites
// them (set_machine_fact) is seen by every process of the computer at its next
// question. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_error.h"

namespace platform {

// The Windows version a computer reports.
struct WindowsVersion {
    std::uint32_t platform_id = 2;  // 1 = Windows 95/98/Me, 2 = Windows NT family
    std::uint32_t major = 5;
    std::uint32_t minor = 0;
    std::uint32_t build = 2195;
    std::string service_pack;  // szCSDVersion, e.g. "Service Pack 4"
    // Product suites the computer has ("Terminal Server", ...). Also seeded into
    // the registry value ProductOptions\ProductSuite when the root is created.
    std::vector<std::string> product_suite;
};

// A seeded plan of network faults, for tests: what happens to each datagram a
// process sends is decided from the seed and the datagram's place in the
// process's sequence of sends (see platform/system/net_faults.h).
struct NetFaultPlan {
    std::uint64_t seed = 0;
    std::uint32_t drop_percent = 0;       // 0..100
    std::uint32_t duplicate_percent = 0;  // 0..100
    std::uint32_t reorder_percent = 0;    // 0..100: held back until after the next send
    std::uint32_t delay_min_ms = 0;       // each datagram waits a time in [min, max]
    std::uint32_t delay_max_ms = 0;
    std::uint32_t reorder_hold_ms = 200;  // the longest a held-back datagram waits
    // Changed by every set_net_fault_plan(), so that each process starts its
    // count of sends afresh even when the same plan is set again.
    std::uint32_t generation = 0;

    bool active() const {
        return drop_percent != 0 || duplicate_percent != 0 || reorder_percent != 0 || delay_max_ms != 0;
    }
    bool operator==(const NetFaultPlan&) const = default;
};

struct MachineFacts {
    std::string computer_name;
    WindowsVersion version;
    std::vector<std::string> addresses;          // this computer's IPv4 addresses
    std::vector<std::string> broadcast_targets;  // where its broadcasts go (see above)
    std::uint16_t port_offset = 0;               // see above
    NetFaultPlan net_faults;
    std::string windows_directory;               // Windows paths, e.g. C:\WINDOWS
    std::string system_directory;
    std::string temp_directory;
    // Added to the system's monotonic milliseconds to make the tick count, so
    // tests can put a whole computer just below the 2^32 wrap.
    std::uint32_t tick_bias = 0;
    // The size of the computer's screen in pixels (the windowing layer's
    // SM_CXSCREEN and SM_CYSCREEN).
    int screen_width = 1024;
    int screen_height = 768;
    // The ANSI code page (GetACP): how the computer reads 8-bit text that
    // carries no code page of its own, such as an installer's information
    // file. 1252 (Western) unless set; 932 is a Japanese computer.
    std::uint32_t ansi_code_page = 1252;
    // Drive letter (upper case) to host folder; relative folders are inside the root.
    std::map<char, std::filesystem::path> drives;
    // Drive letter (upper case) to the free bytes it reports ([DriveFreeSpace]).
    std::map<char, std::uint64_t> drive_free_space;
};

// The root named by TWPRINTER_ROOT, or the default one.
std::filesystem::path machine_root_path();

// Creates the root with defaults where anything is missing (idempotent, safe
// against concurrent creation), and returns its path.
Result<std::filesystem::path> ensure_machine_root();

// The runtime folder: what lives only while the computer's processes run
// (the files of its named kernel objects, the sockets and pid files of its
// simulated printers). Such files need no disk and must not outlive the
// session, so the folder is
//   $XDG_RUNTIME_DIR/twprinter-<hash>      when XDG_RUNTIME_DIR is set and
//                                          absolute (a relative one is ignored)
//   /dev/shm/twprinter-<hash>-<uid>        otherwise
// where <hash> is 16 hex digits of a hash of the root's canonical path: each
// root (every test makes one) has its own, side by side on one account. The
// link <root>/objects points at it, so a person or a script finds it from the
// root alone. Processes of one computer must agree on XDG_RUNTIME_DIR: each
// uses the folder its own environment names (and points the link there), so
// one started without the variable does not see the others' printers. A root whose
// objects/ is a real folder (made where /dev/shm could not be used) keeps its
// runtime files there, whatever XDG_RUNTIME_DIR says.
//
// The folder is made with mode 0700. One that exists already is trusted only
// when it is a folder (not a link) owned by this user and not writable by group
// or others: anything else was made by someone else, and the call fails with
// ERROR_ACCESS_DENIED naming the folder, its owner and mode. XDG_RUNTIME_DIR
// itself must exist; when the folder cannot be made there the call fails rather
// than falling back, so all processes of one session agree on one folder.
// Created on demand, remembered per root and XDG_RUNTIME_DIR; thread-safe.
Result<std::filesystem::path> machine_runtime_folder();

// Where the runtime folder of `root` is (or would be made) with this process's
// environment; creates and checks nothing. For display and for tests.
std::filesystem::path machine_runtime_folder_path(const std::filesystem::path& root);

// The folder of the named kernel objects: the runtime folder itself (object
// files are named by platform/kernel/object_segment_posix.cpp; the runtime
// folder's other entries are sub-folders such as printers/).
inline Result<std::filesystem::path> machine_objects_folder() { return machine_runtime_folder(); }

// The facts of this process's computer (creating the root if needed). Fails
// only when the root cannot be created or machine.ini cannot be read.
Result<MachineFacts> machine_facts();

// Rewrites one fact in machine.ini ([Machine] key, or [Drives] letter when key
// is one letter followed by ':'), for tests and the machine tool.
Status set_machine_fact(std::string_view key, std::string_view value);

// The same for a key of another section of machine.ini ("NetFaults").
Status set_machine_fact_in(std::string_view section, std::string_view key, std::string_view value);

// The facts as the machine.ini keys they come from, in file order, for display.
Result<std::vector<std::pair<std::string, std::string>>> machine_fact_lines();

}  // namespace platform
