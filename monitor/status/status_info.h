// CStatusInfo: turns a printer's status reply into a status object.
//
// CreateStatusObject decodes the reply by its channel's kind
// (status_record.h), maps a record to a status number (status code table),
// looks the number up in the status-information table, replaces the buttons
// of a printer reached over the network, adds the layout row and, with a
// data file set, how to troubleshoot the state (SetTroubleDialogInfo).
//
// What the monitor knows about its printer comes in a StatusModelConfig:
// the model's profile file is set with SetDataFile, the rest (language
// section, model section, ink colour count, resource library, driver, printer
// and port names, the setup-utility switch) is given at construction.
//
// Troubleshooting types, in the order they are tried:
//   0 none        "TSS<nnn>" of the language section is 0 or missing
//   1 HTML page   HTML can be shown and "TSF<nnn>" names an existing file
//   3, 4, 5       the state names an ink slot and the model's utility
//                 library ("UTILITY", in the install folder) loads: setup
//                 utility (status 19, switch on, local), ink replacement
//                 utility (local, supported), ink replacement window
//   2 built-in    the resource library holds RCDATA 11010 + trouble no
// HTML can be shown when the class ".HTM" is registered when the data file
// is set: HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE "Software\Classes" here,
// as on Windows for machine-wide classes.
//
// One CStatusInfo per status window, used from its thread; the objects it
// makes are independent of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "monitor/status/status_object.h"

namespace monitor {

inline constexpr int kRcdataGuideBase = 11010;
inline constexpr std::uint32_t kRemoteModeBit = 0x8000;
inline constexpr const char* kHtmlClassKey = "Software\\Classes\\.HTM";

struct StatusModelConfig {
    std::string language_section{};  // of the profile file
    std::string model_section{};     // the model ID's section
    int ink_colours = 4;           // black included: 4, 6 or 7
    platform::Handle resources = platform::kNullHandle;  // the model's resource library
    std::string driver_name{};       // names the driver key
    std::string printer_name{};      // for the local-or-remote probe: the printer name,
    std::string port_name{};         // else the port name
    bool setup_utility = false;    // the monitor's setup-utility switch
    // Whether the printer is reached on this computer. Empty: a channel of
    // the printer is asked (channel 0x10000005 offered without the network bit).
    std::function<bool()> is_local{};
};

class CStatusInfo {
public:
    explicit CStatusInfo(StatusModelConfig config);
    virtual ~CStatusInfo() = default;

    // The model's profile file (a Windows path); null clears it.
    void SetDataFile(const char* path);
    const std::string& data_file() const { return data_file_; }
    bool html_available() const { return html_; }

    // Null when the reply cannot be decoded, or no row fits.
    std::unique_ptr<StatusObject> CreateStatusObject(std::uint32_t channel, const std::uint8_t* reply, int length,
                                                     int forced_status, bool remote) const;

    // The row index, or -1.
    static int SearchStatusInfo(int kind, int status);
    static int GetStatusNo(const StatusRecord& record);

    TroubleInfo SetTroubleDialogInfo(const StatusInfoRow& row) const;
    // The path of an existing troubleshooting page for the topic, or empty.
    std::string TroubleshootingFile(int topic) const;

    // Whether the printer is reached on this computer (config's is_local,
    // else: its channel 0x10000005 is offered without the network bit).
    bool PrinterIsLocal() const;

    const StatusModelConfig& config() const { return config_; }

private:
    std::string install_path() const;

    StatusModelConfig config_;
    std::string data_file_;
    bool html_ = false;
};

}  // namespace monitor
