/*
 * Maps printer names to the socket, pid and output files of a simulated printer, and opens the
 * Unix sockets behind them. A name is validated and lowercased before any path is built from it.
 * socket_address gives an over-long path a /proc/self/fd form, and the opened folder that form
 * needs must stay open through bind or connect. listen_at and list_printers both use connect_to to
 * probe whether a simulator is alive.
 */
#include "outside/printer_sim/endpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/machine/machine_root.h"

namespace twsim {

namespace fs = std::filesystem;
using platform::Error;
using platform::Result;
using platform::Status;

// The self check matters: without it, fd_ would be closed and then release() would hand that same
// closed descriptor back.
UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Only ASCII A-Z are lowered, which covers every letter a valid name can hold: Laser Jet+ becomes
// laser jet+.
std::string file_stem(std::string_view name) {
    std::string out(name);
    for (auto& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return out;
}

// The terminating zero is copied too. socket_address returns only strings shorter than sun_path,
// so the copy fits. The caller keeps folder open until bind or connect is done, because the
// address may name it.
Result<sockaddr_un> address_of(const fs::path& path, UniqueFd& folder) {
    auto p = socket_address(path, folder);
    if (!p) return std::move(p).error();
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, p->c_str(), p->size() + 1);
    return a;
}

}  // namespace

Status validate_printer_name(std::string_view name) {
    auto bad = [&](const std::string& why) {
        return Error{platform::ERROR_INVALID_NAME, "invalid printer name '" + std::string(name) + "': " + why};
    };
    if (name.empty() || name.size() > 64) return bad("it must have 1 to 64 characters");
    if (name.front() == '.' || name.front() == ' ') return bad("it must not start with '.' or a space");
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                  c == '.' || c == '_' || c == '-' || c == '+';
        if (!ok) return bad("only letters, digits, space, '.', '_', '-' and '+' are allowed");
    }
    return {};
}

// kLimit is 108 on Linux, and a path of exactly 108 bytes already needs the fallback because of
// the zero. For example, a long path ending in printers/laser.sock, with its folder opened as
// descriptor 5, becomes /proc/self/fd/5/laser.sock. Assigning to folder closes any descriptor it
// held before.
Result<std::string> socket_address(const fs::path& path, UniqueFd& folder) {
    constexpr std::size_t kLimit = sizeof sockaddr_un{}.sun_path;
    std::string p = path.string();
    if (p.size() >= kLimit) {
        folder = UniqueFd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return platform::errno_error("open", path.parent_path().string(), errno);
        p = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + path.filename().string();
        if (p.size() >= kLimit) return Error{platform::ERROR_BAD_PATHNAME, "socket name too long: " + path.string()};
    }
    return p;
}

Result<fs::path> printers_folder() {
    auto runtime = platform::machine_runtime_folder();
    if (!runtime) return std::move(runtime).error();
    fs::path folder = *runtime / "printers";
    // mkdir is not recursive, so the runtime folder itself must exist; a printers folder that
    // already exists is accepted with its mode unchanged.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return platform::errno_error("mkdir", folder.string(), errno);
    return folder;
}

Result<fs::path> socket_path(std::string_view name) {
    if (auto s = validate_printer_name(name); !s) return s.error();
    auto folder = printers_folder();
    if (!folder) return folder;
    return *folder / (file_stem(name) + ".sock");
}

Result<fs::path> pid_path(std::string_view name) {
    if (auto s = validate_printer_name(name); !s) return s.error();
    auto folder = printers_folder();
    if (!folder) return folder;
    return *folder / (file_stem(name) + ".pid");
}

// The paper output outlives the simulator, so it stays with the computer's
// files rather than in the runtime folder.
Result<fs::path> printed_path(std::string_view name) {
    if (auto s = validate_printer_name(name); !s) return s.error();
    auto root = platform::ensure_machine_root();
    if (!root) return std::move(root).error();
    const fs::path folder = *root / "printers";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{platform::error_from_errno(ec.value()), "cannot create " + folder.string() + ": " + ec.message()};
    return folder / (file_stem(name) + ".printed");
}

