// PrGetPrinterStatus: one printer's raw status without a monitoring context.
//
// It binds its own copy of the two-way API for the one call (seven entry
// points in process-wide pointers, never the shared binding of CTwApiBase),
// checks the printer is the model its driver was installed for, reads one
// status reply on the first status candidate the printer offers with mode
// bit 1, and releases everything again. The pointers are rewritten by every
// call, so calls are serialised by their own lock (not the monitor's: the
// call touches nothing the other exports share).
//
// A result of 0 or below never leaves a buffer behind: once the arguments
// are good the caller's pointer is cleared, and it receives the status
// buffer only with a positive result; a buffer read into before a failing
// TWGetStatus is freed here, so a caller that frees only on success never
// leaks.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "monitor/api/pr_exports.h"
#include "monitor/link/tw_api_base.h"
#include "monitor/trace/monitor_trace.h"
#include "platform/modules/library.h"
#include "platform/system/global_memory.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"

namespace monitor {
namespace {

constexpr int kNoPrinterName = -50;
constexpr int kNoOutPointer = -51;
constexpr int kPrinterUnreadable = -52;
constexpr int kNoLibrary = -53;
constexpr int kMissingFunction = -54;
constexpr int kNoStatusChannel = -55;
constexpr int kOutOfMemory = -56;
constexpr int kWrongModel = -57;
constexpr int kBufferTooSmall = -4;
constexpr int kByPrinterName = 1;
constexpr std::uint32_t kStatusCandidates[] = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001};
constexpr std::uint16_t kModeBit1 = 1;

struct PrivateApi {
    int (*TWInitialize)();
    int (*TWRelease)();
    int (*TWGetAvailableChannel)(int, const char*, void*, int*);
    int (*TWOpenChannel)(int, const char*, int);
    int (*TWCloseChannel)(int);
    int (*TWGetStatus)(int, void*, int*);
    int (*TWGetDeviceID)(int, const char*, void*, int*);
};

std::mutex g_call_lock;
PrivateApi g_api{};

// A value of the printer's driver key; -52 when the printer cannot be read.
int GetVntDrvRegData(const char* printer, const char* value, std::string& out) {
    TraceScope scope("PrGetPrinterStatus::GetVntDrvRegData");
    out.clear();
    auto opened = platform::Printer::open(printer);
    if (!opened) {
        scope.line("OpenPrinter Failed\n");
        return kPrinterUnreadable;
    }
    auto info = opened->get_printer(2);
    opened->close();
    if (!info) {
        scope.line("GetPrinter Failed\n");
        return kPrinterUnreadable;
    }
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, std::string(kDriverKeyPrefix) + info->driver_name);
    if (!key) return 0;
    if (auto text = key->query_string(value); text && text->size() < 260) out = *text;
    return 0;
}

template <class F>
bool bind(platform::Handle module, const char* name, F*& slot) {
    auto f = platform::get_proc_as<F>(module, name);
    slot = f ? *f : nullptr;
    return slot != nullptr;
}

int SetTwapiFunc(platform::Handle module) {
    TraceScope scope("PrGetPrinterStatus::SetTwapiFunc");
    g_api = {};
    if (!bind(module, "TWInitialize", g_api.TWInitialize) || !bind(module, "TWRelease", g_api.TWRelease) ||
        !bind(module, "TWGetAvailableChannel", g_api.TWGetAvailableChannel) ||
        !bind(module, "TWOpenChannel", g_api.TWOpenChannel) || !bind(module, "TWCloseChannel", g_api.TWCloseChannel) ||
        !bind(module, "TWGetStatus", g_api.TWGetStatus) || !bind(module, "TWGetDeviceID", g_api.TWGetDeviceID))
        return kMissingFunction;
    return 0;
}

int StartProc(const char* printer, platform::Handle& module) {
    TraceScope scope("PrGetPrinterStatus::StartProc");
    std::string library;
    if (int rc = GetVntDrvRegData(printer, kApiLibraryValue, library); rc < 0) return rc;
    module = platform::kNullHandle;
    if (!library.empty())
        if (auto m = platform::load_library(library)) module = *m;
    if (module == platform::kNullHandle)
        if (auto m = platform::load_library(kDefaultApiLibrary)) module = *m;
    if (module == platform::kNullHandle) return kNoLibrary;
    if (int rc = SetTwapiFunc(module); rc < 0) {
        (void)platform::free_library(module);
        module = platform::kNullHandle;
        return rc;
    }
    if (int rc = g_api.TWInitialize(); rc < 0) {
        (void)platform::free_library(module);
        module = platform::kNullHandle;
        return rc;
    }
    return 0;
}

// The text after "MDL:" up to the next ';' (empty without one).
std::string device_model(const std::string& device_id) {
    auto at = device_id.find("MDL:");
    if (at == std::string::npos) return {};
    auto end = device_id.find(';', at + 4);
    return end == std::string::npos ? std::string() : device_id.substr(at + 4, end - at - 4);
}

