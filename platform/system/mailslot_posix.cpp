// Mailslots on Linux datagram sockets.
//
// A mailslot is a Unix datagram socket bound to an abstract address named
// after the machine root and the mailslot name. The kernel keeps datagram
// boundaries, refuses a second bind of the name (ERROR_ALREADY_EXISTS) and
// frees the name when the socket closes, however its process ended, so a
// crashed owner leaves nothing behind. A local writer connects to that
// address; a refused connection is a mailslot that does not exist.
//
// Unix datagram sockets let only a few messages wait (net.unix.max_dgram_qlen,
// often 10) before writers block, while a Windows mailslot keeps what it was
// sent until it is read, and a mailslot may go unread for long (a print
// server's agent reads only when allowed to). So one thread per process, the
// mailslot service, sleeps in epoll on every mailslot of the process and moves
// each arriving message at once into the mailslot's own queue, where reads
// take it under a condition variable.
//
// The same thread receives the computer's remote mailslot datagrams: each
// mailslot also holds a UDP socket on the computer's mailslot port, shared
// (SO_REUSEPORT) with the computer's other mailslots, so that the port is
// open while any process of the computer holds a mailslot. A datagram for
// this computer is passed on to the named mailslot like a local write.
#include "platform/system/mailslot.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/system/internal/datagram_path.h"
#include "platform/system/internal/mailslot_datagram.h"
#include "platform/system/winsock.h"