Result<UniqueFd> listen_at(const fs::path& path) {
    // A live answer or a timeout means a simulator still owns the path. Any other failure, such as
    // no socket file or nothing listening, falls through to replacing the file. This probe alone
    // can take up to kConnectWaitMs when the other side is hung.
    if (auto live = connect_to(path); live)
        return Error{platform::ERROR_ALREADY_EXISTS, "a simulator already answers at " + path.string()};
    else if (live.error().code == platform::ERROR_TIMEOUT)
        return Error{platform::ERROR_ALREADY_EXISTS, live.error().text};  // alive, though not answering: keep it
    std::error_code ec;
    // Errors are ignored because the file may simply not exist; a leftover that cannot be removed
    // makes bind below fail with its own error.
    fs::remove(path, ec);  // a socket file left by one that died
    UniqueFd folder;
    auto a = address_of(path, folder);
    if (!a) return std::move(a).error();
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return platform::errno_error("socket", path.string(), errno);
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&*a), sizeof *a) != 0)
        return platform::errno_error("bind", path.string(), errno);
    // Up to 16 connections can wait to be accepted; past that, connect_to on the client side sees
    // EAGAIN and retries.
    if (::listen(s.get(), 16) != 0) return platform::errno_error("listen", path.string(), errno);
    return s;
}

Result<UniqueFd> connect_to(const fs::path& path) {
    UniqueFd folder;
    auto a = address_of(path, folder);
    if (!a) return std::move(a).error();
    // Non-blocking, so that a simulator that stopped taking connections (its
    // queue full: the process stopped or hung) is given up on instead of
    // holding the caller; a Unix socket does not queue such a connect, so it
    // is tried again until the bound.
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s) return platform::errno_error("socket", path.string(), errno);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    for (;;) {
        if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&*a), sizeof *a) == 0) break;
        const int err = errno;
        if (err == EINTR) continue;
        // ENOENT means there is no socket file and ECONNREFUSED a file with nothing listening.
        // Both are reported as not found, which lets listen_at replace the file.
        if (err == ENOENT || err == ECONNREFUSED)
            return Error{platform::ERROR_FILE_NOT_FOUND, "no simulated printer answers at " + path.string()};
        if (err != EAGAIN) return platform::errno_error("connect", path.string(), err);
        if (std::chrono::steady_clock::now() >= give_up)
            return Error{platform::ERROR_TIMEOUT, "the simulated printer at " + path.string() +
                                                      " takes no connections (it is stopped or hung)"};
        // Retrying every 10 ms gives about 200 attempts within the 2000 ms bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The socket is made blocking again, so callers read and write it without handling EAGAIN.
    const int flags = ::fcntl(s.get(), F_GETFL);
    if (flags < 0 || ::fcntl(s.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return platform::errno_error("fcntl", path.string(), errno);
    return s;
}

Result<std::vector<RunningPrinter>> list_printers() {
    auto folder = printers_folder();
    if (!folder) return std::move(folder).error();
    std::vector<RunningPrinter> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        if (entry.path().extension() != ".pid") continue;
        std::ifstream in(entry.path());
        RunningPrinter p;
        std::string pid_line;
        // A pid file needs two lines, the pid and then the name as written; shorter or unreadable
        // files are skipped, and a pid that is not a number reads as 0.
        if (!std::getline(in, pid_line) || !std::getline(in, p.name)) continue;
        p.pid = std::strtol(pid_line.c_str(), nullptr, 10);
        fs::path sock = entry.path();
        sock.replace_extension(".sock");
        // The probe's connection closes at once, since the returned socket is discarded. Each hung
        // simulator delays the listing by up to kConnectWaitMs.
        p.answering = static_cast<bool>(connect_to(sock));
        out.push_back(std::move(p));
    }
    // With ec set, the iterator starts at its end, so a folder that cannot be opened yields this
    // error rather than an empty list.
    if (ec) return Error{platform::ERROR_CANTREAD, "cannot read " + folder->string() + ": " + ec.message()};
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

}  // namespace twsim
