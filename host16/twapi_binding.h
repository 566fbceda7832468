// The eleven TWAPI2 exports a 16-bit client can reach, bound by name from
// "TWAPI2.DLL". TWReceiveCancel and TWGetLocal are not offered to 16-bit
// clients, so a library without them still serves.
#pragma once

#include "platform/base/handle_table.h"
#include "platform/base/win_error.h"

namespace host16 {

struct TwapiBinding {
    int (*TWInitialize)();
    int (*TWRelease)();
    int (*TWGetDeviceID)(int kind, const char* name, void* buffer, int* size);
    int (*TWGetAvailableChannel)(int kind, const char* name, void* buffer, int* size);
    int (*TWOpenChannel)(int kind, const char* name, int channel);
    int (*TWCloseChannel)(int handle);
    int (*TWSend)(int handle, const void* data, int length);
    int (*TWReceive)(int handle, void* buffer, int* size, int timeout);
    int (*TWGetStatus)(int handle, void* buffer, int* size);
    int (*TWSetOption)(int handle, int option, const int* value);
    int (*TWGetOption)(int handle, int option, int* value, unsigned int* size);
};

// Every export, or the error of the first one missing.
[[nodiscard]] platform::Result<TwapiBinding> bind_twapi(platform::Handle module);

}  // namespace host16
