// The event log's line format and its handles. One entry is one line:
//
//   2024-05-01T12:34:56Z<TAB>Error<TAB>StatusAgent<TAB>0<TAB>0<TAB>4242<TAB>string 1<TAB>string 2
//
// time (UTC), type name, source, category, event id, process id, then each
// string. Inside a field a backslash, tab, line feed and carriage return
// are written \\, \t, \n and \r, so one entry never spans lines. The file
// opens with a '#' line naming the columns; the reader skips '#' lines and
// any line that does not decode.
#include "platform/system/event_log.h"

#include <ctime>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/version.h"
#include "platform/system/internal/event_log_file.h"
#include "platform/system/process.h"

namespace platform {
namespace {

// Each failure path both returns this Error and leaves it as the thread's last error.
Error fail(WinError code, std::string text) {
    Error error{code, std::move(text)};
    error.make_last();
    return error;
}

// A handle-table object that holds only the source name; lookup_handle_as tells it apart from
// other handles.
class EventSource final : public KernelObject {
public:
    explicit EventSource(std::string source) : source_(std::move(source)) {}
    ObjectKind kind() const override { return ObjectKind::Other; }
    const std::string& source() const { return source_; }

private:
    std::string source_;
};

// Only report_event uses this; when reading, parse_type also accepts any 16-bit number.
bool is_known_type(std::uint16_t type) {
    return type == EVENTLOG_SUCCESS || type == EVENTLOG_ERROR_TYPE || type == EVENTLOG_WARNING_TYPE ||
           type == EVENTLOG_INFORMATION_TYPE || type == EVENTLOG_AUDIT_SUCCESS || type == EVENTLOG_AUDIT_FAILURE;
}

void append_escaped(std::string& out, std::string_view field) {
    for (char c : field) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
}

// A lone backslash at the end or an unknown escape fails, and the whole line is then dropped;
// "a\\tb" decodes to a, tab, b.
std::optional<std::string> unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
        case '\\': out += '\\'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

// At most 10 decimal digits, then a range check: "4294967296" has 10 digits but is still rejected.
std::optional<std::uint32_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Names come first; an unknown type was written as its decimal number by event_type_name, so that
// form is read back, up to 65535.
std::optional<std::uint16_t> parse_type(std::string_view name) {
    for (std::uint16_t type : {EVENTLOG_SUCCESS, EVENTLOG_ERROR_TYPE, EVENTLOG_WARNING_TYPE, EVENTLOG_INFORMATION_TYPE,
                               EVENTLOG_AUDIT_SUCCESS, EVENTLOG_AUDIT_FAILURE})
        if (name == event_type_name(type)) return type;
    auto number = parse_number(name);
    if (!number || *number > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

// Whole seconds in UTC, matching the fixed 20-character layout that parse_time expects.
std::string format_time(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Each part only needs to be digits here; timegm reads the fields as UTC, the same way format_time
// wrote them.
std::optional<std::int64_t> parse_time(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    auto part = [&](std::size_t at, std::size_t n) { return parse_number(text.substr(at, n)); };
    auto year = part(0, 4), month = part(5, 2), day = part(8, 2), hour = part(11, 2), minute = part(14, 2),
         second = part(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    std::tm tm{};
    tm.tm_year = static_cast<int>(*year) - 1900;
    tm.tm_mon = static_cast<int>(*month) - 1;
    tm.tm_mday = static_cast<int>(*day);
    tm.tm_hour = static_cast<int>(*hour);
    tm.tm_min = static_cast<int>(*minute);
    tm.tm_sec = static_cast<int>(*second);
    return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

namespace event_log_detail {

// The field order must match decode_entry's. Numbers need no escaping, and the line feed is added
// here, so the caller writes a finished line.
std::string encode_entry(const EventLogEntry& entry) {
    std::string line = format_time(entry.time_written);
    line += '\t';
    line += event_type_name(entry.event_type);
    line += '\t';
    append_escaped(line, entry.source);
    line += '\t' + std::to_string(entry.category) + '\t' + std::to_string(entry.event_id) + '\t' +
            std::to_string(entry.process_id);
    for (const auto& s : entry.strings) {
        line += '\t';
        append_escaped(line, s);
    }
    line += '\n';
    return line;
}

// Splitting on every tab means an entry with no strings has exactly 6 fields, and a trailing tab
// adds one empty string.
std::optional<EventLogEntry> decode_entry(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (fields.size() < 6) return std::nullopt;
    EventLogEntry entry;
    auto time = parse_time(fields[0]);
    auto type = parse_type(fields[1]);
    auto source = unescape(fields[2]);
    auto category = parse_number(fields[3]);
    auto id = parse_number(fields[4]);
    auto pid = parse_number(fields[5]);
    // An empty source is refused just as register_event_source refuses one, and the category must
    // fit 16 bits.
    if (!time || !type || !source || source->empty() || !category || *category > 0xFFFF || !id || !pid)
        return std::nullopt;
    entry.time_written = *time;
    entry.event_type = *type;
    entry.source = std::move(*source);
    entry.category = static_cast<std::uint16_t>(*category);
    entry.event_id = *id;
    entry.process_id = *pid;
    // One undecodable string drops the whole entry rather than keeping part of it.
    for (std::size_t i = 6; i < fields.size(); ++i) {
        auto s = unescape(fields[i]);
        if (!s) return std::nullopt;
        entry.strings.push_back(std::move(*s));
    }
    return entry;
}

}  // namespace event_log_detail

std::string event_type_name(std::uint16_t type) {
    switch (type) {
    case EVENTLOG_SUCCESS: return "Success";
    case EVENTLOG_ERROR_TYPE: return "Error";
    case EVENTLOG_WARNING_TYPE: return "Warning";
    case EVENTLOG_INFORMATION_TYPE: return "Information";
    case EVENTLOG_AUDIT_SUCCESS: return "Audit Success";
    case EVENTLOG_AUDIT_FAILURE: return "Audit Failure";
    default: return std::to_string(type);
    }
}

// Only the machine root is created here; the eventlog folder is left to the code that writes the
// file.
Result<std::filesystem::path> event_log_file() {
    auto root = ensure_machine_root();
    if (!root) return root.error();
    return *root / "eventlog" / "Application.log";
}

Result<Handle> register_event_source(const char* server, std::string_view source) {
    if (server && *server) {
        std::string_view s(server);
        // The prefix checked is two backslashes, so "\\HOST" is compared as "HOST", ignoring case.
        if (s.substr(0, 2) == "\\\\") s.remove_prefix(2);
        if (s != "." && !iequals(s, get_computer_name()))
            return fail(RPC_S_SERVER_UNAVAILABLE, std::string("no computer ") + server + " is reachable");
    }
    if (source.empty()) return fail(ERROR_INVALID_PARAMETER, "no event source");
    Handle handle = insert_handle(std::make_shared<EventSource>(std::string(source)));
    // insert_handle gives the null handle when the table has no free slot.
    if (handle == kNullHandle) return fail(ERROR_NOT_ENOUGH_MEMORY, "the handle table is full");
    // A success also sets the last error, to ERROR_SUCCESS.
    set_last_error(ERROR_SUCCESS);
    return handle;
}

Status deregister_event_source(Handle event_log) {
    // The kind is checked first, so that a handle of another kind is never closed here.
    if (!lookup_handle_as<EventSource>(event_log)) return fail(ERROR_INVALID_HANDLE, "not an event source handle");
    close_handle(event_log);
    set_last_error(ERROR_SUCCESS);
    return {};
}

Status report_event(Handle event_log, std::uint16_t type, std::uint16_t category, std::uint32_t event_id,
                    std::span<const std::string> strings) {
    auto source = lookup_handle_as<EventSource>(event_log);
    if (!source) return fail(ERROR_INVALID_HANDLE, "not an event source handle");
    if (!is_known_type(type)) return fail(ERROR_INVALID_PARAMETER, "unknown event type " + std::to_string(type));
    EventLogEntry entry;
    // Whole seconds since 1970, the same unit the line format keeps.
    entry.time_written = static_cast<std::int64_t>(std::time(nullptr));
    entry.event_type = type;
    entry.category = category;
    entry.event_id = event_id;
    entry.process_id = get_current_process_id();
    entry.source = source->source();
    entry.strings.assign(strings.begin(), strings.end());
    auto file = event_log_file();
    // Errors from the file layer are passed through fail so that they also become the last error.
    if (!file) return fail(file.error().code, file.error().text);
    if (Status added = event_log_detail::append_line(*file, event_log_detail::encode_entry(entry)); !added)
        return fail(added.error().code, added.error().text);
    set_last_error(ERROR_SUCCESS);
    return {};
}

Result<std::vector<EventLogEntry>> read_event_log() {
    auto file = event_log_file();
    if (!file) return fail(file.error().code, file.error().text);
    auto text = event_log_detail::read_whole(*file);
    if (!text) return fail(text.error().code, text.error().text);
    std::vector<EventLogEntry> entries;
    std::string_view rest = *text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        // A last line without its line feed was cut short: not an entry.
        if (end == std::string_view::npos) break;
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        // Skips the '#' header and any blank lines.
        if (line.empty() || line[0] == '#') continue;
        if (auto entry = event_log_detail::decode_entry(line)) {
            // Numbers count only decoded entries, so a skipped line leaves no gap and each entry's
            // number is its position in this read.
            entry->record_number = static_cast<std::uint32_t>(entries.size() + 1);
            entries.push_back(std::move(*entry));
        }
    }
    set_last_error(ERROR_SUCCESS);
    return entries;
}

}  // namespace platform
