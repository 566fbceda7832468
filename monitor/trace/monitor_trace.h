// The monitor's debug trace: C:\ORBIT.LOG of the machine root.
//
// Off unless the DWORD "log" under HKEY_LOCAL_MACHINE "Software\Kavro\VNT3"
// is non-zero when the switch is read (load_trace_switch(), which Vigilo
// calls as it is loaded; while off nothing is written and no file is made).
//
// A line is "%010u: " with the tick count, two spaces per depth level of
// its stream, then the text, which carries its own "\n". Each line opens
// the file for appending, writes and closes it again, so the file can be
// read, moved or deleted while the monitor runs. Three streams (0 to 2; any
// other number counts as 0) keep their own depth, so the status window's
// lines and a worker's lines indent apart. A TraceScope writes three lines
// at its stream's depth, "\n", "---\n" and its name, then deepens the stream
// until it ends.
//
// Texts are printf formats checked against their arguments while compiling
// (print_format.h), so a trace line cannot read an argument it was not given.
//
// Thread-safe: lines from several threads never mix within a line. Depths
// are shared by the whole process, as the streams are.
#pragma once

#include <string_view>

#include "monitor/trace/print_format.h"

namespace monitor {

inline constexpr const char* kMonitorKey = "Software\\Kavro\\VNT3";
inline constexpr const char* kTraceSwitchValue = "log";
inline constexpr const char* kTraceFile = "C:\\ORBIT.LOG";

// Reads the switch from the registry; returns whether the trace is on.
bool load_trace_switch();
bool trace_enabled();

// One finished line's text (without stamp and indentation) on `stream`.
void trace_text(int stream, std::string_view text);

// A line on stream 0.
template <class... Args>
void trace(CheckedFormat<Args...> format, const Args&... args) {
    if (trace_enabled()) trace_text(0, format_checked<Args...>(format, args...));
}

// A line on another stream.
template <class... Args>
void trace_on(int stream, CheckedFormat<Args...> format, const Args&... args) {
    if (trace_enabled()) trace_text(stream, format_checked<Args...>(format, args...));
}

class TraceScope {
public:
    explicit TraceScope(std::string_view name, int stream = 0);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    // A line on the scope's stream.
    template <class... Args>
    void line(CheckedFormat<Args...> format, const Args&... args) const {
        if (trace_enabled()) trace_text(stream_, format_checked<Args...>(format, args...));
    }

private:
    int stream_;
    bool deepened_;
};

}  // namespace monitor
