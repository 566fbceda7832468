// The monitoring exports. Each takes the process's monitor lock for its
// whole run (monitor_app.h), writes its name as a trace scope, and speaks
// only result codes: nothing here throws past the export.
#include "monitor/api/pr_exports.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "contract/channel_info.h"
#include "monitor/api/job_info.h"
#include "monitor/api/monitor_app.h"
#include "monitor/api/settings_key.h"
#include "monitor/api/target_printer.h"
#include "monitor/link/tw_api_base.h"
#include "monitor/link/tw_api_binding.h"
#include "monitor/link/tw_api_channel.h"
#include "monitor/status/status_info.h"
#include "monitor/trace/monitor_trace.h"
#include "platform/machine/profile.h"
#include "platform/modules/library.h"
#include "platform/modules/resources.h"
#include "platform/system/registry.h"

// Gives each export C linkage and default visibility, so a program that loads the library at run
// time can look it up by its plain name.
#define VIGILO_EXPORT extern "C" __attribute__((visibility("default")))

namespace monitor {
namespace {

using platform::RegKey;
using platform::RootKey;

// Status channels in order of preference: PrGetChannel takes the first one that SelectChannel
// accepts with a result of 1 in status mode. Every entry is non-zero, so 0 can mean that none was
// found.
constexpr std::uint32_t kStatusCandidates[] = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001};
// Command channels in order of preference, tried the same way but with mode 0.
constexpr std::uint32_t kCommandCandidates[] = {0x10010003, 4, 0x10000003};
// The option under which PrGetChannel hands the context's notify window to each channel it opens.
constexpr int kNotifyWindowOption = 4;
// PrGetStatus maps this API result to code -2, which the export reports as -1.
constexpr int kApiOutOfMemory = -17;
// On a size query, this result means the size was reported and a second call with a buffer should
// follow.
constexpr int kApiBufferTooSmall = -4;
// The string resource that PrGetTimerValue reads when the driver key has no timer value.
constexpr std::uint32_t kTimerStringId = 1340;

// ComStatus values.
constexpr std::uint32_t kComFailed = 0;
// Written by PrGetStatus after a reply decodes without a communication error.
constexpr std::uint32_t kComFresh = 1;
// The value PrGetStatus assumes when no ComStatus can be read.
constexpr std::uint32_t kComUnknown = 2;
// When PrGetStatus reads this value back without a channel, it forces status 16 instead of 21 or
// 22.
constexpr std::uint32_t kComNoChannel = 3;
// Written when the status channel is open but the read failed while `printing` is positive;
// kComFailed otherwise.
constexpr std::uint32_t kComFailedPrinting = 4;

// The status numbers PrGetStatus forces when no usable reply exists. A reply that decodes to 21 or
// 22 is also treated as failed.
constexpr int kStatusNoChannel = 16;
constexpr int kStatusCommError = 21;
constexpr int kStatusCommErrorPrinting = 22;

// Non-empty means not null and not "".
bool given(const char* s) { return s != nullptr && *s != '\0'; }
// Lets a null argument be passed safely to a %s trace line.
const char* text(const char* s) { return s ? s : "(null)"; }

CMonitorApp& app() { return CMonitorApp::instance(); }

// Port-named targets are addressed by port, all others by printer name.
NameKind target_kind(const CTargetPrinter& target) {
    return target.by_port() ? NameKind::Port : NameKind::Printer;
}

// The settings key of the target, made when it is missing.
std::optional<RegKey> settings_key(CTargetPrinter& target) {
    // The same listing choice as target_kind, in the form the key lookup expects.
    const ListBy by = target.by_port() ? ListBy::Port : ListBy::Printer;
    std::string path;
    // The existing key is looked up first and created only when the lookup fails. Both failing
    // yields nullopt. The path is then remembered on the target.
    if (GetTargetPrnKey(target.key_name(), by, &path) != 0 && CreateTargetPrnKey(target.key_name(), by, &path) != 0)
        return std::nullopt;
    target.settings_key = path;
    // Opened, or created if absent, under the current user. The caller owns the returned key.
    auto created = RegKey::create(RootKey::CurrentUser, path);
    if (!created) return std::nullopt;
    return std::move(created->key);
}

// The model's resource library: as named, else beside the profile file.
platform::Handle load_model_resources(const CTargetPrinter& target) {
    // An empty name gives a null handle without trying to load anything.
    if (target.resource_library.empty()) return platform::kNullHandle;
    if (auto module = platform::load_library(target.resource_library)) return *module;
    // A name that already has a directory, drive or separator is not retried. Nor is any name when
    // no profile file is known.
    if (target.resource_library.find_first_of("\\/:") != std::string::npos || target.profile_file.empty())
        return platform::kNullHandle;
    // Keeps the profile's directory, separator included. For "C:\drv\m.dat" and "res.dll" this
    // tries "C:\drv\res.dll". With no separator, npos+1 wraps to 0, so the same bare name is tried
    // again. The caller frees any handle returned.
    std::string beside = target.profile_file.substr(0, target.profile_file.find_last_of("\\/") + 1);
    if (auto module = platform::load_library(beside + target.resource_library)) return *module;
    return platform::kNullHandle;
}

// Every output pointer of these exports is optional. A null one is skipped.
void set_if(std::int32_t* out, std::int32_t value) {
    if (out) *out = value;
}

// Notify and sound flags of a status object's notification.
void notify_flags(const CTargetPrinter& target, const StatusObject& object, std::int32_t* notify,
                  std::int32_t* sound) {
    // Both flags start at 0 and the lookup's result is ignored. `notify` receives n and `sound`
    // receives s.
    int s = 0, n = 0;
    (void)GetNotifyFlags(target.printer_name, target.port_name, object.row().notify_id, &s, &n);
    set_if(notify, n);
    set_if(sound, s);
}

}  // namespace
}  // namespace monitor

