/*
 * Holds one process-wide binding to the older library behind a single lock and binds it lazily on
 * the first channels query. bind_locked loads the file, resolves the entry points and calls the
 * library's own TWInitialize. A failure at any step clears available, so later queries give up at
 * once without retrying. release_older_library undoes the binding and sets available again, so the
 * next query tries afresh.
 */
#include "twapi/older_library.h"

#include <mutex>
#include <string>

#include "contract/channel_info.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"
#include "twapi/older_window.h"

namespace twapi {

namespace {

// available starts true and only bind_locked turns it false; the window is started by channel
// queries and stopped only on release.
struct OlderBinding {
    std::mutex lock;  // two threads may resolve names at the same time
    platform::Handle library = platform::kNullHandle;
    contract::ApiBinding api{};
    bool available = true;
    NotificationWindow window;
};

OlderBinding& binding() {
    static OlderBinding b;
    return b;
}

// The file the library is loaded from: the system folder and "\TWAPI.DLL".
std::string library_path() {
    auto facts = platform::machine_facts();
    if (!facts) return {};
    return facts->system_directory + "\\TWAPI.DLL";
}

// Under the binding's lock.
bool bind_locked(OlderBinding& b) {
    if (!b.available) return false;
    if (b.library != platform::kNullHandle) return true;
    std::string path = library_path();
    // An empty path becomes a module-not-found error, so it takes the same failure path as a
    // failed load.
    auto module = path.empty() ? platform::Result<platform::Handle>(platform::Error{platform::ERROR_MOD_NOT_FOUND, ""})
                               : platform::load_library(path);
    if (!module) {
        b.available = false;
        return false;
    }
    auto api = contract::bind_api(*module, contract::Exports::WithoutGetLocal);
    // A library whose own initialisation reports a negative code is unloaded again, so no
    // half-bound state remains.
    if (!api || api->TWInitialize() < 0) {
        (void)platform::free_library(*module);
        b.available = false;
        return false;
    }
    b.api = *api;
    b.library = *module;
    return true;
}

}  // namespace

std::optional<int> older_library_channels(int kind, const char* name, void* channels) {
    OlderBinding& b = binding();
    std::lock_guard guard(b.lock);
    if (!bind_locked(b)) return std::nullopt;
    // In-out count: the table's capacity goes in, and the library's result is returned whatever
    // its sign.
    int size = static_cast<int>(contract::kChannelTableSize);
    int result = b.api.TWGetAvailableChannel(kind, name, channels, &size);
    // Runs after every query; start() returns at once while the window runs, so a failed start is
    // tried again on the next query.
    b.window.start();
    return result;
}

const contract::ApiBinding& older_api() { return binding().api; }

std::uint32_t older_notification_window() {
    OlderBinding& b = binding();
    std::lock_guard guard(b.lock);
    return b.window.hwnd();
}

void release_older_library() {
    OlderBinding& b = binding();
    std::lock_guard guard(b.lock);
    if (b.library != platform::kNullHandle) {
        b.window.stop();
        b.api.TWRelease();
        (void)platform::free_library(b.library);
        b.library = platform::kNullHandle;
        b.api = contract::ApiBinding{};
    }
    // Set even when nothing was bound, so an attempt that failed earlier can be made again after
    // the release.
    b.available = true;
}

}  // namespace twapi
