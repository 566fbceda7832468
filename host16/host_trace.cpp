/*
 * Traces the host's calls into a file. Its switches and base name come from the registry. open
 * builds a time-stamped name, maps it to a host path and creates the file empty. Each entry then
 * reopens the file, appends to it under a lock and closes it again.
 */
#include "host16/host_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/kernel/tick.h"
#include "platform/machine/paths.h"
#include "platform/system/registry.h"

namespace host16 {
namespace {

constexpr char kSettingsKey[] = "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\TWAPI162";
constexpr std::size_t kMaxBaseName = 260;

const char* tag_of(TraceSwitch which) {
    switch (which) {
        case kTraceStart: return "\\START(From:TWAPI16.DLL)\\";
        case kTraceEnd: return "\\END(To:TWAPI16.DLL)\\";
        case kTraceCall: return "\\CALL(To:TWAPI.DLL)\\";
        case kTraceRet: return "\\RET(From:TWAPI.DLL)\\";
        case kTraceLocal: return "\\LOCAL(From:Local Variable)\\";
        case kTraceTimeout: return "\\TIMEOUT(From:TWAPI16.DLL)\\";
    }
    return "";
}

}  // namespace

TraceSettings read_trace_settings() {
    TraceSettings s;
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kSettingsKey);
    // A missing key leaves the flags at 0, which makes HostTrace::open return null, so tracing
    // stays off.
    if (!key) return s;
    if (auto flags = key.value().query_dword("TWAPI16SDebugFlags")) s.flags = flags.value();
    if (auto name = key.value().query_string("DebugOutFileName")) {
        s.base_name = name.value();
        // A name of 260 or more characters keeps only its first 259.
        if (s.base_name.size() >= kMaxBaseName) s.base_name.resize(kMaxBaseName - 1);
    }
    return s;
}

std::string trace_file_name(std::string_view base, int hour, int minute, int second, std::uint32_t tick) {
    char stamp[32];
    // At 9:05:07 with tick 123456 the stamp is "09050756", so base "TW" names "TW09050756.DAT".
    // Only the tick's last two digits tell apart files opened within the same second.
    std::snprintf(stamp, sizeof stamp, "%02i%02i%02i%02i", hour, minute, second, static_cast<int>(tick % 100));
    return std::string(base) + stamp + ".DAT";
}

std::string trace_header(std::string_view tag, std::uint32_t tick) {
    char time[48];
    // Minutes are not wrapped and the fields are space-padded: tick 125042 gives "  2: 5.042".
    std::snprintf(time, sizeof time, " %2d:%2d.%03d", static_cast<int>(tick / 60000), static_cast<int>(tick / 1000 % 60),
                  static_cast<int>(tick % 1000));
    return "\r\n" + std::string(tag) + time;
}

std::unique_ptr<HostTrace> HostTrace::open(const TraceSettings& settings) {
    if (settings.flags == 0) return nullptr;
    std::uint32_t tick = platform::get_tick_count();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string name = trace_file_name(settings.base_name, local.tm_hour, local.tm_min, local.tm_sec, tick);
    auto path = platform::to_host_path(name);
    if (!path) return nullptr;
    return open_file(settings.flags, path.value().string());
}

std::unique_ptr<HostTrace> HostTrace::open_file(std::uint32_t flags, std::string host_path) {
    if (flags == 0) return nullptr;
    // The file is opened only to create or empty it and to check that it can be written. The
    // descriptor is closed at once because append reopens the file for each entry.
    int fd = ::open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    ::close(fd);
    return std::unique_ptr<HostTrace>(new HostTrace(flags, std::move(host_path)));
}

void HostTrace::append(const std::string& text) {
    std::lock_guard guard(lock_);
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    ::lseek(fd, 0, SEEK_END);
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void HostTrace::called_function(std::string_view name) {
    // This line is gated by the start switch rather than by a switch of its own.
    if (enabled(kTraceStart)) append("\r\n\nCalled Function: " + std::string(name));
}

void HostTrace::entry(TraceSwitch which, std::uint32_t tick, std::string_view label, std::string_view data) {
    if (!enabled(which)) return;
    std::string text = trace_header(tag_of(which), tick);
    // Without a label only the header is written, and the data is dropped.
    if (!label.empty()) {
        text += "\r\n  ";
        text += label;
        text += ": ";
        text += data;
    }
    append(text);
}

void HostTrace::entry(TraceSwitch which, std::uint32_t tick, std::string_view label, long number) {
    entry(which, tick, label, std::to_string(number));
}

}  // namespace host16
