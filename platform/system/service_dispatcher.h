// The service's own side: StartServiceCtrlDispatcher,
// RegisterServiceCtrlHandler, SetServiceStatus; and Windows 95/98's
// RegisterServiceProcess, which programs reach through KERNEL32 by name.
//
// Mirrors Windows:
//   - start_service_ctrl_dispatcher() connects the process to the service
//     control manager, runs the service main of the table's entry on a
//     thread of its own with (argc, argv): argv[0] the service name, then the
//     arguments given to start_service(); it delivers every control another
//     process sends (service_control.h) to the handler from
//     register_service_ctrl_handler(), on the dispatcher's thread, so a
//     control reaches the handler while the service main is busy; it returns
//     once the service has reported SERVICE_STOPPED;
//   - a process that start_service() did not start fails at once with
//     ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, so a program can tell whether it
//     runs as a service (this is what a service does when a person starts it);
//     a second call while one runs fails with ERROR_SERVICE_ALREADY_RUNNING;
//   - for an own-process service the name given to
//     register_service_ctrl_handler() is not checked, as Windows does not;
//   - set_service_status() publishes the status to every process of the
//     computer at once; ERROR_INVALID_HANDLE for a handle that is not this
//     process's, ERROR_INVALID_DATA for an unknown state. A handler's
//     answer to SERVICE_CONTROL_INTERROGATE is simply the status last set.
//
// Deliberately different:
//   - only own-process services: the table's first entry is run whatever its
//     name (a Windows own-process service does the same);
//   - no RegisterServiceCtrlHandlerEx; the handler has the plain form;
//   - the manager knows the process it started from the environment
//     (TWPRINTER_SERVICE_START), checked against the service's status file, so
//     a program started by a service does not pass for it;
//   - register_service_ctrl_handler() without a running dispatcher fails with
//     ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
//
// Threads: the dispatcher blocks its thread until the stop; the handler runs
// on it, one control at a time. set_service_status() may be called from any
// thread, also after the dispatcher has returned (it is then refused with
// ERROR_INVALID_HANDLE). The dispatcher does not wait for the service main
// to return, as on Windows: a main that goes on after reporting
// SERVICE_STOPPED ends with the process.
// Failing calls return an Error and make it the last error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/system/service_control.h"

namespace platform {

// LPSERVICE_MAIN_FUNCTION; argv holds argc strings and a null.
using ServiceMainFunction = void (*)(std::uint32_t argc, char** argv);
// LPHANDLER_FUNCTION.
using ServiceHandlerFunction = void (*)(std::uint32_t control);

// SERVICE_TABLE_ENTRY. The span given to the dispatcher holds the entries
// only, without the null row Windows ends its table with.
struct ServiceTableEntry {
    const char* service_name;
    ServiceMainFunction service_proc;
};

using ServiceStatusHandle = std::uint32_t;  // SERVICE_STATUS_HANDLE; 0 is none

// StartServiceCtrlDispatcher. ERROR_INVALID_PARAMETER for an empty table or a
// null service main; ERROR_SERVICE_NO_THREAD when the main cannot be started.
Status start_service_ctrl_dispatcher(std::span<const ServiceTableEntry> table);

// RegisterServiceCtrlHandler: from the service main (or anywhere in the
// process while the dispatcher runs). A null handler is ERROR_INVALID_PARAMETER.
Result<ServiceStatusHandle> register_service_ctrl_handler(std::string_view service_name,
                                                          ServiceHandlerFunction handler);

// SetServiceStatus. SERVICE_STOPPED ends the dispatcher; when the service was
// deleted while it ran, its key and status go with it.
Status set_service_status(ServiceStatusHandle handle, const ServiceStatus& status);

// Windows 95/98's RegisterServiceProcess(process id, type): type
// RSP_SIMPLE_SERVICE (1) registers the process as a service process (on
// those systems it then survives the user's logoff), RSP_UNREGISTER_SERVICE
// (0) undoes it. Process id 0 or this process's id; returns 1 on success,
// 0 for another process or another type. Nothing here logs users off: the
// call only records the registration, for registered_as_service_process().
// Programs find it as the export "RegisterServiceProcess" of the built-in
// library KERNEL32, which has it only on a Windows 95/98 computer.
inline constexpr std::uint32_t RSP_UNREGISTER_SERVICE = 0;
inline constexpr std::uint32_t RSP_SIMPLE_SERVICE = 1;
std::uint32_t register_service_process(std::uint32_t process_id, std::uint32_t type);
bool registered_as_service_process();

}  // namespace platform
