// The target printer is set afresh by every export that takes names; the
// model's profile file, resource library and settings key are found from the
// names each time, so a driver reinstalled between calls is seen at once.
#include "monitor/api/target_printer.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include "monitor/api/settings_key.h"
#include "monitor/link/tw_api_base.h"
#include "monitor/trace/monitor_trace.h"
#include "platform/base/text.h"
#include "platform/dialogs/message_box.h"
#include "platform/machine/paths.h"
#include "platform/machine/profile.h"
#include "platform/machine/version.h"
#include "platform/modules/library.h"
#include "platform/modules/resources.h"
#include "platform/system/registry.h"

namespace monitor {
namespace {

namespace fs = std::filesystem;
using platform::RegKey;
using platform::RootKey;

// A null pointer and an empty string both count as not given.
bool given(const char* s) { return s != nullptr && *s != '\0'; }

fs::path host_profile(const std::string& profile_file) { return platform::profile::profile_path(profile_file); }

std::string read_profile(const std::string& profile_file, const std::string& section, const char* key) {
    // An empty profile name reads as "" without touching any file.
    if (profile_file.empty()) return {};
    return platform::profile::read_string(host_profile(profile_file), section, key, "");
}

// Hexadecimal digits only; anything else between them is passed over.
unsigned parse_hex(std::string_view text) {
    unsigned value = 0;
    for (char c : text) {
        // Case is ignored, and non-hex characters such as an "x" are skipped. For example, "0x40C"
        // gives 0x40C, and empty text gives 0.
        if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
    }
    return value;
}

struct LanguageLine {
    std::string section;
    unsigned primary;
    unsigned sub;
};

// For example, a line "Sec=9,1" gives section "Sec", primary 9 and sub 1. Lines without "=" are
// skipped, a missing sub becomes 0, and anything after a second comma is ignored.
std::vector<LanguageLine> language_lines(const std::string& profile_file) {
    std::vector<LanguageLine> lines;
    for (const auto& line : platform::profile::read_section(host_profile(profile_file), "Language")) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string_view numbers = std::string_view(line).substr(eq + 1);
        auto comma = numbers.find(',');
        std::string_view primary = numbers.substr(0, comma);
        std::string_view sub;
        if (comma != std::string_view::npos) {
            sub = numbers.substr(comma + 1);
            sub = sub.substr(0, sub.find(','));
        }
        lines.push_back({line.substr(0, eq), parse_hex(primary), parse_hex(sub)});
    }
    return lines;
}

// The section's "ResDll" names a library in the profile file's folder: the
// file itself, or what the loader would load for it there (the .so of that
// base name, or for a resource-only library its resource script).
bool resource_library_exists(const std::string& profile_file, const std::string& section) {
    std::string name = read_profile(profile_file, section, "ResDll");
    if (name.empty()) return false;
    const fs::path folder = host_profile(profile_file).parent_path();
    const fs::path stem = fs::path(name).stem();
    std::error_code ec;
    for (const fs::path& candidate : {folder / name, folder / stem.string().append(".so"), folder / stem.string().append(".rc")})
        if (fs::is_regular_file(platform::find_case_insensitive(candidate), ec)) return true;
    return false;
}

const LanguageLine* best_line(const std::vector<LanguageLine>& lines, unsigned lang_id) {
    // The low 10 bits give the primary id and the rest give the sub id; for example, 0x0409 splits
    // into primary 9 and sub 1.
    const unsigned primary = lang_id & 0x3FF;
    const unsigned sub = lang_id >> 10;
    // Matches are tried in order: exact primary and sub first, then primary only, then primary 9,
    // then the first line. The result is null only when the section has no lines.
    for (const auto& l : lines)
        if (l.primary == primary && l.sub == sub) return &l;
    for (const auto& l : lines)
        if (l.primary == primary) return &l;
    for (const auto& l : lines)
        if (l.primary == 9) return &l;
    return lines.empty() ? nullptr : &lines.front();
}

std::mutex g_box_lock;
FailureBox g_failure_box;

void show_failure_box(const std::string& text, const std::string& caption) {
    FailureBox box;
    {
        // The box is copied under the lock and called outside it, so a box that itself calls
        // SetFailureBoxForTesting does not block.
        std::lock_guard guard(g_box_lock);
        box = g_failure_box;
    }
    if (box) return box(text, caption);
    platform::message_box(0, text.c_str(), caption.c_str(), platform::MB_OK);
}

}  // namespace

