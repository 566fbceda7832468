// The host's call trace: a text file of every exchange with the client and
// with TWAPI2, switched on and named by
// HKLM\SOFTWARE\KAVRO\TWPrinter\TWProvider\TWAPI162 ("TWAPI16SDebugFlags",
// "DebugOutFileName"), read once at start. Nothing reads the file back.
//
// An entry is a header "\r\n<tag> <min>:<sec>.<ms>" (the tick split into
// whole minutes, not reduced to an hour) and, when it has data,
// "\r\n  <label>: <data>"; the data are written raw. Each entry opens the
// file, appends and closes it under the trace's lock, so entries from the
// window thread and the worker never mix, and a reader sees whole entries.
// An entry that cannot be written is lost; nothing else happens.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace host16 {

// Switch bits, and the tag each enables.
enum TraceSwitch : std::uint32_t {
    kTraceStart = 1,    // "\START(From:TWAPI16.DLL)\" and the "Called Function" lines
    kTraceEnd = 2,      // "\END(To:TWAPI16.DLL)\"
    kTraceCall = 4,     // "\CALL(To:TWAPI.DLL)\"
    kTraceRet = 8,      // "\RET(From:TWAPI.DLL)\"
    kTraceLocal = 16,   // "\LOCAL(From:Local Variable)\"
    kTraceTimeout = 32, // "\TIMEOUT(From:TWAPI16.DLL)\"
};

struct TraceSettings {
    std::uint32_t flags = 0;
    std::string base_name;  // a Windows path and base name
};

// The settings from the registry of this computer (absent values: 0, "").
TraceSettings read_trace_settings();

// "<base>HHMMSSTT.DAT": local hour, minute, second, then tick % 100.
std::string trace_file_name(std::string_view base, int hour, int minute, int second, std::uint32_t tick);
// "\r\n<tag> <min>:<sec>.<ms>" with %2d:%2d.%03d.
std::string trace_header(std::string_view tag, std::uint32_t tick);

class HostTrace {
public:
    // Null when flags are 0 (no trace at all). Creates the file, or empties it.
    static std::unique_ptr<HostTrace> open(const TraceSettings& settings);
    // For tests: a trace on a host file chosen by the caller.
    static std::unique_ptr<HostTrace> open_file(std::uint32_t flags, std::string host_path);

    bool enabled(TraceSwitch which) const { return (flags_ & which) != 0; }
    const std::string& host_path() const { return path_; }

    // "\r\n\nCalled Function: <name>", under kTraceStart.
    void called_function(std::string_view name);
    // One entry: the header, and the label and data when `label` is not empty.
    void entry(TraceSwitch which, std::uint32_t tick, std::string_view label = {}, std::string_view data = {});
    // The same with a number as "%ld".
    void entry(TraceSwitch which, std::uint32_t tick, std::string_view label, long number);

private:
    HostTrace(std::uint32_t flags, std::string path) : flags_(flags), path_(std::move(path)) {}
    void append(const std::string& text);
    std::uint32_t flags_;
    std::string path_;
    std::mutex lock_;
};

}  // namespace host16
