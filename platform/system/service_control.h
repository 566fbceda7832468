// The service control manager, as a program that installs, starts, stops and
// asks about services sees it: OpenSCManager, CreateService, OpenService,
// DeleteService, StartService, ControlService, QueryServiceStatus(Ex),
// QueryServiceConfig, EnumServicesStatus, CloseServiceHandle.
// The service's own side (StartServiceCtrlDispatcher, SetServiceStatus) is
// service_dispatcher.h.
//
// Mirrors Windows:
//   - a service is the registry key SYSTEM\CurrentControlSet\Services\<name>
//     of HKEY_LOCAL_MACHINE with the values Windows keeps there: Type, Start,
//     ErrorControl, ImagePath (REG_EXPAND_SZ), DisplayName, ObjectName
//     ("LocalSystem"); a key written by hand or by an importer is a service
//     as well; names compare without regard to letter case;
//   - start_service() starts ImagePath as a Windows command line and returns
//     once the program has called start_service_ctrl_dispatcher() (status
//     SERVICE_START_PENDING, or whatever it has reported since);
//   - errors and the last error as Windows gives them: ERROR_SERVICE_EXISTS for
//     a second create, ERROR_DUPLICATE_SERVICE_NAME for a display name another
//     service has, ERROR_SERVICE_DOES_NOT_EXIST, ERROR_SERVICE_ALREADY_RUNNING,
//     ERROR_SERVICE_DISABLED, ERROR_SERVICE_NOT_ACTIVE (a control for a stopped
//     service), ERROR_SERVICE_CANNOT_ACCEPT_CTRL (a control while the service is
//     start- or stop-pending), ERROR_INVALID_SERVICE_CONTROL (a stop or pause
//     the service does not accept), ERROR_SERVICE_REQUEST_TIMEOUT (no connection
//     or no answer in time), ERROR_SERVICE_MARKED_FOR_DELETE;
//   - control_service() fills `status` also when it fails with
//     ERROR_SERVICE_NOT_ACTIVE, ERROR_SERVICE_CANNOT_ACCEPT_CTRL or
//     ERROR_INVALID_SERVICE_CONTROL, as ControlService does;
//   - a service that has never run reports SERVICE_STOPPED with Win32 exit code
//     ERROR_SERVICE_NEVER_STARTED; a service whose process ended without
//     reporting SERVICE_STOPPED (killed, crashed) reports SERVICE_STOPPED with
//     ERROR_PROCESS_ABORTED;
//   - deleting a service that runs marks it (the value DeleteFlag = 1, as
//     Windows writes it): it can no longer be started or created again
//     (ERROR_SERVICE_MARKED_FOR_DELETE) and its key goes when it stops;
//   - the time the manager waits for a service to connect or to answer a
//     control is the DWORD ServicesPipeTimeout (milliseconds) under
//     SYSTEM\CurrentControlSet\Control, 30000 when it is not there.
//
// Deliberately different:
//   - there is no manager process: every process of the computer works on the
//     registry and on each service's status file in <root>/services/ (format
//     and locking in internal/service_record.h), and reaches a running service
//     through named events of the computer;
//   - a marked service's key goes as soon as the service stops, not when the
//     last handle to it is closed as well;
//   - a service that does not connect in time has its process ended, and the
//     status says so (SERVICE_STOPPED, Win32 exit code
//     ERROR_SERVICE_REQUEST_TIMEOUT); Windows leaves that to its own clean-up;
//   - only own-process services (SERVICE_WIN32_OWN_PROCESS, possibly with
//     SERVICE_INTERACTIVE_PROCESS) and the start types auto, demand and
//     disabled; no load-order groups, dependencies, accounts or passwords;
//     auto-start services are not started by anything (no boot);
//   - no security: access masks are kept but every handle may do everything;
//   - ImagePath is not expanded (%SystemRoot% stays as it is);
//   - a service's standard input is /dev/null and its standard output and
//     error are added to <root>/services/<name>.out (a service has no console).
//
// Handles: SC handles are handle-table values (base/handle_table.h) closed
// with close_service_handle(), not close_handle().
// Blocking: start_service() waits for the connection, control_service() for
// the service's handler to return, each at most ServicesPipeTimeout; waits
// sleep. Every other call reads or writes the registry and a small file.
// Thread-safe. Failing calls return an Error and make it the last error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/base/win_error.h"