using namespace monitor;

// Resolves the profile, sets the target, finds its existing settings key, and passes
// SetRegDefaultValue's result back unchanged.
VIGILO_EXPORT std::int32_t PrSetRegDefaultValue(const char* printer, const char* driver, const char* port,
                                                const char* model, const char* profile) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrSetRegDefaultValue()");
    std::string profile_file = given(profile) ? profile : "";
    // Without a profile argument, the model's registered profile is used, else an empty name.
    if (profile_file.empty() && given(model)) profile_file = RegisteredProfile(model).value_or(std::string());
    const int rc = SetTarget(app().target, printer, driver, port, model, profile_file.c_str(), nullptr);
    scope.line("nRC : %d\n", rc);
    // Any negative SetTarget state is reported as the generic failure 1.
    if (rc < 0) return 1;
    const CTargetPrinter& target = app().target;
    std::string path;
    // The key is only looked up, never created here (unlike settings_key), so a target without a
    // key fails with 1.
    if (GetTargetPrnKey(target.key_name(), target.by_port() ? ListBy::Port : ListBy::Printer, &path) != 0) {
        scope.line("ERROR : GetTargetPrnKey Not Found!!\n");
        return 1;
    }
    scope.line("Call : SetRegDefaultValue()\n");
    return SetRegDefaultValue(target.profile_file, target.model_id, path);
}

// Takes no lock and changes no state. It only checks that all four names are given.
VIGILO_EXPORT std::int32_t PrReleaseRegistry(const char* printer, const char* driver, const char* port,
                                             const char* model) {
    TraceScope scope("PrReleaseRegistry()");
    return given(printer) && given(driver) && given(port) && given(model) ? 0 : 1;
}

