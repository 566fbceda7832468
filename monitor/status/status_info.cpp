/*
 * Maps a printer's status reply to a status object. CreateStatusObject decodes the reply by the
 * kind its channel gives and finds the status number. It then looks up the table row, falling back
 * to the default status, and cuts the buttons down for remote printers. When a data file is set,
 * it asks SetTroubleDialogInfo for the help to offer. That help is tried in order: an HTML page,
 * then an ink utility from the model's utility library, then a built-in guide resource.
 * SetDataFile must come first for any help to be found.
 */
#include "monitor/status/status_info.h"

#include <cstring>
#include <string_view>

#include "monitor/link/tw_api_base.h"
#include "monitor/link/tw_api_channel.h"
#include "monitor/status/ink_condition.h"
#include "monitor/trace/monitor_trace.h"
#include "platform/machine/profile.h"
#include "platform/modules/library.h"
#include "platform/system/files.h"
#include "platform/system/registry.h"

namespace monitor {
namespace {

// Strings the profile and the registry hand over are read into 260 bytes.
constexpr std::size_t kPathChars = 259;

// The probe's channel, and the mode it asks for (none: only offered or not).
constexpr std::uint32_t kProbeChannel = 0x10000005;

std::string cut(std::string s) {
    // Keeps at most 259 characters, the most a 260-byte buffer holds with its terminating zero.
    if (s.size() > kPathChars) s.resize(kPathChars);
    return s;
}

std::string read_profile(const std::string& file, const std::string& section, const std::string& key) {
    return cut(platform::profile::read_string(platform::profile::profile_path(file), section, key));
}

int read_profile_int(const std::string& file, const std::string& section, const std::string& key) {
    return platform::profile::read_int(platform::profile::profile_path(file), section, key, 0);
}

bool file_exists(const std::string& path) {
    std::uint32_t a = platform::get_file_attributes(path);
    // Only an existing file counts, not a directory of that name.
    return a != platform::INVALID_FILE_ATTRIBUTES && (a & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The utility library's entry points.
using UtIsSupportTypeFn = std::uint32_t(std::uint32_t window, const char* driver, std::uint32_t reserved);

}  // namespace

CStatusInfo::CStatusInfo(StatusModelConfig config) : config_(std::move(config)) {}

void CStatusInfo::SetDataFile(const char* path) {
    if (!path) {
        data_file_.clear();
        return;
    }
    data_file_ = path;
    // Whether the HTML class key exists is read once here; clearing the path leaves html_ as it
    // was.
    html_ = platform::RegKey::open(platform::RootKey::LocalMachine, kHtmlClassKey).ok();
}

int CStatusInfo::GetStatusNo(const StatusRecord& record) {
    TraceScope scope("CStatusInfo::GetStatusNo");
    StatusCodeMatch m = match_status_code(record);
    scope.line("StatusCode Table index : %d\n", m.row);
    return m.status;
}

int CStatusInfo::SearchStatusInfo(int kind, int status) {
    int found = -1;
    // The scan stops at the end row (kind 0, default status), so no row after it is ever searched;
    // the result is -1 when nothing matched.
    for (std::size_t i = 0; i < kStatusInfoTable.size(); ++i) {
        const StatusInfoRow& row = kStatusInfoTable[i];
        if (row.kind == kind && row.status == status) {
            found = static_cast<int>(i);
            break;
        }
        if (row.kind == 0 && row.status == kStatusDefault) break;  // the end row
    }
    trace("StatusInfo Table index : %d\n", found);
    return found;
}

std::unique_ptr<StatusObject> CStatusInfo::CreateStatusObject(std::uint32_t channel, const std::uint8_t* reply,
                                                              int length, int forced_status, bool remote) const {
    TraceScope scope("CStatusInfo::CreateStatusObject");
    scope.line("Channel : %08x\n", channel);
    std::span<const std::uint8_t> bytes;
    if (reply && length > 0) {
        bytes = std::span<const std::uint8_t>(reply, static_cast<std::size_t>(length));
        // As the zero-terminated copy shows it: up to its first zero.
        std::string_view shown(reinterpret_cast<const char*>(reply),
                               strnlen(reinterpret_cast<const char*>(reply), bytes.size()));
        scope.line("Received status : %s\n", shown);
        scope.line("Size : %d\n", length);
    }

    const ReplyKind kind = reply_kind_of_channel(channel);
    std::optional<StatusRecord> record;
    std::uint16_t levels_over_full = 0;
    int status = kStatusDefault;
    // Text replies yield a full record and an ink warning word, and record replies yield only a
    // status number. An empty reply or any other kind keeps the default status. A reply that fails
    // to decode gives no object at all.
    if (!bytes.empty() && kind == ReplyKind::Text) {
        record = decode_text_status(bytes, &levels_over_full);
        if (!record) return nullptr;
        status = GetStatusNo(*record);
        record->ink_warning = ink_warning_word(*record, status, config_.ink_colours);
    } else if (!bytes.empty() && kind == ReplyKind::Records) {
        auto number = decode_record_status(bytes);
        if (!number) return nullptr;
        status = *number;
    }
    // Example: status 12 with warning 0x300 becomes 20, but a forced status of 7 then gives 7.
    if (record && status == 12 && record->ink_warning == kInkWarningBothLow) status = 20;
    if (forced_status != 0) status = forced_status;
    scope.line("StatusNo : %d\n", status);

    int index = SearchStatusInfo(static_cast<int>(kind), status);
    // An unknown status falls back to the default row; without even that row for this kind, no
    // object is made.
    if (index < 0) {
        status = kStatusDefault;
        index = SearchStatusInfo(static_cast<int>(kind), status);
        if (index < 0) return nullptr;
    }
    StatusInfoRow row = kStatusInfoTable[static_cast<std::size_t>(index)];
    // A printer reached over the network gets only the close or cancel-job button.
    if (remote && !(row.main_button == kButtonClose && row.sub_button == 0)) {
        row.main_button = kButtonStop;
        row.sub_button = 0;
    }
    auto layout = find_layout(row.layout);
    if (!layout) return nullptr;
    TroubleInfo trouble;
    // Without a data file no help is looked up, and trouble stays empty.
    if (!data_file_.empty()) trouble = SetTroubleDialogInfo(row);
    try {
        // The record goes by pointer, null for record replies, which carry only a status number.
        return std::make_unique<StatusObject>(record ? &*record : nullptr, row, *layout, std::move(trouble),
                                              config_.resources, levels_over_full);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::string CStatusInfo::install_path() const {
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, std::string(kDriverKeyPrefix) + config_.driver_name);
    if (!key) return {};
    auto value = key->query_string("InstallPath");
    return value ? cut(*value) : std::string();
}

bool CStatusInfo::PrinterIsLocal() const {
    if (config_.is_local) return config_.is_local();
    const bool by_printer = !config_.printer_name.empty();
    CTwApiChannel probe(by_printer ? 1 : 0, by_printer ? config_.printer_name.c_str() : config_.port_name.c_str());
    // The probe is never opened; it only reads the channel list. Asking for no mode bits, it
    // selects the channel whenever that channel is listed, and the printer is local only if the
    // listed mode lacks the remote bit.
    return probe.SelectChannel(kProbeChannel, 0) == 1 && (probe.Mode() & kRemoteModeBit) == 0;
}

std::string CStatusInfo::TroubleshootingFile(int topic) const {
    // Example: topic 7 reads the key TSF007 from the language section.
    std::string name = read_profile(data_file_, config_.language_section, format_checked("TSF%03d", topic));
    if (name.empty()) return {};
    std::string folder = install_path();
    if (folder.empty()) folder = ".\\";
    std::string path = folder + "\\" + name;
    return file_exists(path) ? path : std::string();
}

TroubleInfo CStatusInfo::SetTroubleDialogInfo(const StatusInfoRow& row) const {
    TraceScope scope("CStatusInfo::SetTroubleDialogInfo");
    TroubleInfo info;
    // A TSS value of 0, which is also what a missing key reads as, means no help for this trouble
    // number.
    if (read_profile_int(data_file_, config_.language_section, format_checked("TSS%03d", row.trouble_no)) == 0)
        return info;

    if (html_) {
        std::string page = TroubleshootingFile(row.trouble_no);
        if (!page.empty()) {
            info.type = TroubleType::HtmlPage;
            info.path = page;
            return info;
        }
    }

    // Only rows with an ink slot try the utility library, which is loaded from the install folder
    // and freed again before leaving.
    if (row.ink_slot >= 0) {
        std::string folder = install_path();
        if (!folder.empty()) folder += "\\";
        const bool local = PrinterIsLocal();
        std::string utility = read_profile(data_file_, config_.language_section, "UTILITY");
        std::optional<platform::Handle> module;
        if (!utility.empty()) {
            if (auto loaded = platform::load_library(folder + utility)) module = *loaded;
        }
        if (module) {
            auto has = [&](const char* name) { return platform::get_proc_address(*module, name).ok(); };
            if (local) {
                std::string driver = read_profile(data_file_, config_.model_section, "DRVNAME");
                // Status 19 with the setup utility configured picks the setup utility. Otherwise
                // UtIsSupportType, taken as supported when it is absent, picks between the
                // replacement utility and the replacement window. Only the window takes the row's
                // ink slot.
                if (row.status == 19 && config_.setup_utility) {
                    scope.line("Setup Utility\n");
                    if (has("UtSetupfromVnt")) {
                        info.type = TroubleType::SetupUtility;
                        info.ink_slot = 0;
                    }
                } else {
                    std::uint16_t supported = 1;
                    if (auto f = platform::get_proc_as<UtIsSupportTypeFn>(*module, "UtIsSupportType"))
                        supported = static_cast<std::uint16_t>((*f)(0, driver.c_str(), 0));
                    if (supported != 0) {
                        scope.line("Ink Replacement Utility\n");
                        if (has("UtInkReplacement")) {
                            info.type = TroubleType::InkReplacementUtility;
                            info.ink_slot = 0;
                        }
                    } else {
                        scope.line("Ink Replacement Window\n");
                        if (has("WndInkReplacement")) {
                            info.type = TroubleType::InkReplacementWindow;
                            info.ink_slot = static_cast<std::int16_t>(row.ink_slot);
                        }
                    }
                }
            } else if (has("WndInkReplacement")) {
                info.type = TroubleType::InkReplacementWindow;
                info.ink_slot = static_cast<std::int16_t>(row.ink_slot);
            }
            (void)platform::free_library(*module);
            // When the needed entry point was missing, the search goes on to the built-in guide.
            if (info.type != TroubleType::None) return info;
        }
    }

    // No resource library is no guide (module 0 would be the program's own resources).
    if (config_.resources == platform::kNullHandle) return info;
    // The guide is an RCDATA resource numbered kRcdataGuideBase plus the trouble number.
    platform::HRSRC guide = platform::find_resource(config_.resources, platform::ResourceName(kRcdataGuideBase + row.trouble_no),
                                                    platform::ResourceName(platform::RT_RCDATA));
    if (guide) {
        info.type = TroubleType::BuiltInDialog;
        info.resource = guide;
    }
    return info;
}

}  // namespace monitor