int CheckModelID(const char* printer) {
    TraceScope scope("PrGetPrinterStatus::CheckModelID");
    std::string model;
    if (int rc = GetVntDrvRegData(printer, "ModelID", model); rc < 0) return rc;
    scope.line("Target ModelID : %s\n", model.c_str());
    int size = 0;
    int rc = g_api.TWGetDeviceID(kByPrinterName, printer, nullptr, &size);
    if (rc != kBufferTooSmall) return rc;
    if (size < 1) return kBufferTooSmall;
    std::vector<char> id;
    try {
        id.assign(static_cast<std::size_t>(size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    int got = size;
    rc = g_api.TWGetDeviceID(kByPrinterName, printer, id.data(), &got);
    if (rc < 0) return rc;
    // The whole reply is searched, not only up to a first zero: a device ID
    // may come with its two length bytes in front, the first of them 0.
    const std::string device_id(id.data(), static_cast<std::size_t>(std::clamp(got, 0, size)));
    scope.line("DeviceID : %s\n", device_id.c_str());
    return device_model(device_id) == model ? 1 : kWrongModel;
}

int SelectChannel(const char* printer) {
    TraceScope scope("PrGetPrinterStatus::SelectChannel");
    int size = 0;
    int rc = g_api.TWGetAvailableChannel(kByPrinterName, printer, nullptr, &size);
    if (rc != kBufferTooSmall) return rc == 0 ? kNoStatusChannel : rc;
    if (size < 0) return kNoStatusChannel;
    std::vector<std::uint8_t> entries;
    try {
        entries.assign(static_cast<std::size_t>(size) + 1, 0);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    int got_size = size;
    const int count = g_api.TWGetAvailableChannel(kByPrinterName, printer, entries.data(), &got_size);
    if (count <= 0) return count;
    // Never more entries than the buffer holds, whatever the count says.
    const std::size_t usable = std::min<std::size_t>(static_cast<std::size_t>(count), static_cast<std::size_t>(size) / 8);
    for (std::uint32_t candidate : kStatusCandidates) {
        scope.line("Target Channel : 0x%08x\n", candidate);
        for (std::size_t i = 0; i < usable; ++i) {
            std::uint32_t channel = 0, mode = 0;
            std::memcpy(&channel, entries.data() + 8 * i, 4);
            std::memcpy(&mode, entries.data() + 8 * i + 4, 4);
            scope.line("ChanBuff.Channel : 0x%08x, ChanBuff.Mode : 0x%04x\n", channel, mode & 0xFFFFu);
            if (channel == candidate && (mode & kModeBit1) != 0) {
                scope.line("Open Channel : 0x%08x\n", candidate);
                return g_api.TWOpenChannel(kByPrinterName, printer, static_cast<int>(candidate));
            }
        }
    }
    return kNoStatusChannel;
}

int GetPrnStatus(int handle, char** out) {
    TraceScope scope("PrGetPrinterStatus::GetPrnStatus");
    int size = 0;
    int rc = g_api.TWGetStatus(handle, nullptr, &size);
    if (rc != kBufferTooSmall) return rc;
    if (size < 0) return kBufferTooSmall;
    void* buffer = platform::global_alloc(platform::GMEM_ZEROINIT, static_cast<std::size_t>(size) + 1);
    if (!buffer) return kOutOfMemory;
    *out = static_cast<char*>(buffer);
    return g_api.TWGetStatus(handle, buffer, &size);
}

void EndProc(platform::Handle module, int handle) {
    TraceScope scope("PrGetPrinterStatus::EndProc");
    if (handle > 0) (void)g_api.TWCloseChannel(handle);
    (void)g_api.TWRelease();
    (void)platform::free_library(module);
    g_api = {};
}

}  // namespace
}  // namespace monitor

extern "C" __attribute__((visibility("default"))) std::int32_t PrGetPrinterStatus(const char* printer,
                                                                                char** status) {
    using namespace monitor;
    TraceScope scope("PrGetPrinterStatus()");
    if (printer == nullptr || *printer == '\0') return kNoPrinterName;
    if (status == nullptr) return kNoOutPointer;
    std::lock_guard guard(g_call_lock);
    scope.line("PrGetPrinterStatus : Start");
    *status = nullptr;
    platform::Handle module = platform::kNullHandle;
    if (int rc = StartProc(printer, module); rc < 0) return rc;
    if (int rc = CheckModelID(printer); rc < 0) {
        scope.line("Error : CheckModelID() : %d\n", rc);
        EndProc(module, 0);
        return rc;
    }
    const int handle = SelectChannel(printer);
    if (handle <= 0) {
        scope.line("Error : SelectChannel() : %d\n", handle);
        EndProc(module, 0);
        return handle;
    }
    char* buffer = nullptr;
    const int rc = GetPrnStatus(handle, &buffer);
    EndProc(module, handle);
    if (rc <= 0) {
        scope.line("Error : GetPrnStatus() : %d\n", rc);
        (void)platform::global_free(buffer);
        return rc;
    }
    *status = buffer;
    scope.line("Status : %s\n", buffer);
    scope.line("StatusSize : %d\n", rc);
    scope.line("PrGetPrinterStatus : end\n");
    return rc;
}