VIGILO_EXPORT std::int32_t PrMonitoringStart(std::int32_t notify_window, const char* printer, const char* driver,
                                             const char* port, const char* model, const char* profile,
                                             const char* resource_library, const void* job_info) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrMonitoringStart()");
    scope.line("PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s, DatFileName : %s\n", text(printer),
               text(driver), text(port), text(model), text(profile));
    // The block's length is taken from its own header, so the span covers exactly the job
    // information.
    if (job_info) {
        const std::uint32_t total = JobInfoTotalSize(job_info);
        std::uint32_t job_id = 0;
        if (IsPrintingPortFile({static_cast<const std::uint8_t*>(job_info), total}, &job_id)) {
            // A print-to-file job is left to finish before anyone monitors;
            // following it to its end is the job follower's.
            scope.line("JobID : %08x\n", job_id);
            // Returns before SetTarget, so the target stays unchanged and no binding reference is
            // taken.
            return 1;
        }
    }
    // The state is checked only after the reference below has been taken.
    const int state = SetTarget(app().target, printer, driver, port, model, profile, resource_library);
    TwApiBinding binding;
    // An unbound API returns 1 without taking a reference.
    if (!binding.enabled()) return 1;
    // Held until PrMonitoringEnd, so the API stays loaded between calls; kept
    // on the failures below too, which callers end with PrMonitoringEnd.
    binding.base().AddRef();
    if (state < 0) return 1;
    // An existing context is kept, so a later call's notify_window is ignored until
    // PrMonitoringEnd resets it.
    if (!app().context) app().context = std::make_unique<CMonitorContext>(notify_window);
    return 0;
}

VIGILO_EXPORT std::int32_t PrGetChannel(std::uint32_t* status_channel, std::uint32_t* command_channel) {
    // Outputs are cleared before anything can fail, so every failure leaves them 0.
    if (status_channel) *status_channel = 0;
    if (command_channel) *command_channel = 0;
    std::lock_guard guard(app().lock());
    TraceScope scope("PrGetChannel()");
    CMonitorContext* context = app().context.get();
    const CTargetPrinter& target = app().target;
    // Needs the context made by PrMonitoringStart and a target that SetTarget accepted.
    if (!context || target.state < 0) return 1;
    TwApiBinding binding;
    // Channels of an earlier call are closed, not left open beside the new ones.
    context->CloseChannels();
    const int kind = static_cast<int>(target_kind(target));
    const std::string& name = target.key_name();

    auto status = std::make_unique<CTwApiChannel>(kind, name.c_str());
    std::uint32_t chosen_status = 0;
    for (std::uint32_t c : kStatusCandidates)
        if (status->SelectChannel(c, contract::kModeStatus) == 1) {
            chosen_status = c;
            break;
        }
    // No status candidate accepted: returns 1 with the earlier channels already closed.
    if (chosen_status == 0) return 1;
    auto command = std::make_unique<CTwApiChannel>(kind, name.c_str());
    std::uint32_t chosen_command = 0;
    bool found_command = false;
    for (std::uint32_t c : kCommandCandidates)
        if (command->SelectChannel(c, 0) == 1) {
            chosen_command = c;
            found_command = true;
            break;
        }
    // The status object made above is dropped when it goes out of scope. Nothing is stored in the
    // context.
    if (!found_command) return 1;
    // The caller's outputs are written only once both channels are chosen.
    if (status_channel) *status_channel = chosen_status;
    if (command_channel) *command_channel = chosen_command;

    // The window is passed by address. The results of opening the channels and setting the option
    // are ignored.
    const int window = context->notify_window;
    (void)status->OpenChannel();
    (void)status->SetOption(kNotifyWindowOption, &window);
    (void)command->OpenChannel();
    (void)command->SetOption(kNotifyWindowOption, &window);
    // Handles and the mode are read before the objects move into the context. PrGetStatus uses
    // status_mode to decide whether the printer is remote.
    context->status_channel = chosen_status;
    context->status_handle = status->Handle();
    context->status_mode = static_cast<std::uint16_t>(status->Mode());
    context->command_channel = chosen_command;
    context->command_handle = command->Handle();
    context->status = std::move(status);
    context->command = std::move(command);
    return 0;
}

