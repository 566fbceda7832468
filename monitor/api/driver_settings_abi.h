// The driver-settings library "kvset32.dll" as the monitor calls it: the
// twelve entry points it binds and the request of KVDM_GetData. Shared by the
// monitor and the library's stand-in, so both agree on the layout.
//
// The request carries a text buffer address. On 32-bit Windows it was six
// 32-bit fields, 24 bytes; here the address is pointer-sized, so the last
// field is 8 bytes at offset 24 and the request is 32 bytes, and its size
// field says 32. A library checks the size field before it trusts the rest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kvset {

inline constexpr const char* kLibraryName = "kvset32.dll";
inline constexpr int kGetDataText = 213;  // KVDM_GetData: a driver text by item and value
inline constexpr std::uint32_t kRequestKind = 1;

// Items of the driver-text request.
inline constexpr std::uint32_t kItemPaperSize = 1;  // value: the paper size
inline constexpr std::uint32_t kItemMediaType = 3;  // value: the media type
inline constexpr std::uint32_t kItemHelpFile = 4;   // no value: the driver's help file

struct TextRequest {
    std::uint32_t kind = kRequestKind;
    std::uint32_t size = sizeof(TextRequest);
    std::uint32_t text_size = 0;  // written by the library: bytes the text needs, its zero included
    std::uint32_t item = 0;
    std::uint32_t value = 0;
    std::uint32_t reserved = 0;   // alignment of the address below
    char* text = nullptr;         // null: only the size is asked for
};
static_assert(sizeof(TextRequest) == 32 && offsetof(TextRequest, text) == 24);

using OpenFn = int(const char* printer, const char* port, int, int, void** handle);
using GetDataFn = int(void* handle, int what, void* request);
using CloseFn = int(void* handle);
// The nine the monitor binds and never calls.
using UnusedFn = int();

// In the order the monitor binds them.
inline constexpr const char* kEntryPoints[] = {
    "KVDM_Open",    "KVDM_GetDriverInfo", "KVDM_GetCommandLevel", "KVDM_GetRange",      "KVDM_GetData", "KVDM_SetData",
    "KVDM_CreateDC", "KVDM_ResetDC",      "KVDM_DeleteDC",        "KVDM_GetDevMode", "KVDM_UpdateDevMode", "KVDM_Close"};

}  // namespace kvset