std::optional<std::string> RegisteredProfile(const std::string& model_id) {
    auto key = RegKey::open(RootKey::LocalMachine, kProfileKey);
    if (!key) return std::nullopt;
    auto value = key->query_string(model_id);
    // A missing or oversized value gives "" rather than nullopt. Only a profile key that cannot be
    // opened gives nullopt.
    if (!value || value->size() >= kMaxValueBytes) return std::string();
    return *value;
}

std::optional<std::string> SelectLanguageSection(const std::string& profile_file, unsigned lang_id) {
    if (profile_file.empty()) return std::nullopt;
    const auto lines = language_lines(profile_file);
    // A best match whose resource library is missing does not end the search. The user's language
    // is tried first, then 1033, and then every section in profile order.
    for (unsigned id : {lang_id, 1033u}) {
        const LanguageLine* line = best_line(lines, id);
        if (line && resource_library_exists(profile_file, line->section)) return line->section;
    }
    for (const auto& l : lines)
        if (resource_library_exists(profile_file, l.section)) return l.section;
    return std::nullopt;
}

int SetTarget(CTargetPrinter& target, const char* printer, const char* driver, const char* port, const char* model,
              const char* profile, const char* resource_library) {
    // The state is set to -1 before the names are checked, so a rejected call leaves the state at
    // -1 while the previous names stay in place.
    target.state = -1;
    if (!given(printer) || !given(driver) || !given(port) || !given(model)) return -1;
    target.printer_name = printer;
    target.driver_name = driver;
    target.port_name = port;
    target.model_id = model;
    target.profile_file.clear();
    target.resource_library.clear();
    // The derived fields are cleared, so an early return leaves them empty rather than holding the
    // previous printer's values.
    target.settings_key.clear();
    target.state = 0;
    CTwApiBase::instance().set_driver_name(target.driver_name);

    if (given(profile)) {
        target.profile_file = profile;
    } else {
        auto registered = RegisteredProfile(target.model_id);
        // The function stops at state 0 with no settings key only when the profile key cannot be
        // opened. An empty registered profile still goes on.
        if (!registered) return 0;
        target.profile_file = *registered;
    }

    if (given(resource_library)) {
        target.resource_library = resource_library;
        target.state = 1;
    } else if (auto section = SelectLanguageSection(target.profile_file, platform::get_user_default_lang_id())) {
        target.resource_library = read_profile(target.profile_file, *section, "ResDll");
        if (!target.resource_library.empty()) target.state = 1;
    }

    const ListBy by = target.by_port() ? ListBy::Port : ListBy::Printer;
    std::string path;
    // A purge runs only when no entry matches, and it runs before the new entry is created so that
    // the freed indices can be reused.
    if (GetTargetPrnKey(target.key_name(), by, &path) != 0) {
        PurgeTargetPrnKeys();
        if (CreateTargetPrnKey(target.key_name(), by, &path) == 0) {
            // The model's monitor library writes the defaults; it is normally
            // this library, whose export sets the target again: the caller's
            // target is put back afterwards.
            const CTargetPrinter mine = target;
            const std::string display = GetDriverDisplayName(target.profile_file, target.model_id);
            const std::string dll = GetPrnDllPath(display, target.profile_file, target.model_id);
            if (auto module = platform::load_library(dll)) {
                using SetDefaults = int(const char*, const char*, const char*, const char*, const char*);
                if (auto f = platform::get_proc_as<SetDefaults>(*module, "PrSetRegDefaultValue"))
                    (void)(*f)(mine.printer_name.c_str(), display.c_str(), mine.port_name.c_str(),
                               mine.model_id.c_str(), "");
                (void)platform::free_library(*module);
            }
            // Even when the library cannot be loaded or lacks the export, the caller's copy is
            // restored.
            target = mine;
        }
    }
    // `path` stays empty unless an entry was found or created.
    target.settings_key = path;
    return target.state;
}