VIGILO_EXPORT std::int32_t PrGetDeviceID(char* buffer, std::int32_t* size) {
    // Cleared first, so every failure leaves an empty string when a buffer was given.
    if (buffer) *buffer = '\0';
    std::lock_guard guard(app().lock());
    TraceScope scope("PrGetDeviceID()");
    const CTargetPrinter& target = app().target;
    if (!app().context || target.state < 0) return 1;
    // A fresh channel object for this call, not the context's open channels.
    CTwApiChannel channel(static_cast<int>(target_kind(target)), target.key_name().c_str());
    int needed = 0;
    // The first call only asks for the needed size.
    const int first = channel.GetDeviceID(nullptr, &needed);
    // The reply is copied only when both pointers are given and the buffer is big enough. For
    // *size 64 and needed 40, *size becomes 40 and the copy follows. For *size 30, the path below
    // sets it to 40 and returns 1.
    if (buffer && size && *size >= needed) {
        *size = needed;
        if (first == kApiBufferTooSmall && needed > 0) {
            int got = needed;
            return channel.GetDeviceID(buffer, &got) >= 0 ? 0 : 1;
        }
        // The size query did not report a size, or reported 0: 1, with *size already set to
        // needed.
        return 1;
    }
    if (size) *size = needed;
    return 1;
}

// Reads and decodes one status reply. Returns 1 with a decoded or forced status, 0 when the API
// reports no status, and -1 on out of memory or when no status object can be made.
VIGILO_EXPORT std::int32_t PrGetStatus(std::int32_t printing, std::int32_t* notify, std::int32_t* sound,
                                       std::int32_t* reply_state, std::int32_t* status_number,
                                       std::int32_t* sound_group) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrGetStatus()");
    CMonitorContext* context = app().context.get();
    CTargetPrinter& target = app().target;
    if (!context || target.state < 0) return 1;
    TwApiBinding binding;
    if (!binding.enabled()) return 1;
    // sound_group is not cleared. It is written only when a status object is made.
    set_if(notify, 0);
    set_if(sound, 0);
    set_if(reply_state, 0);
    set_if(status_number, 0);

    CStatusInfo info(app().status_model_config());
    info.SetDataFile(target.profile_file.c_str());
    // The network bit recorded by PrGetChannel marks the printer as remote for decoding.
    const bool remote = (context->status_mode & contract::kModeNetwork) != 0;

    // The codes are -1 error, 0 no status, -2 out of memory, and 1 reply ready to decode.
    int code = -1;
    std::vector<std::uint8_t> reply;
    // Without a chosen channel, handle and channel object, code stays -1 and control goes to the
    // forced-status path.
    if (context->status_channel != 0 && context->status_handle != 0 && context->status) {
        int size = 0;
        int rc = context->status->GetStatus(nullptr, &size);
        scope.line("PrGetStatus : TWGetStatus(1st) : %d\n", rc);
        // The first call is a size query. Any result other than 0, -17 or another negative
        // (positive, or -4) with a non-negative size leads to the buffer being sized.
        if (rc == 0) code = 0;
        else if (rc == kApiOutOfMemory) code = -2;
        else if (rc < 0 && rc != kApiBufferTooSmall) code = -1;
        else if (size < 0) code = -1;
        else {
            code = 1;
            try {
                reply.resize(static_cast<std::size_t>(size));
            } catch (const std::bad_alloc&) {
                code = -2;
            }
        }
        if (code == 1) {
            int length = size;
            rc = context->status->GetStatus(reply.data(), &length);
            // A positive result below the size trims the reply. For size 100 and rc 60, 60 bytes
            // remain. Otherwise all 100 bytes are kept.
            reply.resize(static_cast<std::size_t>(rc > 0 && rc < size ? rc : size));
            scope.line("PrGetStatus : TWGetStatus(2nd) : %d\n", rc);
            scope.line("Status : %s\n", std::string(reply.begin(), reply.end()).c_str());
            if (rc == 0) code = 0;
            else if (rc == kApiOutOfMemory) code = -2;
            else if (rc < 0) code = -1;
        }
        if (code == 1) {
            auto object = info.CreateStatusObject(context->status_channel, reply.data(),
                                                  static_cast<int>(reply.size()), 0, remote);
            if (!object) {
                scope.line("ERROR!! : NULL == pStatus\n");
                code = -1;
            } else if (object->status_number() == kStatusCommError ||
                       object->status_number() == kStatusCommErrorPrinting) {
                scope.line("PrGetStatus : ERROR!! : CStatusInfo::COMMUNICATION_ERROR\n");
                code = -1;
            } else {
                // May create the settings key. The raw reply, channel and fresh ComStatus are
                // stored, and write failures are ignored.
                if (auto key = settings_key(target)) {
                    (void)key->set_value("Status", platform::REG_BINARY, reply);
                    (void)key->set_dword("Channel", context->status_channel);
                    (void)key->set_dword("ComStatus", kComFresh);
                }
                set_if(status_number, object->status_number());
                set_if(sound_group, object->sound_group());
                set_if(reply_state, static_cast<std::int32_t>(object->printing_state()));
                // Only a decoded reply updates last_status. Forced statuses do not.
                app().last_status = object->status_number();
                notify_flags(target, *object, notify, sound);
                return 1;
            }
        }
    }

    scope.line("PrGetStatus : error : %d\n", code);
    // No status means 0. Out of memory is reported as -1, without forcing a status.
    if (code == 0) return 0;
    if (code == -2) return -1;
    int forced;
    // With a channel open, the failure is recorded in ComStatus and the status becomes 22 while
    // printing, else 21.
    if (context->status_channel != 0 && context->status_handle != 0) {
        if (auto key = settings_key(target)) (void)key->set_dword("ComStatus", printing > 0 ? kComFailedPrinting : kComFailed);
        forced = printing > 0 ? kStatusCommErrorPrinting : kStatusCommError;
    } else {
        // Without a channel, ComStatus is only read, never written. For example, printing=1 with
        // ComStatus 2 gives 22, and ComStatus 3 gives 16.
        std::uint32_t com = kComUnknown;
        std::string path;
        if (GetTargetPrnKey(target.key_name(), target.by_port() ? ListBy::Port : ListBy::Printer, &path) == 0)
            if (auto key = RegKey::open(RootKey::CurrentUser, path))
                if (auto value = key->query_dword("ComStatus")) com = *value;
        forced = com == kComNoChannel ? kStatusNoChannel : (printing > 0 ? kStatusCommErrorPrinting : kStatusCommError);
    }
    // The forced object fills only sound_group, notify and sound. status_number and reply_state
    // stay 0.
    auto object = info.CreateStatusObject(context->status_channel, nullptr, 0, forced, remote);
    if (!object) return -1;
    set_if(sound_group, object->sound_group());
    notify_flags(target, *object, notify, sound);
    return 1;
}

