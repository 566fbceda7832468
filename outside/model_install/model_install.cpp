/*
 * Puts the sample printer model into the machine root. install_sample_model makes the model's
 * install folder and the system folder at their host paths, writes the profile from
 * sample_profile, and symlinks the resource files and build libraries into them with link_file. It
 * then writes registry keys through set_values and RegKey. Each step returns on its first failure,
 * so a failed run leaves earlier files and keys in place. A rerun replaces links and truncates the
 * profile. Registry values hold Windows paths built from install_folder, while files go to the
 * matching host paths.
 */
#include "outside/model_install/model_install.h"

#include <fstream>
#include <system_error>

#include "platform/machine/paths.h"
#include "platform/system/registry.h"

namespace modelinstall {
namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::RootKey;

// Every file-system failure comes back as ERROR_PATH_NOT_FOUND, and only the message tells them
// apart.
platform::Status fail(const std::string& what) { return platform::Error{platform::ERROR_PATH_NOT_FOUND, what}; }

// `target` appears at `link` (an earlier link or file there is replaced).
bool link_file(const fs::path& target, const fs::path& link) {
    // remove's outcome does not matter, because nothing at `link` is normal on a first install.
    // create_symlink then sets or clears ec, so ec alone decides the result. The target is made
    // absolute so the link does not resolve relative to its own folder.
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(fs::absolute(target), link, ec);
    return !ec;
}

// Creates or opens the key and writes each pair as a string value. It stops at the first write
// that fails, and values written before it stay.
platform::Status set_values(RootKey root, const std::string& path,
                            std::initializer_list<std::pair<const char*, std::string>> strings) {
    auto key = RegKey::create(root, path);
    if (!key) return key.error();
    for (const auto& [name, value] : strings)
        if (auto s = key->key.set_string(name, value); !s) return s;
    return platform::Status{};
}

}  // namespace

// The drive and parent folder are fixed and model_id is used as given: "K800" gives C:\KAVRO\K800.
std::string install_folder(const InstallPlan& plan) { return "C:\\KAVRO\\" + plan.model_id; }

// The profile uses \r\n line endings throughout. Its model section is named by model_id and its
// DRVNAME by driver_name, so both must match the registry values written by install_sample_model.
std::string sample_profile(const InstallPlan& plan) {
    const std::string& m = plan.model_id;
    return "; The sample model's printer profile.\r\n"
           "[Install]\r\n"
           "DRVNAME=" + plan.driver_name + "\r\n"
           "\r\n"
           "; Language sections: name=primary,sub (hexadecimal).\r\n"
           "[Language]\r\n"
           "ENU=9,1\r\n"
           "FRA=C,1\r\n"
           "\r\n"
           "[ENU]\r\n"
           "ResDll=KVRES.DLL\r\n"
           "\r\n"
           "; The sample resource library is English only; French reads the same texts.\r\n"
           "[FRA]\r\n"
           "ResDll=KVRES.DLL\r\n"
           "\r\n"
           "[" + m + "]\r\n"
           "KVWTYPE=PLAIN\r\n"
           "PrnDll=Vigilo.dll\r\n"
           "INKCOLORNUM=4\r\n"
           "SetupUtility=0\r\n"
           "Language=0\r\n"
           "SendRScommand=0\r\n"
           "CommErrDisableTime=0\r\n"
           "SoundNotifyEnable=1\r\n"
           "TrayIconEnable=1\r\n"
           "TrayIconSelected=0\r\n"
           "InkNearEndB=20\r\n"
           "InkNearEndC=20\r\n"
           "ITEMNUM=6\r\n"
           "ITEM001=1\r\n"
           "ITEM006=1\r\n"
           "ITEM011=1\r\n"
           "ITEM012=1\r\n"
           "ITEM014=1\r\n"
           "ITEM018=0\r\n";
}

