// The scripted API library (script_api.h).
#include "tests/monitor/script_api.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "contract/channel_options.h"
#include "contract/result_codes.h"

namespace {

// The one script that every export reads and writes. ScriptApiControl hands out its address, and
// `reset()` in script_api.h returns it to the defaults there.
scriptapi::Control g_control;
// TWSetOption fills these values and TWGetOption and TWReceive read them. `operator[]` makes an
// option that was never set read as 0, and TWCloseChannel drops the whole map of a handle.
std::map<int, std::map<int, int>> g_options;  // handle -> option -> value
// Handles start at 100 and grow by one for each open. They are never reused, and `Control::reset`
// does not touch them, so they keep counting across every test in one process.
int g_next_handle = 100;

// Writes each byte as two lower-case hex digits, so the bytes 0x1B 0x40 log as "1b40". A length of
// zero or less gives an empty string.
std::string hex(const void* data, int length) {
    std::string s;
    const auto* p = static_cast<const unsigned char*>(data);
    char two[4];
    for (int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        s += two;
    }
    return s;
}

}  // namespace

extern "C" {

// Gives the script's address rather than a copy, so whatever a test writes there is what the next
// export call sees.
__attribute__((visibility("default"))) scriptapi::Control* ScriptApiControl() { return &g_control; }

__attribute__((visibility("default"))) int TWInitialize() {
    ++g_control.initialise_calls;
    return g_control.initialise_result;
}

__attribute__((visibility("default"))) int TWRelease() {
    ++g_control.release_calls;
    return g_control.release_result;
}

__attribute__((visibility("default"))) int TWGetDeviceID(int, const char*, void*, int* size) {
    if (size) *size = 0;
    return 0;
}

// The call is logged and the scripted table encoded before any argument is checked, so even a call
// that fails leaves a "list" entry in `calls`.
__attribute__((visibility("default"))) int TWGetAvailableChannel(int, const char* name, void* buffer, int* size) {
    g_control.calls.push_back(std::string("list ") + (name ? name : ""));
    auto table = contract::encode_channel_table(g_control.channels);
    int needed = static_cast<int>(table.size());
    // This is the usual two-call size protocol. With a null buffer, or a size smaller than needed,
    // only the needed size is written back. Example: a 40-byte table with `*size` of 32 gets
    // `*size` 40 and TW_BUFFER_TOO_SMALL.
    if (!size) return contract::TW_NULL_ARGUMENT;
    if (!buffer || *size < needed) {
        *size = needed;
        return contract::TW_BUFFER_TOO_SMALL;
    }
    if (!table.empty()) std::memcpy(buffer, table.data(), table.size());
    *size = needed;
    // On success the count comes from `claimed_channels` when that is nonzero, so a test can make
    // the count disagree with the table it was given.
    if (g_control.claimed_channels != 0) return g_control.claimed_channels;
    return static_cast<int>(g_control.channels.size());
}

__attribute__((visibility("default"))) int TWOpenChannel(int, const char*, int channel) {
    g_control.calls.push_back("open " + std::to_string(channel));
    // Returns the current handle and then advances it. The channel number only reaches the log.
    return g_next_handle++;
}

__attribute__((visibility("default"))) int TWCloseChannel(int handle) {
    g_control.calls.push_back("close " + std::to_string(handle));
    // Dropping the map makes any later query on this handle read 0 again.
    g_options.erase(handle);
    return 0;
}

__attribute__((visibility("default"))) int TWSend(int, const void* data, int length) {
    g_control.calls.push_back("send " + hex(data, length));
    // A nonzero `send_result` replaces the byte count, which lets a test script an error or a
    // short write.
    return g_control.send_result != 0 ? g_control.send_result : length;
}

__attribute__((visibility("default"))) int TWReceive(int handle, void* buffer, int* size, int) {
    if (!size) return contract::TW_NULL_ARGUMENT;
    // With no reply ready, the answer depends on whether TWSetOption gave this handle a nonzero
    // read window.
    if (!g_control.reply_ready)
        return g_options[handle][contract::kOptionReadWindow] != 0 ? contract::TW_PENDING_READ : contract::TW_TIMEOUT;
    int needed = static_cast<int>(g_control.reply.size());
    // This check comes before the size check, so a caller that asks for the size without a buffer
    // hears the claimed size. Once a buffer is passed, the true size decides.
    if (!buffer && g_control.claimed_reply_size != 0) {
        *size = g_control.claimed_reply_size;
        return contract::TW_BUFFER_TOO_SMALL;
    }
    if (!buffer || *size < needed) {
        *size = needed;
        return contract::TW_BUFFER_TOO_SMALL;
    }
    if (needed > 0) std::memcpy(buffer, g_control.reply.data(), g_control.reply.size());
    *size = needed;
    // Only the text is cleared and `reply_ready` keeps its value. The next call with a buffer
    // therefore returns 0 bytes, unless the test sets a new reply first.
    g_control.reply.clear();
    return needed;
}

__attribute__((visibility("default"))) int TWReceiveCancel(int) { return 0; }

__attribute__((visibility("default"))) int TWGetStatus(int, void*, int* size) {
    if (size) *size = 0;
    return 0;
}

__attribute__((visibility("default"))) int TWSetOption(int handle, int option, const int* value) {
    // A null value pointer is logged and stored as 0.
    int v = value ? *value : 0;
    g_control.calls.push_back("option " + std::to_string(handle) + " " + std::to_string(option) + " " + std::to_string(v));
    g_options[handle][option] = v;
    return 0;
}

__attribute__((visibility("default"))) int TWGetOption(int handle, int option, int* value, unsigned int*) {
    // An option that was never set reads as 0. With a null value pointer nothing is written, and
    // the call still returns 0.
    if (value) *value = g_options[handle][option];
    return 0;
}

}  // extern "C"
