// CMonitorApp: what the monitoring exports share within one process.
//
// One instance, made as Vigilo is loaded: the target printer (the names the
// last export was given, and the settings key found for them), the
// monitoring context that keeps a printer's channels between calls, the five
// model values the status window reads, the resource library of a running
// status window, and the default polling interval (the host program's string
// 1340, 2 to 60 seconds, else 10).
//
// Threads: every export holds lock() for its whole run, so a companion that
// asks PrGetStatus on one thread while another thread starts the status
// window sees either the target before or after, never half of it. The lock
// is recursive because seeding a new settings key calls the model's monitor
// library, which is normally this library, back on the same thread. Whoever
// runs the status window's message loop releases the lock before the loop and
// takes it again afterwards; nothing waits for another thread while holding it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "monitor/link/tw_api_channel.h"
#include "monitor/status/status_info.h"
#include "platform/base/handle_table.h"

namespace monitor {

// The printer the exports work on. State: -1 not set, 0 set without a known
// resource library, 1 set with one.
struct CTargetPrinter {
    std::string printer_name;
    std::string driver_name;
    std::string port_name;
    std::string model_id;
    std::string profile_file;      // Windows path of the model's profile file
    std::string resource_library;  // path of the model's resource library
    std::string settings_key;      // under HKEY_CURRENT_USER, filled by SetTarget
    int state = -1;

    // The printer is named by its port only.
    bool by_port() const { return printer_name.empty(); }
    // The name the settings key lists it under.
    const std::string& key_name() const { return by_port() ? port_name : printer_name; }
};

// The channels kept open from PrGetChannel to PrMonitoringEnd. The channel
// objects each hold a reference on the API binding; deleting the context
// closes them.
class CMonitorContext {
public:
    explicit CMonitorContext(std::int32_t notify_window) : notify_window(notify_window) {}
    virtual ~CMonitorContext();
    CMonitorContext(const CMonitorContext&) = delete;
    CMonitorContext& operator=(const CMonitorContext&) = delete;

    // Closes the channels of an earlier PrGetChannel and forgets them.
    void CloseChannels();

    std::uint32_t status_channel = 0;
    std::uint32_t command_channel = 0;
    std::int32_t status_handle = 0;
    std::int32_t command_handle = 0;
    void* printer_data = nullptr;  // what PrGetPrinterData would hand out: always null
    std::int32_t notify_window = 0;

    std::unique_ptr<CTwApiChannel> status;
    std::unique_ptr<CTwApiChannel> command;
    std::uint16_t status_mode = 0;
};

class CMonitorApp {
public:
    CMonitorApp();
    ~CMonitorApp();
    CMonitorApp(const CMonitorApp&) = delete;
    CMonitorApp& operator=(const CMonitorApp&) = delete;

    static CMonitorApp& instance();
    std::recursive_mutex& lock() { return lock_; }

    // The status model's view of the target: language section of the model's
    // profile file, model section, ink colour count, resource library, names.
    StatusModelConfig status_model_config() const;

    std::int32_t last_status = -1;
    std::int32_t ink_colours = 4;
    std::int32_t setup_utility = 0;
    std::int32_t language = 0;
    std::int32_t send_reset_command = 0;
    std::int32_t comm_error_disable_time = 0;
    CTargetPrinter target;
    std::unique_ptr<CMonitorContext> context;
    platform::Handle resources = platform::kNullHandle;
    // Seconds; the status window's interval when its profile gives none.
    int default_interval = 10;

private:
    std::recursive_mutex lock_;
};

// The interval string 1340 of `module` gives (0: the host program): 2 to 60,
// else 10.
int DefaultInterval(platform::Handle module);

}  // namespace monitor