// Releases the reference PrMonitoringStart took and drops the context along with its channels.
VIGILO_EXPORT std::int32_t PrMonitoringEnd() {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrMonitoringEnd()");
    TwApiBinding binding;
    // Returns 1 with the context left in place.
    if (!binding.enabled()) return 1;
    binding.base().Release();
    app().context.reset();
    return 0;
}

// Both arguments are ignored. It hands out the context's printer_data pointer exactly as
// PrGetPrinterData does.
VIGILO_EXPORT std::int32_t PrSendPrinterData(const char*, std::int32_t*, void** out) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrSendPrinterData()");
    if (!app().context) return 1;
    if (out) *out = app().context->printer_data;
    return 0;
}

VIGILO_EXPORT std::int32_t PrGetPrinterData(const char*, std::int32_t*, void** out) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrGetPrinterData()");
    if (!app().context) return 1;
    if (out) *out = app().context->printer_data;
    return 0;
}

// Only clears the pointers and frees nothing. Returns 0 even without a context.
VIGILO_EXPORT std::int32_t PrReleasePrinterData(void** data) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrReleasePrinterData()");
    if (app().context) app().context->printer_data = nullptr;
    if (data) *data = nullptr;
    return 0;
}

// Failure here is -1, not 1.
VIGILO_EXPORT std::int32_t PrGetTimerValue(std::uint32_t channel_number, std::int32_t* network) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrGetTimerValue()");
    const CTargetPrinter& target = app().target;
    if (target.state < 0) return -1;
    // Addresses the channel by printer name, even for port-named targets.
    CTwApiChannel channel(static_cast<int>(NameKind::Printer), target.printer_name.c_str());
    if (channel.SelectChannel(channel_number, contract::kModeStatus) != 1) return -1;
    const bool remote = (channel.Mode() & contract::kModeNetwork) != 0;
    if (network) *network = remote ? 1 : 0;
    std::string timer;
    // Reads the network or local timer from the driver's key under the local machine. A value of
    // kMaxValueBytes or more is ignored.
    if (auto key = RegKey::open(RootKey::LocalMachine, std::string(kDriverKeyPrefix) + target.driver_name))
        if (auto value = key->query_string(remote ? "NetworkMonitoringTimer" : "LocalMonitoringTimer");
            value && value->size() < kMaxValueBytes)
            timer = *value;
    scope.line("Get Timer String(for Registry) : %s\n", timer.c_str());
    if (!timer.empty()) {
        // Only the text before the first comma counts: "30,5" gives 30. A 0 or unparsable value
        // returns -1 without trying the resource.
        const int value = static_cast<int>(std::strtol(timer.substr(0, timer.find(',')).c_str(), nullptr, 10));
        if (value == 0) return -1;
        scope.line("Return, Timer Value(for Registry) : %d\n", value);
        return value;
    }
    const platform::Handle module = load_model_resources(target);
    if (module == platform::kNullHandle) return -1;
    int value = 0;
    // A missing string leaves 0, which is returned as is, not as -1.
    if (auto s = platform::load_string(module, kTimerStringId)) value = static_cast<int>(std::strtol(s->c_str(), nullptr, 10));
    // Remote printers poll three times as long: a resource value of "10" gives 30.
    if (remote) value *= 3;
    (void)platform::free_library(module);
    scope.line("Return, Timer Value(for Resource) : %d\n", value);
    return value;
}

