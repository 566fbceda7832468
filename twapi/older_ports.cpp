/*
 * Keeps a register of servers in the local machine's registry: one empty subkey, named after the
 * server, under one key. Each access holds a named mutex shared with other processes, so one
 * process's lookup never interleaves with another's add or delete. The server comes from a name of
 * the form \\server\rest, and every call ignores a name without one.
 */
#include "twapi/older_ports.h"

#include "platform/base/handle_table.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"
#include "platform/system/registry.h"

namespace twapi {

namespace {

// Holds the register's mutex for one access. A mutex left by a process that
// died holding it is taken over: the register is a set of empty subkeys, so
// there is no half-made state to repair.
class RegisterLock {
public:
    RegisterLock() : mutex_(platform::create_mutex(kOldPortsMutex, false)) {
        if (mutex_ == platform::kNullHandle) return;
        std::uint32_t waited = platform::wait_for_single_object(mutex_, platform::kInfinite);
        // A wait that ends with WAIT_ABANDONED_0 still grants ownership, so both outcomes count as
        // owned. When the mutex cannot be created, owned_ stays false and the destructor releases
        // nothing.
        owned_ = waited == platform::WAIT_OBJECT_0 || waited == platform::WAIT_ABANDONED_0;
    }
    ~RegisterLock() {
        if (owned_) platform::release_mutex(mutex_);
        if (mutex_ != platform::kNullHandle) platform::close_handle(mutex_);
    }
    RegisterLock(const RegisterLock&) = delete;
    RegisterLock& operator=(const RegisterLock&) = delete;

private:
    platform::Handle mutex_;
    bool owned_ = false;
};

}  // namespace

std::optional<std::string> server_of(std::string_view port_or_name) {
    // Example: for \\srv\lp1 the text between the two leading backslashes and the next backslash
    // gives srv. \\srv also gives srv, since find returns npos. \\\lp1 gives an empty server and
    // so nothing.
    if (port_or_name.size() < 3 || port_or_name.substr(0, 2) != "\\\\") return std::nullopt;
    std::string_view rest = port_or_name.substr(2);
    std::string_view server = rest.substr(0, rest.find('\\'));
    if (server.empty()) return std::nullopt;
    return std::string(server);
}

bool is_older_library_server(std::string_view port_or_name) {
    auto server = server_of(port_or_name);
    if (!server) return false;
    RegisterLock lock;
    // create makes the register key when it does not exist yet, so even a lookup leaves it in
    // place.
    auto key = platform::RegKey::create(platform::RootKey::LocalMachine, kOldPortsKey);
    if (!key) return false;
    for (std::uint32_t index = 0;; ++index) {
        // Enumeration ends at the first index that yields no name, and the comparison is exact,
        // letter case included.
        auto name = key->key.enum_key(index);
        if (!name) return false;
        if (*name == *server) return true;
    }
}

void register_older_library_server(std::string_view port_or_name) {
    auto server = server_of(port_or_name);
    if (!server) return;
    RegisterLock lock;
    // Creating the subkey is the whole registration; an existing subkey is opened, so registering
    // twice leaves one subkey.
    auto key = platform::RegKey::create(platform::RootKey::LocalMachine, std::string(kOldPortsKey) + "\\" + *server);
    (void)key;
}

void unregister_older_library_server(std::string_view port_or_name) {
    auto server = server_of(port_or_name);
    if (!server) return;
    RegisterLock lock;
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kOldPortsKey);
    if (!key) return;
    (void)key->delete_key(*server);
}

}  // namespace twapi
