/*
 * Installs or removes this program as a service through the service control manager, reporting
 * each outcome in a message box and returning 0 on success or 1 at the first failing step. Handles
 * from the manager are held in guards declared in the order they are opened, so on every return
 * path the service handle closes before the manager handle.
 */
#include "agent/installer.h"

#include <string>

#include "agent/shell_texts.h"
#include "platform/base/win_error.h"
#include "platform/dialogs/message_box.h"
#include "platform/kernel/thread.h"
#include "platform/modules/library.h"
#include "platform/system/service_control.h"

namespace agent {

namespace {

// With kMaxStopPolls this bounds the wait for a stop to about 60 s: 60 polls of 1000 ms each.
constexpr std::uint32_t kStopPollMs = 1000;
// A service that stays stop-pending longer than this is reported as failing
// to stop, so the person at the box is not kept waiting for ever.
constexpr int kMaxStopPolls = 60;

void report(const char* caption, const std::string& text) {
    platform::message_box(0, text.c_str(), caption, platform::MB_OK);
}

std::string last_error_text() { return error_text(platform::last_error()); }

// Closes an SC handle when it goes.
struct ScHandleGuard {
    platform::ScHandle handle = 0;
    ~ScHandleGuard() {
        if (handle) (void)platform::close_service_handle(handle);
    }
};

}  // namespace

int install_service() {
    auto path = platform::get_module_file_name(platform::kNullHandle);
    // A failed lookup and a path of 512 characters or more are both refused; the error text then
    // comes from the last system error.
    if (!path || path->size() >= 512) {
        report("install", format_message("Unable to install %s - %s\n", kServiceDisplayName, last_error_text()));
        return 1;
    }
    auto manager = platform::open_sc_manager(nullptr, nullptr, platform::SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        report("install", format_message("OpenSCManager failed - %s\n", last_error_text()));
        return 1;
    }
    ScHandleGuard manager_guard{*manager};
    auto service = platform::create_service(*manager, kServiceName, kServiceDisplayName, platform::SERVICE_ALL_ACCESS,
                                            platform::SERVICE_WIN32_OWN_PROCESS, platform::SERVICE_DEMAND_START,
                                            platform::SERVICE_ERROR_NORMAL, *path);
    if (!service) {
        report("install", format_message("CreateService failed - %s\n", last_error_text()));
        return 1;
    }
    // The guard only closes the new service's handle; installation is complete once create_service
    // has succeeded.
    ScHandleGuard service_guard{*service};
    report("install", format_message("%s installed.\n", kServiceDisplayName));
    return 0;
}

int remove_service() {
    auto manager = platform::open_sc_manager(nullptr, nullptr, platform::SC_MANAGER_ALL_ACCESS);
    if (!manager) {
        report("remove", format_message("OpenSCManager failed - %s\n", last_error_text()));
        return 1;
    }
    ScHandleGuard manager_guard{*manager};
    auto service = platform::open_service(*manager, kServiceName, platform::SERVICE_ALL_ACCESS);
    if (!service) {
        report("remove", format_message("OpenService failed - %s\n", last_error_text()));
        return 1;
    }
    ScHandleGuard service_guard{*service};
    platform::ServiceStatus status;
    // Only a service that accepted the stop control is waited for; when the control fails, removal
    // goes straight to deletion without a stop report.
    if (platform::control_service(*service, platform::SERVICE_CONTROL_STOP, &status)) {
        report("remove", format_message("Stopping %s.", kServiceDisplayName));
        for (int poll = 0; poll < kMaxStopPolls; ++poll) {
            platform::sleep_ms(kStopPollMs);
            auto now = platform::query_service_status(*service);
            // status keeps the last state that was read, so when a query fails the loop ends and
            // the outcome below is judged from the previous state.
            if (now) status = *now;
            if (!now || now->current_state != platform::SERVICE_STOP_PENDING) break;
        }
        report("remove", format_message(status.current_state == platform::SERVICE_STOPPED ? "\n%s stopped.\n"
                                                                                            : "\n%s failed to stop.\n",
                                        kServiceDisplayName));
    }
    if (!platform::delete_service(*service)) {
        report("remove", format_message("DeleteService failed - %s\n", last_error_text()));
        return 1;
    }
    report("remove", format_message("%s removed.\n", kServiceDisplayName));
    return 0;
}

}  // namespace agent
