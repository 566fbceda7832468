// The monitoring exports of Vigilo, as a driver's companion program calls
// them: C linkage, ANSI strings (non-empty means not null and not ""), each
// returning a 32-bit result. Programs load Vigilo at run time and look the
// exports up by name; the Pr*Fn types are for that.
//
// Calling order for continuous monitoring: PrMonitoringStart, PrGetChannel,
// then PrGetStatus (and PrGetDeviceID, PrGetTimerValue) as often as wanted,
// then PrMonitoringEnd. PrSetRegDefaultValue, PrReleaseRegistry,
// PrStartPreference and PrStartView stand alone.
//
// Threads: the exports may be called from several threads; each runs under
// the process's monitor lock (monitor_app.h), and PrGetPrinterStatus calls
// are serialised among themselves.
#pragma once

#include <cstdint>

extern "C" {

// Writes the model's defaults into the printer's settings key: 0, 1 failure,
// 4 notification defaults cut short.
std::int32_t PrSetRegDefaultValue(const char* printer, const char* driver, const char* port, const char* model,
                                  const char* profile);
// 0 when the four names are given, else 1; nothing else.
std::int32_t PrReleaseRegistry(const char* printer, const char* driver, const char* port, const char* model);
// 0 with a monitoring context ready, else 1. `job_info` (may be null) is a
// job information block (job_info.h); for a print-to-file job no context is
// made and the result is 1. A failure after the API was bound keeps the
// reference it took: callers pair every PrMonitoringStart with PrMonitoringEnd.
std::int32_t PrMonitoringStart(std::int32_t notify_window, const char* printer, const char* driver, const char* port,
                               const char* model, const char* profile, const char* resource_library,
                               const void* job_info);
// Chooses and opens the status and command channels: 0, else 1. Called
// again, it closes the channels it opened before.
std::int32_t PrGetChannel(std::uint32_t* status_channel, std::uint32_t* command_channel);
// 0 device ID copied; 1 otherwise, `size` then holds the size needed.
std::int32_t PrGetDeviceID(char* buffer, std::int32_t* size);
// 1 normally, 0 no status available, -1 failure.
std::int32_t PrGetStatus(std::int32_t printing, std::int32_t* notify, std::int32_t* sound, std::int32_t* reply_state,
                         std::int32_t* status_number, std::int32_t* sound_group);
// 0 ended; 1 the API could not be bound.
std::int32_t PrMonitoringEnd();
std::int32_t PrSendPrinterData(const char* data, std::int32_t* size, void** out);
std::int32_t PrGetPrinterData(const char* data, std::int32_t* size, void** out);
std::int32_t PrReleasePrinterData(void** data);
// The polling interval in seconds for the channel, or -1.
std::int32_t PrGetTimerValue(std::uint32_t channel, std::int32_t* network);
// 0 OK, 1 Cancel or failure, -1 dialog resources missing, -3 other.
std::int32_t PrStartPreference(const char* printer, const char* driver, const char* port, const char* model,
                               const char* profile, const char* resource_library);
// 0 the status window ran and closed; 1 failure. `extra` may carry a block
// address, so it is pointer-sized.
std::int32_t PrStartView(std::int32_t view_type, const char* printer, const char* driver, const char* port,
                         const char* model, const char* profile, const char* resource_library, std::intptr_t extra,
                         std::uint32_t extra_size);
// The printer's raw status reply in a buffer from GlobalAlloc (free it with
// GlobalFree): its size, or a result of 0 or below.
std::int32_t PrGetPrinterStatus(const char* printer, char** status);

using PrSetRegDefaultValueFn = decltype(PrSetRegDefaultValue);
using PrReleaseRegistryFn = decltype(PrReleaseRegistry);
using PrMonitoringStartFn = decltype(PrMonitoringStart);
using PrGetChannelFn = decltype(PrGetChannel);
using PrGetDeviceIDFn = decltype(PrGetDeviceID);
using PrGetStatusFn = decltype(PrGetStatus);
using PrMonitoringEndFn = decltype(PrMonitoringEnd);
using PrSendPrinterDataFn = decltype(PrSendPrinterData);
using PrGetPrinterDataFn = decltype(PrGetPrinterData);
using PrReleasePrinterDataFn = decltype(PrReleasePrinterData);
using PrGetTimerValueFn = decltype(PrGetTimerValue);
using PrStartPreferenceFn = decltype(PrStartPreference);
using PrStartViewFn = decltype(PrStartView);
using PrGetPrinterStatusFn = decltype(PrGetPrinterStatus);

}  // extern "C"
