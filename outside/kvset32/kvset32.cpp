// kvset32.dll, the driver-settings library's stand-in: its twelve entry
// points, of which KVDM_Open, KVDM_GetData (request 213, the driver texts)
// and KVDM_Close work; the other nine fail. Texts: item 4 the driver's help
// file, item 3 the media type names, item 1 the paper size names.
#include <cstdint>
#include <cstring>
#include <string>

#include "monitor/api/driver_settings_abi.h"

#define KVSET_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kFailed = -1;
// An open handle points at this mark; anything else is refused.
constexpr std::uint32_t kHandleMark = 0x4B56444D;
struct Session {
    std::uint32_t mark = kHandleMark;
};

const char* text_of(std::uint32_t item, std::uint32_t value) {
    static const char* const media[] = {nullptr, "Plain Paper", "Photo Paper", "Transparency"};
    static const char* const paper[] = {nullptr, "Letter", "Legal", "A4"};
    switch (item) {
        case kvset::kItemHelpFile: return "C:\\KAVRO\\K800\\K800.HLP";
        case kvset::kItemMediaType: return value >= 1 && value <= 3 ? media[value] : nullptr;
        case kvset::kItemPaperSize: return value >= 1 && value <= 3 ? paper[value] : nullptr;
        default: return nullptr;
    }
}

}  // namespace

KVSET_EXPORT int KVDM_Open(const char* printer, const char*, int, int, void** handle) {
    if (!printer || !*printer || !handle) return kFailed;
    *handle = new Session;
    return 0;
}

KVSET_EXPORT int KVDM_GetData(void* handle, int what, void* request_block) {
    auto* session = static_cast<Session*>(handle);
    if (!session || session->mark != kHandleMark || what != kvset::kGetDataText || !request_block) return kFailed;
    auto* request = static_cast<kvset::TextRequest*>(request_block);
    if (request->kind != kvset::kRequestKind || request->size != sizeof(kvset::TextRequest)) return kFailed;
    const char* text = text_of(request->item, request->value);
    if (!text) return kFailed;
    const auto needed = static_cast<std::uint32_t>(std::strlen(text) + 1);
    if (request->text) {
        if (request->text_size < needed) return kFailed;
        std::memcpy(request->text, text, needed);
    }
    request->text_size = needed;
    return 0;
}

KVSET_EXPORT int KVDM_Close(void* handle) {
    auto* session = static_cast<Session*>(handle);
    if (!session || session->mark != kHandleMark) return kFailed;
    session->mark = 0;
    delete session;
    return 0;
}

KVSET_EXPORT int KVDM_GetDriverInfo() { return kFailed; }
KVSET_EXPORT int KVDM_GetCommandLevel() { return kFailed; }
KVSET_EXPORT int KVDM_GetRange() { return kFailed; }
KVSET_EXPORT int KVDM_SetData() { return kFailed; }
KVSET_EXPORT int KVDM_CreateDC() { return kFailed; }
KVSET_EXPORT int KVDM_ResetDC() { return kFailed; }
KVSET_EXPORT int KVDM_DeleteDC() { return kFailed; }
KVSET_EXPORT int KVDM_GetDevMode() { return kFailed; }
KVSET_EXPORT int KVDM_UpdateDevMode() { return kFailed; }
