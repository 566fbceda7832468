// Setting the target printer and what it is found from: the model's profile
// file (named under HKEY_LOCAL_MACHINE "software\KAVRO\VNT3\Profile" by model
// ID), its language sections and their resource libraries, the model's
// install folder and monitor library, and the check that the driver was
// installed with its two-way parts.
//
// The profile file is a Windows path; its "Language" section lists language
// sections as "<section>=<primary>,<sub>", both hexadecimal. Not locked: the
// exports call these while holding CMonitorApp's lock.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "monitor/api/monitor_app.h"
#include "platform/base/handle_table.h"

namespace monitor {

inline constexpr const char* kProfileKey = "software\\KAVRO\\VNT3\\Profile";
inline constexpr const char* kTwPrinterKey = "software\\KAVRO\\TWPrinter";
inline constexpr const char* kTwProviderKey = "Software\\KAVRO\\TWProvider3";
inline constexpr int kMaxValueBytes = 260;

// Fills `target` from the names; see SetTarget's steps in target_printer.cpp.
// Returns the state: -1 (a name empty), 0 or 1.
int SetTarget(CTargetPrinter& target, const char* printer, const char* driver, const char* port, const char* model,
              const char* profile, const char* resource_library);

// The profile path registered for the model ("" when none); nullopt when the
// profile key cannot be opened.
std::optional<std::string> RegisteredProfile(const std::string& model_id);

// The language section whose resource library exists beside the profile file,
// for the user's language `lang_id` (see the .cpp); nullopt when none does.
std::optional<std::string> SelectLanguageSection(const std::string& profile_file, unsigned lang_id);

// The model's install folder with a trailing backslash, or nullopt.
std::optional<std::string> GetInstallPath(const std::string& driver_display_name, const std::string& profile_file);
// "DRVNAME" of the profile's "Install" section, else "KAVRO <model ID>".
std::string GetDriverDisplayName(const std::string& profile_file, const std::string& model_id);
// The install folder (".\" when none) followed by the model's "PrnDll".
std::string GetPrnDllPath(const std::string& driver_display_name, const std::string& profile_file,
                          const std::string& model_id);

// Shows the failure box of CheckDriverInstall: text, caption.
using FailureBox = std::function<void(const std::string& text, const std::string& caption)>;
// The box shown from now on (tests record it); empty restores the message box.
void SetFailureBoxForTesting(FailureBox box);

inline constexpr const char* kInstallFailureText =
    "Unable to establish bi directional communication.\nPlease re install your printer driver.";
inline constexpr const char* kInstallFailureCaption = "KAVRO Vantor3";
inline constexpr unsigned kInstallFailureTextId = 1235;
inline constexpr unsigned kInstallFailureCaptionId = 1100;

// 1 when the target's model has a profile, its two-way key exists and the
// driver key opens; else shows the failure box (texts from `resources`, else
// from the library at `resource_path`, else the fallbacks) and returns 0.
int CheckDriverInstall(const CTargetPrinter& target, const std::string& driver, platform::Handle resources,
                       const char* resource_path);

}  // namespace monitor
