// Installing the sample printer model into a machine root, as a driver's
// installer would: the model's install folder (C:\KAVRO\<model ID>) with its
// printer profile, resource library and monitor library, the libraries the
// system loads by name in the computer's system folder, and the registry
// values the monitor reads (the profile path under the Profile key of
// "software\KAVRO\VNT3", the driver key's values, the two-way key, the
// ink-order keys).
//
// Libraries are linked, not copied, from the build tree: the monitor library
// the companion program loads from the system folder and the one the profile
// names ("PrnDll") are then one file, so a process loads it once.
#pragma once

#include <filesystem>
#include <string>

#include "platform/base/win_error.h"

namespace modelinstall {

struct InstallPlan {
    std::string model_id = "K800";              // profile section and Profile value name
    std::string device_model = "Kestrel 800";   // "MDL:" of the printer's device ID ("ModelID")
    std::string driver_name = "Kestrel Driver";
    std::string ink_order = "KVINKORD.EXE";     // "DepExe": the driver's ink-order program
    // Host files and folders of the build.
    std::filesystem::path vigilo;          // Vigilo.so
    std::filesystem::path twapi2;          // TWAPI2.so
    std::filesystem::path resource_folder; // the folder holding KVRES.rc and its pictures and sounds
    // Optional (empty: not installed): the ink-order program and the driver's
    // settings library, linked into the system folder.
    std::filesystem::path ink_order_program;
    std::filesystem::path kvset32;
};

// The sample profile's text for the plan.
std::string sample_profile(const InstallPlan& plan);

// The install folder, as a Windows path ("C:\KAVRO\K800").
std::string install_folder(const InstallPlan& plan);

// Installs into the current machine root (TWPRINTER_ROOT); may run again over
// an earlier install.
[[nodiscard]] platform::Status install_sample_model(const InstallPlan& plan);

}  // namespace modelinstall
