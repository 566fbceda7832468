// What the manager side (service_control.cpp) and the service side
// (service_dispatcher.cpp) share about one service: its status file, the
// names of the objects its running process answers on, and how either side
// tells that the process is gone.
//
// The status file, <root>/services/<name in lower case>.status, is one
// fixed record of 72 bytes, little-endian, every field 32 bits unless said:
//
//   offset  field
//        0  magic "TWSV"
//        4  layout version (1)
//        8  service type          the SERVICE_STATUS last set: type, state,
//       12  current state         controls accepted, the two exit codes,
//       16  controls accepted     check point and wait hint
//       20  Win32 exit code
//       24  service exit code
//       28  check point
//       32  wait hint
//       36  process id: the service's process; while start_service() has not
//           yet started it, the starting process
//       40  64 bits: that process's start time (the kernel's clock ticks
//           since boot), so a reused process id is not taken for it
//       48  64 bits: start token, new for every start; it names the run's
//           named events and is what the started process proves itself with
//       56  connected: 1 once the started process has called the dispatcher
//       60  control sequence: raised by each control sent
//       64  control code of the last control sent
//       68  reply sequence: the control sequence the service has answered
//
// Every change takes an exclusive flock on the file, reads the record,
// changes it and writes it back whole with one pwrite; readers take a shared
// flock. A record that does not decode (a torn write after a power cut, a
// person's edit) reads as a service that is not running.
//
// A service counts as running while its record says so and its process (id
// and start time) is alive; one that died without reporting SERVICE_STOPPED
// is settled to SERVICE_STOPPED / ERROR_PROCESS_ABORTED by whoever notices.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/system/service_control.h"

namespace platform::service_detail {

inline constexpr std::size_t kRecordSize = 72;
inline constexpr std::uint32_t kRecordMagic = 0x56535754;  // "TWSV"
inline constexpr std::uint32_t kRecordVersion = 1;

// Environment of a process start_service() starts: "<token, 16 hex
// digits>:<service name>", and the start arguments as one command line
// whose first word is a placeholder.
inline constexpr const char* kStartVariable = "TWPRINTER_SERVICE_START";
inline constexpr const char* kArgumentsVariable = "TWPRINTER_SERVICE_ARGS";

struct ServiceRecord {
    ServiceStatus status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, ERROR_SERVICE_NEVER_STARTED, 0, 0, 0};
    std::uint32_t process_id = 0;
    std::uint64_t process_start = 0;
    std::uint64_t start_token = 0;
    std::uint32_t connected = 0;
    std::uint32_t control_sequence = 0;
    std::uint32_t control_code = 0;
    std::uint32_t reply_sequence = 0;
};

std::array<std::uint8_t, kRecordSize> encode_record(const ServiceRecord& record);
// Null when the bytes are not a record of this layout.
std::optional<ServiceRecord> decode_record(std::span<const std::uint8_t> bytes);

// <root>/services, created on demand.
Result<std::filesystem::path> services_folder();
// The status file and the output file of a service (the folder is created).
Result<std::filesystem::path> status_file(std::string_view service_name);
Result<std::filesystem::path> output_file(std::string_view service_name);

// The record as it stands (a missing file is a service that never ran).
Result<ServiceRecord> read_record(std::string_view service_name);
// Changes the record under the exclusive lock; `change` sees the current
// record (as read_record gives it) and returns whether to write it back.
Result<ServiceRecord> update_record(std::string_view service_name,
                                    const std::function<bool(ServiceRecord&)>& change);
// Removes the status file (the service was deleted).
void remove_record(std::string_view service_name);

// The start time of a live process, or nothing when it does not exist or
// has ended (a zombie counts as ended).
std::optional<std::uint64_t> process_start_time(std::uint32_t process_id);
bool process_alive(std::uint32_t process_id, std::uint64_t start_time);

// The record with a dead process settled: SERVICE_STOPPED with
// ERROR_PROCESS_ABORTED, written back, and the service's key removed when
// it was marked for deletion.
Result<ServiceRecord> read_settled_record(std::string_view service_name);

// Whether the record describes a service that is not stopped.
inline bool is_active(const ServiceRecord& record) { return record.status.current_state != SERVICE_STOPPED; }

// Removes a stopped service that was marked for deletion (key and status
// file); does nothing for one that is not marked.
void finish_deletion_if_marked(std::string_view service_name);

// The computer-wide name of one of a run's objects: "TwpService.<token>.<what>".
std::string object_name(std::uint64_t token, std::string_view what);
std::string token_text(std::uint64_t token);
std::optional<std::uint64_t> parse_token(std::string_view text);
std::uint64_t new_start_token();

// ServicesPipeTimeout, or 30000 ms.
std::uint32_t services_pipe_timeout_ms();

}  // namespace platform::service_detail