namespace platform {
namespace {

constexpr std::size_t kMaxDatagramRead = 65536;
constexpr int kWriteWaitMs = 1000;  // the longest a local write waits for room

Error fail(WinError code, std::string text = {}) {
    Error e{code, std::move(text)};
    e.make_last();
    return e;
}

struct MailslotPath {
    std::string computer;  // "." for the own computer
    std::string name;
};

// "\\COMPUTER\mailslot\NAME".
std::optional<MailslotPath> parse_path(std::string_view path) {
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return std::nullopt;
    path.remove_prefix(2);
    auto slash = path.find('\\');
    if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
    MailslotPath out{std::string(path.substr(0, slash)), {}};
    path.remove_prefix(slash + 1);
    constexpr std::string_view kMailslot = "mailslot\\";
    if (path.size() <= kMailslot.size() || !iequals(path.substr(0, kMailslot.size()), kMailslot)) return std::nullopt;
    out.name = std::string(path.substr(kMailslot.size()));
    if (out.name.size() > net::kMaxMailslotName) return std::nullopt;
    return out;
}

std::string root_key() {
    std::error_code ec;
    std::string root = std::filesystem::weakly_canonical(machine_root_path(), ec).string();
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : root) h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The abstract socket address of a mailslot of a computer. Long names are
// hashed to fit; two names differ in their hashes as surely as the roots do.
sockaddr_un mailslot_address(const std::string& root, const std::string& upper_name, socklen_t& size) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string name = "twp-mailslot/" + root + "/" + upper_name;
    if (name.size() + 1 > sizeof a.sun_path) {
        std::uint64_t h1 = 1469598103934665603ull, h2 = 0x84222325cbf29ce4ull;
        for (unsigned char c : upper_name) {
            h1 = (h1 ^ c) * 1099511628211ull;
            h2 = (h2 ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
        }
        char hashed[40];
        std::snprintf(hashed, sizeof hashed, "#%016llx%016llx", static_cast<unsigned long long>(h1),
                      static_cast<unsigned long long>(h2));
        name = "twp-mailslot/" + root + "/" + hashed;
    }
    std::memcpy(a.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: abstract
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

struct MailslotCore {
    ~MailslotCore() {
        if (local_fd >= 0) ::close(local_fd);
        if (udp_fd >= 0) ::close(udp_fd);
    }
    void arrive(std::span<const std::byte> message) {
        std::lock_guard guard(lock);
        if (max_message_size != 0 && message.size() > max_message_size) return;
        if (queued_bytes + message.size() > kMailslotQueueLimit) return;
        messages.emplace_back(message.begin(), message.end());
        queued_bytes += message.size();
        arrived.notify_all();
    }

    // Moves every message waiting in the socket into the queue. Both the
    // service thread and a reader call it (a message written is there for the
    // next read or query, as on Windows), one at a time, so each message's
    // size is read just before the message itself and the order is kept.
    void drain() {
        std::lock_guard guard(drain_lock);
        while (local_fd >= 0) {
            ssize_t size = ::recv(local_fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
            if (size < 0) return;
            std::vector<std::byte> message(static_cast<std::size_t>(size));
            ssize_t got = ::recv(local_fd, message.data(), message.size(), MSG_DONTWAIT);
            if (got < 0) return;
            arrive(std::span(message.data(), static_cast<std::size_t>(got)));
        }
    }

    std::uint64_t id = 0;
    std::string root;  // root_key() of its computer
    std::string name;      // upper case
    std::string computer;  // upper case
    int local_fd = -1;
    int udp_fd = -1;
    std::uint32_t max_message_size = 0;

    std::mutex drain_lock;
    std::mutex lock;  // guards the fields below
    std::condition_variable arrived;
    std::deque<std::vector<std::byte>> messages;
    std::size_t queued_bytes = 0;
    std::uint32_t read_timeout_ms = 0;
};

class MailslotService {
public:
    bool add(const std::shared_ptr<MailslotCore>& core) {
        std::lock_guard guard(lock_);
        if (epoll_fd_ < 0) {
            epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
            forward_fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (epoll_fd_ < 0 || forward_fd_ < 0) return false;
            std::thread([this] { run(); }).detach();
        }
        core->id = next_id_++;
        epoll_event local{EPOLLIN, {.u64 = core->id << 1}};
        if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, core->local_fd, &local) != 0) return false;
        if (core->udp_fd >= 0) {
            epoll_event udp{EPOLLIN, {.u64 = (core->id << 1) | 1}};
            (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, core->udp_fd, &udp);
        }
        cores_[core->id] = core;
        return true;
    }
    // Once this returns the service no longer touches the mailslot, and its
    // name is free: the descriptors close here, not when the last reference
    // to the core goes.
    void remove(MailslotCore& core) {
        std::lock_guard busy(busy_);
        std::lock_guard guard(lock_);
        (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, core.local_fd, nullptr);
        if (core.udp_fd >= 0) (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, core.udp_fd, nullptr);
        cores_.erase(core.id);
        std::lock_guard drain(core.drain_lock);
        ::close(std::exchange(core.local_fd, -1));
        if (core.udp_fd >= 0) ::close(std::exchange(core.udp_fd, -1));
    }

private:
    void run() {
        epoll_event events[16];
        std::vector<std::byte> buffer(kMaxDatagramRead);
        while (true) {
            int n = ::epoll_wait(epoll_fd_, events, 16, -1);
            std::lock_guard busy(busy_);
            for (int i = 0; i < n; ++i) {
                std::shared_ptr<MailslotCore> core;
                {
                    std::lock_guard guard(lock_);
                    auto it = cores_.find(events[i].data.u64 >> 1);
                    if (it != cores_.end()) core = it->second;
                }
                if (!core) continue;
                if (events[i].data.u64 & 1)
                    take_remote(*core, buffer);
                else
                    core->drain();
            }
        }
    }

    void take_remote(MailslotCore& core, std::vector<std::byte>& buffer) {
        while (true) {
            ssize_t got = ::recv(core.udp_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got < 0) return;
            auto datagram = net::decode_mailslot_datagram(std::span(buffer.data(), static_cast<std::size_t>(got)));
            if (!datagram) continue;
            if (datagram->computer != "*" && !iequals(datagram->computer, core.computer)) continue;
            deliver(core.root, to_upper(datagram->mailslot), datagram->message);
        }
    }

    // Hands a remote message to the computer's mailslot of that name: at once
    // when this process holds it, else as a local write that never waits.
    void deliver(const std::string& root, const std::string& name, std::span<const std::byte> message) {
        std::shared_ptr<MailslotCore> here;
        {
            std::lock_guard guard(lock_);
            for (auto& [id, c] : cores_)
                if (c->root == root && c->name == name) here = c;
        }
        if (here) {
            here->arrive(message);
            return;
        }
        socklen_t size = 0;
        sockaddr_un to = mailslot_address(root, name, size);
        (void)::sendto(forward_fd_, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                       reinterpret_cast<const sockaddr*>(&to), size);
    }

    std::mutex busy_;  // held while handling events; taken before lock_
    std::mutex lock_;
    int epoll_fd_ = -1;
    int forward_fd_ = -1;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::shared_ptr<MailslotCore>> cores_;
};

MailslotService& service() {
    static MailslotService* s = new MailslotService;  // its thread outlives static destruction
    return *s;
}

class MailslotObject final : public KernelObject {
public:
    explicit MailslotObject(std::shared_ptr<MailslotCore> core) : core_(std::move(core)) {}
    ~MailslotObject() override { service().remove(*core_); }
    ObjectKind kind() const override { return ObjectKind::Other; }
    MailslotCore& core() { return *core_; }

private:
    std::shared_ptr<MailslotCore> core_;
};

class MailslotWriter final : public KernelObject {
public:
    ~MailslotWriter() override {
        if (local_fd >= 0) ::close(local_fd);
    }
    ObjectKind kind() const override { return ObjectKind::Other; }

    int local_fd = -1;                       // the local form: connected to the mailslot
    std::shared_ptr<net::DatagramFd> udp;    // the remote form
    std::string computer;                    // the remote form's target
    std::string name;
};

}  // namespace

Handle create_mailslot(std::string_view name, std::uint32_t max_message_size, std::uint32_t read_timeout_ms) {
    auto path = parse_path(name);
    if (!path || path->computer != ".") {
        fail(ERROR_INVALID_NAME, std::string(name) + " is not a name of the form \\\\.\\mailslot\\NAME");
        return kNullHandle;
    }
    auto facts = net::net_facts();
    if (!facts) {
        facts.error().make_last();
        return kNullHandle;
    }
    auto core = std::make_shared<MailslotCore>();
    core->root = root_key();
    core->name = to_upper(path->name);
    core->computer = to_upper(facts->computer_name);
    core->max_message_size = max_message_size;
    core->read_timeout_ms = read_timeout_ms;
    core->local_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (core->local_fd < 0) {
        errno_error("socket", "", errno).make_last();
        return kNullHandle;
    }
    socklen_t size = 0;
    sockaddr_un address = mailslot_address(core->root, core->name, size);
    if (::bind(core->local_fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        if (errno == EADDRINUSE)
            fail(ERROR_ALREADY_EXISTS, std::string(name) + " exists on this computer");
        else
            errno_error("bind", name, errno).make_last();
        return kNullHandle;
    }
    // Without an address the mailslot still works on its own computer.
    if (!facts->addresses.empty()) {
        sockaddr_in port = net::host_address(facts->addresses.front(), hton16(kMailslotDatagramPort), facts->port_offset);
        int fd = net::bound_udp_descriptor(port.sin_addr.s_addr, ntoh16(port.sin_port), true);
        if (fd >= 0) core->udp_fd = fd;
    }
    if (!service().add(core)) {
        errno_error("epoll_ctl", name, errno).make_last();
        return kNullHandle;
    }
    Handle h = insert_handle(std::make_shared<MailslotObject>(core));
    if (h != kNullHandle) set_last_error(ERROR_SUCCESS);
    return h;
}

Handle open_mailslot(std::string_view path_text) {
    auto path = parse_path(path_text);
    if (!path) {
        fail(ERROR_INVALID_NAME, std::string(path_text) + " is not a mailslot path");
        return kNullHandle;
    }
    auto facts = net::net_facts();
    if (!facts) {
        facts.error().make_last();
        return kNullHandle;
    }
    auto writer = std::make_shared<MailslotWriter>();
    writer->name = path->name;
    if (path->computer == "." || iequals(path->computer, facts->computer_name)) {
        writer->local_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (writer->local_fd < 0) {
            errno_error("socket", "", errno).make_last();
            return kNullHandle;
        }
        socklen_t size = 0;
        sockaddr_un address = mailslot_address(root_key(), to_upper(path->name), size);
        if (::connect(writer->local_fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
            fail(ERROR_FILE_NOT_FOUND, std::string(path_text) + " does not exist");
            return kNullHandle;
        }
        // Room for a 64 KiB message and more; a bound on how long a write waits
        // for room while the service thread catches up.
        int buffer = 256 * 1024;
        (void)::setsockopt(writer->local_fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        timeval wait{kWriteWaitMs / 1000, (kWriteWaitMs % 1000) * 1000};
        (void)::setsockopt(writer->local_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    } else {
        if (facts->addresses.empty()) {
            fail(ERROR_BAD_NETPATH, "the computer has no address to send from");
            return kNullHandle;
        }
        int fd = net::bound_udp_descriptor(facts->addresses.front(), 0, false);
        if (fd < 0) {
            errno_error("bind", ipv4_to_text(facts->addresses.front()), -fd).make_last();
            return kNullHandle;
        }
        writer->udp = std::make_shared<net::DatagramFd>(fd);
        writer->computer = to_upper(path->computer);
    }
    Handle h = insert_handle(writer);
    if (h != kNullHandle) set_last_error(ERROR_SUCCESS);
    return h;
}

Result<std::uint32_t> write_mailslot(Handle handle, std::span<const std::byte> message) {
    auto writer = lookup_handle_as<MailslotWriter>(handle);
    if (!writer) return fail(ERROR_INVALID_HANDLE);
    if (writer->local_fd >= 0) {
        if (::send(writer->local_fd, message.data(), message.size(), MSG_NOSIGNAL) < 0) {
            switch (errno) {
            case ECONNREFUSED:
            case ENOTCONN: return fail(ERROR_FILE_NOT_FOUND, "the mailslot no longer exists");
            case EMSGSIZE: return fail(ERROR_INVALID_PARAMETER, "the message is too long for a mailslot");
            case EAGAIN: return fail(ERROR_NOT_ENOUGH_QUOTA, "the mailslot takes no more messages");
            default: return errno_error("send", writer->name, errno);
            }
        }
        return static_cast<std::uint32_t>(message.size());
    }
    auto datagram = net::encode_mailslot_datagram(writer->computer, writer->name, message);
    if (!datagram) return fail(ERROR_INVALID_PARAMETER, "the message is too long for a remote mailslot");
    auto facts = net::net_facts();
    if (!facts) return fail(facts.error().code, facts.error().text);
    for (std::uint32_t target : facts->broadcast_targets)
        (void)net::transmit(writer->udp, *datagram,
                            net::host_address(target, hton16(kMailslotDatagramPort), facts->port_offset));
    return static_cast<std::uint32_t>(message.size());
}

Result<std::uint32_t> read_mailslot(Handle handle, std::span<std::byte> buffer) {
    auto object = lookup_handle_as<MailslotObject>(handle);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    MailslotCore& core = object->core();
    core.drain();
    std::unique_lock guard(core.lock);
    const std::uint32_t timeout = core.read_timeout_ms;
    auto has_message = [&] { return !core.messages.empty(); };
    if (timeout == MAILSLOT_WAIT_FOREVER)
        core.arrived.wait(guard, has_message);
    else if (!core.arrived.wait_for(guard, std::chrono::milliseconds(timeout), has_message))
        return fail(ERROR_SEM_TIMEOUT);
    auto& message = core.messages.front();
    if (message.size() > buffer.size()) return fail(ERROR_INSUFFICIENT_BUFFER);
    const auto size = static_cast<std::uint32_t>(message.size());
    std::copy(message.begin(), message.end(), buffer.begin());
    core.queued_bytes -= message.size();
    core.messages.pop_front();
    return size;
}

Result<MailslotInfo> get_mailslot_info(Handle handle) {
    auto object = lookup_handle_as<MailslotObject>(handle);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    MailslotCore& core = object->core();
    core.drain();
    std::lock_guard guard(core.lock);
    MailslotInfo info;
    info.max_message_size = core.max_message_size;
    info.read_timeout_ms = core.read_timeout_ms;
    info.message_count = static_cast<std::uint32_t>(core.messages.size());
    if (!core.messages.empty()) info.next_size = static_cast<std::uint32_t>(core.messages.front().size());
    return info;
}

Status set_mailslot_info(Handle handle, std::uint32_t read_timeout_ms) {
    auto object = lookup_handle_as<MailslotObject>(handle);
    if (!object) return fail(ERROR_INVALID_HANDLE);
    std::lock_guard guard(object->core().lock);
    object->core().read_timeout_ms = read_timeout_ms;
    return {};
}

}  // namespace platform
