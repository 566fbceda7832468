// The exports of a two-way library of the family, as one table bound by name
// from a loaded module: how an application (the tools, tests and benchmarks
// of this tree) calls TWAPI2, and how TWAPI2 calls the older two-way library.
// Both export these functions with these names, arguments and result codes
// (result_codes.h), with C linkage; the caller removes the arguments.
//
// TWInitialize and TWRelease must not run beside any other call; calls on one
// channel come from one thread at a time, but for TWReceiveCancel. Negative
// results are the API's codes.
#pragma once

#include "platform/modules/library.h"

namespace contract {

struct ApiBinding {
    // First, and counted; 0.
    int (*TWInitialize)();
    // Last, balancing TWInitialize; 0.
    int (*TWRelease)();
    // Waits until the printer answers; 0 and *size = the bytes written.
    int (*TWGetDeviceID)(int kind, const char* name, void* buffer, int* size);
    // May wait while the name is resolved; the channel count, *size = 8 x count.
    int (*TWGetAvailableChannel)(int kind, const char* name, void* buffer, int* size);
    // A channel handle (positive).
    int (*TWOpenChannel)(int kind, const char* name, int channel);
    // 0.
    int (*TWCloseChannel)(int handle);
    // Does not wait for the reply; the provider's result (the length sent).
    int (*TWSend)(int handle, const void* data, int length);
    // Waits up to `timeout` ms (-1: no limit) unless a read window is set;
    // the bytes received.
    int (*TWReceive)(int handle, void* buffer, int* size, int timeout);
    // From any thread, to end another thread's wait on the channel; 0.
    int (*TWReceiveCancel)(int handle);
    // Waits for the reply unless a status window is set; the bytes of the
    // status reply, or 0 with *size = 0 when a message will announce it.
    int (*TWGetStatus)(int handle, void* buffer, int* size);
    // 0 (channel_options.h).
    int (*TWSetOption)(int handle, int option, const int* value);
    int (*TWGetOption)(int handle, int option, int* value, unsigned int* size);
    // TWAPI2's alone: 0 when the local-port provider counts the printer as its own.
    int (*TWGetLocal)(const char* name);
};

// Which exports a binding requires:
//   All              TWAPI2's thirteen;
//   WithoutGetLocal  the older two-way library's twelve;
//   Host16Calls      the eleven a 16-bit client can reach (no TWReceiveCancel,
//                    no TWGetLocal);
//   RemoteExecution  the eight a print server's agent cannot do without
//                    (TWInitialize, TWRelease, TWGetDeviceID,
//                    TWGetAvailableChannel, TWOpenChannel, TWCloseChannel,
//                    TWSend, TWReceive).
// An export not required is bound when the library has it, and left null
// otherwise.
enum class Exports { All, WithoutGetLocal, Host16Calls, RemoteExecution };

// Every export required, or the error of the first one missing.
[[nodiscard]] platform::Result<ApiBinding> bind_api(platform::Handle module, Exports exports = Exports::All);

}  // namespace contract
