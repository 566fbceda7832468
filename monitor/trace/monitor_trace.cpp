/*
 * Writes stamped, indented trace lines to a host file, but only while a registry switch is on.
 * load_trace_switch sets a process-wide flag, and every writer checks that flag first. TraceScope
 * prints a header, raises its stream's depth counter, and lowers it again in its destructor, so
 * lines written in between are indented two spaces per open scope. One mutex serializes the file
 * writes.
 */
#include "monitor/trace/monitor_trace.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/kernel/tick.h"
#include "platform/machine/paths.h"
#include "platform/system/registry.h"

namespace monitor {
namespace {

std::atomic<bool> g_enabled{false};
std::atomic<int> g_depth[3] = {0, 0, 0};
std::mutex g_file_lock;

// Any stream outside 0 to 2 maps to 0, so 5 and -1 both use stream 0's depth.
int stream_index(int stream) { return stream >= 0 && stream <= 2 ? stream : 0; }

}  // namespace

bool load_trace_switch() {
    bool on = false;
    if (auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kMonitorKey)) {
        if (auto value = key->query_dword(kTraceSwitchValue)) on = *value != 0;
    }
    // A missing key or value leaves the trace off.
    g_enabled = on;
    return on;
}

bool trace_enabled() { return g_enabled.load(std::memory_order_relaxed); }

void trace_text(int stream, std::string_view text) {
    if (!trace_enabled()) return;
    int depth = g_depth[stream_index(stream)].load();
    std::string line = format_checked<std::uint32_t>("%010u: ", platform::get_tick_count());
    // A depth of 3 gives 6 spaces; a negative depth gives none.
    line.append(static_cast<std::size_t>(depth > 0 ? depth : 0) * 2, ' ');
    line += text;

    auto path = platform::to_host_path(kTraceFile);
    if (!path) return;
    // The lock spans open, write and close, so lines from different threads never interleave.
    std::lock_guard hold(g_file_lock);
    std::FILE* file = std::fopen(path->c_str(), "ab");
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

// deepened_ records whether the depth was raised, so the destructor undoes only that, even if the
// switch changes in between.
TraceScope::TraceScope(std::string_view name, int stream) : stream_(stream_index(stream)), deepened_(trace_enabled()) {
    if (!deepened_) return;
    trace_text(stream_, "\n");
    trace_text(stream_, "---\n");
    trace_text(stream_, std::string(name) + "\n");
    // The depth rises after the header, so the header sits at the outer level.
    ++g_depth[stream_];
}

TraceScope::~TraceScope() {
    // A scope opened while the trace was off never deepened its stream.
    if (deepened_ && g_depth[stream_].load() > 0) --g_depth[stream_];
}

}  // namespace monitor