// Always returns 1. SetTarget gets no profile or resource library, and the profile argument is
// ignored.
VIGILO_EXPORT std::int32_t PrStartPreference(const char* printer, const char* driver, const char* port,
                                             const char* model, const char*, const char* resource_library) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrStartPreference()");
    if (SetTarget(app().target, printer, driver, port, model, nullptr, nullptr) < 0) return 1;
    if (!CheckDriverInstall(app().target, driver, platform::kNullHandle, resource_library)) return 1;
    // The preferences dialog is not part of this library yet: nothing was chosen.
    scope.line("PrStartPreference : no preferences dialog\n");
    return 1;
}

// Always returns 1. When the resource library loads, profile settings are read into the app, and
// the library is freed on every path after loading.
VIGILO_EXPORT std::int32_t PrStartView(std::int32_t view_type, const char* printer, const char* driver,
                                       const char* port, const char* model, const char* profile,
                                       const char* resource_library, std::intptr_t extra, std::uint32_t extra_size) {
    std::lock_guard guard(app().lock());
    TraceScope scope("PrStartView()");
    scope.line("PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s, DatFileName : %s\n", text(printer),
               text(driver), text(port), text(model), text(profile));
    scope.line("ViewType : %d, Extra : %d, ExtraSize : %u\n", view_type, static_cast<int>(extra), extra_size);
    if (SetTarget(app().target, printer, driver, port, model, nullptr, nullptr) < 0) return 1;
    if (!given(resource_library)) return 1;
    auto module = platform::load_library(resource_library);
    if (!module) return 1;
    app().resources = *module;
    // Frees the module stored in app().resources and clears the handle so nothing keeps a freed
    // handle.
    auto unload = [] {
        (void)platform::free_library(app().resources);
        app().resources = platform::kNullHandle;
    };
    if (!CheckDriverInstall(app().target, driver, *module, nullptr)) {
        unload();
        return 1;
    }
    // A profile argument wins over the target's profile file. Settings are read from the section
    // named by the model ID, with the defaults shown.
    const std::string file = given(profile) ? profile : app().target.profile_file;
    const auto host = platform::profile::profile_path(file);
    const std::string section = app().target.model_id;
    app().ink_colours = platform::profile::read_int(host, section, "INKCOLORNUM", 4);
    app().setup_utility = platform::profile::read_int(host, section, "SetupUtility", 0);
    app().language = platform::profile::read_int(host, section, "Language", 0);
    app().send_reset_command = platform::profile::read_int(host, section, "SendRScommand", 0);
    app().comm_error_disable_time = platform::profile::read_int(host, section, "CommErrDisableTime", 0);
    // The status window is not part of this library yet: nothing ran.
    scope.line("PrStartView : no status window\n");
    unload();
    return 1;
}