std::string GetDriverDisplayName(const std::string& profile_file, const std::string& model_id) {
    std::string name = read_profile(profile_file, "Install", "DRVNAME");
    return name.empty() ? "KAVRO " + model_id : name;
}

std::optional<std::string> GetInstallPath(const std::string& driver_display_name, const std::string& profile_file) {
    const std::string key_path = std::string(kDriverKeyPrefix) + driver_display_name;
    std::string folder;
    if (auto key = RegKey::open(RootKey::LocalMachine, key_path))
        if (auto value = key->query_string("InstallPath")) folder = *value;
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    // When no folder is registered, the profile path's folder is used, and a profile path without
    // any slash gives no folder.
    if (folder.empty() && !profile_file.empty()) {
        folder = profile_file;
        auto slash = folder.find_last_of("\\/");
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    if (folder.empty()) return std::nullopt;
    auto host = platform::to_host_path(folder);
    std::error_code ec;
    if (!host || !fs::is_directory(platform::find_case_insensitive(*host), ec)) return std::nullopt;
    // The confirmed folder is written back as "InstallPath", so later calls find it in the
    // registry.
    if (auto key = RegKey::create(RootKey::LocalMachine, key_path)) (void)key->key.set_string("InstallPath", folder);
    return folder + "\\";
}

std::string GetPrnDllPath(const std::string& driver_display_name, const std::string& profile_file,
                          const std::string& model_id) {
    std::string folder = GetInstallPath(driver_display_name, profile_file).value_or(".\\");
    // "PrnDll" is read from the section named by the model ID, and an empty value leaves just the
    // folder.
    return folder + read_profile(profile_file, model_id, "PrnDll");
}

void SetFailureBoxForTesting(FailureBox box) {
    std::lock_guard guard(g_box_lock);
    g_failure_box = std::move(box);
}

int CheckDriverInstall(const CTargetPrinter& target, const std::string& driver, platform::Handle resources,
                       const char* resource_path) {
    bool ok = false;
    if (auto profile = RegisteredProfile(target.model_id); profile && !profile->empty()) {
        std::string family = read_profile(*profile, target.model_id, "KVWTYPE");
        // "KVWTYPE" equal to "SMART" (ignoring case) requires the printer key; any other value
        // requires the provider key.
        const char* two_way = platform::iequals(family, "SMART") ? kTwPrinterKey : kTwProviderKey;
        ok = RegKey::open(RootKey::LocalMachine, two_way) &&
             RegKey::open(RootKey::LocalMachine, std::string(kDriverKeyPrefix) + driver);
    }
    if (ok) return 1;

    platform::Handle module = resources;
    platform::Handle loaded = platform::kNullHandle;
    // The library at `resource_path` is loaded only when no resource handle is passed in. It is
    // freed again once the strings have been read.
    if (module == platform::kNullHandle && given(resource_path)) {
        if (auto m = platform::load_library(resource_path)) loaded = module = *m;
    }
    std::string text = kInstallFailureText;
    std::string caption = kInstallFailureCaption;
    if (module != platform::kNullHandle) {
        // A string that is missing or empty keeps its built-in fallback text.
        if (auto s = platform::load_string(module, kInstallFailureTextId); s && !s->empty()) text = *s;
        if (auto s = platform::load_string(module, kInstallFailureCaptionId); s && !s->empty()) caption = *s;
    }
    if (loaded != platform::kNullHandle) (void)platform::free_library(loaded);
    trace("CheckDriverInstall : %s\n", text.c_str());
    show_failure_box(text, caption);
    return 0;
}

}  // namespace monitor
