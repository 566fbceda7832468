// The computer's application event log: RegisterEventSource, ReportEvent,
// DeregisterEventSource, and a reader for tools and tests (where Windows has
// ReadEventLog and the Event Viewer).
//
// Mirrors Windows: a source is any name, registered or not (Windows too
// accepts an unregistered source); an entry keeps the time it was reported,
// its source, type (error, warning, information, audit success, audit
// failure, or 0 for success), category, event id (all 32 bits) and its
// strings; entries are numbered from 1 in the order they were written.
//
// Deliberately different:
//   - one log, the application log; no message files: a reader gets the
//     strings as given, not a formatted message;
//   - no user id and no binary data with an entry; the reporting process's
//     id is kept instead;
//   - `server` must name this computer (null, empty, "." or its own name, with
//     or without "\\"): another computer is RPC_S_SERVER_UNAVAILABLE.
//
// Storage: <root>/eventlog/Application.log, text a person can read, one entry
// per line, fields separated by tabs (format in event_log.cpp). An entry is
// added under an exclusive flock with one write and an fdatasync, so
// processes never mix lines and a reported entry survives a crash. A line cut
// short by a power cut is skipped by the reader, and the next entry starts on
// a line of its own.
//
// Blocking: report_event() writes and syncs a file. Thread-safe.
// Failing calls return an Error and make it the last error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/base/win_error.h"

namespace platform {

inline constexpr std::uint16_t EVENTLOG_SUCCESS = 0;
inline constexpr std::uint16_t EVENTLOG_ERROR_TYPE = 1;
inline constexpr std::uint16_t EVENTLOG_WARNING_TYPE = 2;
inline constexpr std::uint16_t EVENTLOG_INFORMATION_TYPE = 4;
inline constexpr std::uint16_t EVENTLOG_AUDIT_SUCCESS = 8;
inline constexpr std::uint16_t EVENTLOG_AUDIT_FAILURE = 16;

struct EventLogEntry {
    std::uint32_t record_number = 0;
    std::int64_t time_written = 0;  // seconds since 1970, UTC
    std::uint16_t event_type = 0;
    std::uint16_t category = 0;
    std::uint32_t event_id = 0;
    std::uint32_t process_id = 0;
    std::string source;
    std::vector<std::string> strings;
};

// RegisterEventSource: an event-log handle (a handle-table value), closed
// with deregister_event_source(). ERROR_INVALID_PARAMETER for an empty source.
Result<Handle> register_event_source(const char* server, std::string_view source);

// DeregisterEventSource.
Status deregister_event_source(Handle event_log);

// ReportEvent. ERROR_INVALID_PARAMETER for an unknown type.
Status report_event(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                    std::span<const std::string> strings);

// Every entry of the computer's log, oldest first (none when there is no log yet).
Result<std::vector<EventLogEntry>> read_event_log();

// The file the log is kept in.
Result<std::filesystem::path> event_log_file();

// "Error", "Warning", "Information", "Audit Success", "Audit Failure",
// "Success"; the number for an unknown type.
std::string event_type_name(std::uint16_t type);

}  // namespace platform