namespace platform {

using ScHandle = Handle;  // SC_HANDLE

// Where services live, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr std::string_view kServiceControlKey = "SYSTEM\\CurrentControlSet\\Control";
inline constexpr std::uint32_t kDefaultServicesPipeTimeoutMs = 30000;

// Access masks (kept, never checked).
inline constexpr std::uint32_t SC_MANAGER_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t SERVICE_ALL_ACCESS = 0xF01FF;

// Service types.
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr std::uint32_t SERVICE_INTERACTIVE_PROCESS = 0x100;

// Start types.
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_DISABLED = 4;

// Error control.
inline constexpr std::uint32_t SERVICE_ERROR_IGNORE = 0;
inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;
inline constexpr std::uint32_t SERVICE_ERROR_SEVERE = 2;
inline constexpr std::uint32_t SERVICE_ERROR_CRITICAL = 3;

// Current states.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

// Controls.
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr std::uint32_t SERVICE_CONTROL_SHUTDOWN = 5;
// Controls 128 to 255 are the service's own.
inline constexpr std::uint32_t kFirstUserServiceControl = 128;
inline constexpr std::uint32_t kLastUserServiceControl = 255;

// Controls accepted.
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;
inline constexpr std::uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 2;
inline constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 4;

// SERVICE_STATUS.
struct ServiceStatus {
    std::uint32_t service_type = SERVICE_WIN32_OWN_PROCESS;
    std::uint32_t current_state = SERVICE_STOPPED;
    std::uint32_t controls_accepted = 0;
    std::uint32_t win32_exit_code = 0;
    std::uint32_t service_specific_exit_code = 0;
    std::uint32_t check_point = 0;
    std::uint32_t wait_hint = 0;
};

// SERVICE_STATUS_PROCESS: the status and the service's process (0 when it
// does not run).
struct ServiceStatusProcess {
    ServiceStatus status;
    std::uint32_t process_id = 0;
};

// QUERY_SERVICE_CONFIG, the part kept here.
struct ServiceConfig {
    std::uint32_t service_type = 0;
    std::uint32_t start_type = 0;
    std::uint32_t error_control = 0;
    std::string binary_path_name;
    std::string display_name;
    std::string service_start_name;  // the account, "LocalSystem"
};

// ENUM_SERVICE_STATUS.
struct EnumServiceStatus {
    std::string service_name;
    std::string display_name;
    ServiceStatus status;
};

// OpenSCManager: `machine` null, empty, "." or this computer's name (with or
// without "\\") is this computer, anything else fails with
// RPC_S_SERVER_UNAVAILABLE; `database` null or "ServicesActive" (any case),
// else ERROR_DATABASE_DOES_NOT_EXIST.
Result<ScHandle> open_sc_manager(const char* machine, const char* database, std::uint32_t access);

// CreateService without load-order group, dependencies, account and password.
// `display_name` empty takes the service name. ERROR_INVALID_NAME for a name
// that is empty, longer than 256 characters or holds '/' or '\';
// ERROR_INVALID_PARAMETER for another service type, a start type other than
// auto/demand/disabled, an error control above 3 or an empty binary path.
Result<ScHandle> create_service(ScHandle manager, std::string_view service_name, std::string_view display_name,
                                std::uint32_t access, std::uint32_t service_type, std::uint32_t start_type,
                                std::uint32_t error_control, std::string_view binary_path_name);

// OpenService: ERROR_SERVICE_DOES_NOT_EXIST when there is no such key.
Result<ScHandle> open_service(ScHandle manager, std::string_view service_name, std::uint32_t access);

// DeleteService: removes a stopped service at once, marks a running one.
Status delete_service(ScHandle service);

// StartService: `arguments` reach the service main after the service name
// (argv[0]). ERROR_FILE_NOT_FOUND (or another create_process error) when the
// program cannot be started.
Status start_service(ScHandle service, std::span<const std::string> arguments = {});

// ControlService: SERVICE_CONTROL_STOP, PAUSE, CONTINUE, INTERROGATE or a
// control from 128 to 255; SHUTDOWN and others are ERROR_INVALID_PARAMETER.
// Returns once the service's handler has returned, with the latest status
// (as the handler left it, or later when the service moved on meanwhile).
Status control_service(ScHandle service, std::uint32_t control, ServiceStatus* status);

// QueryServiceStatus / QueryServiceStatusEx.
Result<ServiceStatus> query_service_status(ScHandle service);
Result<ServiceStatusProcess> query_service_status_ex(ScHandle service);

// QueryServiceConfig.
Result<ServiceConfig> query_service_config(ScHandle service);

// EnumServicesStatus for every Win32 service of the computer (keys under
// Services whose Type has SERVICE_WIN32_OWN_PROCESS or SHARE_PROCESS), in
// name order.
Result<std::vector<EnumServiceStatus>> enum_services_status(ScHandle manager);

// CloseServiceHandle: ERROR_INVALID_HANDLE for anything else.
Status close_service_handle(ScHandle handle);

}  // namespace platform