platform::Status install_sample_model(const InstallPlan& plan) {
    const std::string folder = install_folder(plan);
    auto host_folder = platform::to_host_path(folder);
    auto system = platform::system_directory_host_path();
    // Either path missing means no machine root is set, and nothing is written.
    if (!host_folder || !system) return fail("no machine root");
    std::error_code ec;
    fs::create_directories(*host_folder, ec);
    fs::create_directories(*system, ec);
    if (ec) return fail("cannot make " + host_folder->string());

    // This is the profile's Windows path stored in the registry, e.g. C:\KAVRO\K800\K800.INI. The
    // file itself is written under the host folder with the same name.
    const std::string profile = folder + "\\" + plan.model_id + ".INI";
    {
        // Binary mode keeps the \r\n endings byte for byte, and trunc replaces an earlier
        // install's profile.
        std::ofstream out(*host_folder / (plan.model_id + ".INI"), std::ios::binary | std::ios::trunc);
        out << sample_profile(plan);
        if (!out) return fail("cannot write the profile");
    }
    // The resource library: its script and the files it names.
    for (const auto& entry : fs::directory_iterator(plan.resource_folder, ec))
        if (entry.is_regular_file() && !link_file(entry.path(), *host_folder / entry.path().filename()))
            return fail("cannot link " + entry.path().string());
    // directory_iterator sets ec when the resource folder cannot be opened; the loop then never
    // runs and this reports it. Subfolders are not linked, only regular files.
    if (ec) return fail("no resource library at " + plan.resource_folder.string());
    // Both Vigilo links point at the same build file, one in the install folder and one in the
    // system folder. The registry and profile name the library with a .dll suffix, while the links
    // end in .so.
    if (!link_file(plan.vigilo, *host_folder / "Vigilo.so") || !link_file(plan.vigilo, *system / "Vigilo.so") ||
        !link_file(plan.twapi2, *system / "TWAPI2.so"))
        return fail("cannot link the libraries");
    if (!plan.ink_order_program.empty() && !link_file(plan.ink_order_program, *system / "kvinkord"))
        return fail("cannot link the ink-order program");
    if (!plan.kvset32.empty() && !link_file(plan.kvset32, *system / "kvset32.so"))
        return fail("cannot link the driver settings library");

    // The Profile key's value, named by the model ID, holds the profile's Windows path.
    if (auto s = set_values(RootKey::LocalMachine, "software\\KAVRO\\VNT3\\Profile", {{plan.model_id.c_str(), profile}}); !s)
        return s;
    const std::string driver_key = "Software\\KAVRO\\VNT3\\Driver\\" + plan.driver_name;
    // The driver key is named by driver_name. K_SRCV and K_SENV both name the install folder's
    // Vigilo.dll, and DepExe stores the plan's ink_order name rather than the linked program's
    // path.
    if (auto s = set_values(RootKey::LocalMachine, driver_key,
                            {{"TWAPI32", "TWAPI2.DLL"},
                             {"ModelID", plan.device_model},
                             {"InstallPath", folder},
                             {"DepExe", plan.ink_order},
                             {"K_SRCV", folder + "\\Vigilo.dll"},
                             {"K_SENV", folder + "\\Vigilo.dll"},
                             {"LocalMonitoringTimer", "5,10"},
                             {"NetworkMonitoringTimer", "15,30"}});
        !s)
        return s;
    if (auto s = set_values(RootKey::LocalMachine, driver_key + "\\InkOrder", {{"InkTankType", "4"}}); !s) return s;
    // The key name appends " IO_URL" to the driver name, e.g. "Software\KAVRO\Kestrel Driver
    // IO_URL". Failing to create it or write either value ends the install.
    if (auto key = RegKey::create(RootKey::LocalMachine, "Software\\KAVRO\\" + plan.driver_name + " IO_URL")) {
        if (auto s = key->key.set_dword("EnablePopup", 1); !s) return s;
        if (auto s = key->key.set_string("BorderLine", "20,10,5,0,"); !s) return s;
    } else {
        return key.error();
    }
    // TWProvider3 is only created and gets no values, but failing to create it still fails the
    // install.
    if (auto key = RegKey::create(RootKey::LocalMachine, "Software\\KAVRO\\TWProvider3"); !key) return key.error();
    return platform::Status{};
}

}  // namespace modelinstall
