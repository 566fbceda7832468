// The event log's line codec and file access, for event_log.cpp and tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/win_error.h"
#include "platform/system/event_log.h"

namespace platform::event_log_detail {

inline constexpr std::string_view kHeaderLine =
    "# time (UTC)\ttype\tsource\tcategory\tevent id\tprocess id\tstrings...\n";

// One entry as its line, with the line feed.
std::string encode_entry(const EventLogEntry& entry);
// A line without its line feed; null when it is not an entry.
std::optional<EventLogEntry> decode_entry(std::string_view line);

// Adds `line` at the end of `file` under an exclusive flock, with one write
// and an fdatasync; writes the header into a new file, and starts a new line
// first when the file does not end with one.
Status append_line(const std::filesystem::path& file, std::string_view line);
// The whole file; empty when it does not exist.
Result<std::string> read_whole(const std::filesystem::path& file);

}  // namespace platform::event_log_detail
