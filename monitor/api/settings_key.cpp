// Entries are found by their "Name", never by their subkey name: the index in
// "P<16 digits>" only keeps entries apart, and the first free one is reused
// after a purge.
#include "monitor/api/settings_key.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/base/text.h"
#include "platform/machine/profile.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"

namespace monitor {
namespace {

using platform::RegDisposition;
using platform::RegKey;
using platform::RootKey;

// Any value other than ListBy::Port selects the printer list.
const char* list_key(ListBy by) { return by == ListBy::Port ? kPortListKey : kPrinterListKey; }

std::string entry_path(const char* list, std::uint32_t index) {
    char path[320];
    // The index is printed as 16 zero-padded decimal digits; for example, index 3 under the
    // printer list gives "...\KVLTarget\P0000000000000003".
    std::snprintf(path, sizeof path, "%s\\P%016d", list, static_cast<int>(index));
    return path;
}

// The printer of an entry of the printer list can still be monitored.
bool printer_alive(const std::string& name) {
    // The printer counts as gone in three cases: it cannot be opened, its level-2 information
    // cannot be read, or that information has an empty driver name.
    auto printer = platform::Printer::open(name);
    if (!printer) return false;
    auto info = printer->get_printer(2);
    return info && !info->driver_name.empty();
}

// Dead entries are collected during the enumeration and deleted only after it ends, so that no
// deletion happens while subkeys are still being enumerated by index.
void purge_list(const char* list, bool check_printer) {
    auto key = RegKey::open(RootKey::CurrentUser, list);
    if (!key) return;
    std::vector<std::string> dead;
    for (std::uint32_t i = 0;; ++i) {
        auto sub = key->enum_key(i);
        // Enumeration stops at the first index that yields no subkey name or an empty one.
        if (!sub || sub->empty()) break;
        std::string name;
        if (auto entry = key->open(*sub))
            if (auto value = entry->query_string("Name")) name = *value;
        // An entry whose subkey cannot be opened, or that has no readable "Name", gets an empty
        // name. It is therefore purged in both lists, even without the printer check.
        if (name.empty() || (check_printer && !printer_alive(name))) dead.push_back(*sub);
    }
    for (const auto& sub : dead) {
        // A failure to write the marker or to delete the tree is ignored, and the next dead entry
        // is still handled.
        if (auto entry = key->open(sub)) (void)entry->set_dword("Setting", 255);
        (void)key->delete_tree(sub);
    }
}

std::uint32_t dword_or(const platform::Result<std::uint32_t>& value, std::uint32_t fallback) {
    return value ? *value : fallback;
}

platform::profile::Path host(const std::string& profile_file) { return platform::profile::profile_path(profile_file); }

}  // namespace

// The subkeys are scanned in enumeration order and the first case-insensitive match wins. A "Name"
// of 260 characters or more never matches, and subkeys that cannot be opened are passed over.
int GetTargetPrnKey(const std::string& name, ListBy by, std::string* path) {
    const char* list = list_key(by);
    auto key = RegKey::open(RootKey::CurrentUser, list);
    if (!key) return 4;
    for (std::uint32_t i = 0;; ++i) {
        auto sub = key->enum_key(i);
        if (!sub || sub->empty()) return 1;
        auto entry = key->open(*sub);
        if (!entry) continue;
        auto value = entry->query_string("Name");
        if (value && value->size() < 260 && platform::iequals(*value, name)) {
            if (path) *path = std::string(list) + "\\" + *sub;
            return 0;
        }
    }
}

void PurgeTargetPrnKeys() {
    // Only printer-list entries are checked against the spooler. Port-list entries are removed
    // only when they have no name.
    purge_list(kPrinterListKey, true);
    purge_list(kPortListKey, false);
}

// Each index is created in turn, and any index whose key already existed is skipped. For example,
// with P…0 and P…2 present, the new entry takes index 1. `path` is also set when 1 is returned.
int CreateTargetPrnKey(const std::string& name, ListBy by, std::string* path) {
    const char* list = list_key(by);
    if (!RegKey::create(RootKey::CurrentUser, list)) return 4;
    for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
         ++index) {
        const std::string entry_name = entry_path(list, index);
        auto created = RegKey::create(RootKey::CurrentUser, entry_name);
        if (!created) return 3;
        if (created->disposition == RegDisposition::OpenedExisting) continue;
        const RegKey& entry = created->key;
        if (!entry.set_string("Name", name)) return 2;
        (void)entry.set_dword("Setting", 0);
        (void)entry.set_dword("Timer", 10);
        auto setting = entry.query_dword("Setting");
        if (path) *path = entry_name;
        // "Setting" was just written as 0, so any other read-back (including a failed read)
        // reports 1.
        return setting && *setting == 0 ? 0 : 1;
    }
    return 3;
}

// The three switches are always written and default to 0. The other seven values are written only
// when the profile has them, with -1 taken as absent. The key is created if it is missing.
int SetRegDefaultValue(const std::string& profile_file, const std::string& model_id, const std::string& key_path) {
    auto created = RegKey::create(RootKey::CurrentUser, key_path);
    if (!created) return 1;
    const RegKey& key = created->key;
    const auto file = host(profile_file);
    for (const char* name : {"SoundNotifyEnable", "TrayIconEnable", "TrayIconSelected"})
        (void)key.set_dword(name, static_cast<std::uint32_t>(platform::profile::read_int(file, model_id, name, 0)));
    for (const char* name : {"InkNearEndB", "InkNearEndC", "SizeUnitH", "SlipMax", "MaxCaset", "MaxIC", "PaperNearEnd"}) {
        const std::int32_t value = platform::profile::read_int(file, model_id, name, -1);
        if (value != -1) (void)key.set_dword(name, static_cast<std::uint32_t>(value));
    }
    // Any non-zero result from the notification defaults becomes 4, even after the main values
    // were written.
    return SetNotifyDefaults(profile_file, model_id, key_path) == 0 ? 0 : 4;
}

int SetNotifyDefaults(const std::string& profile_file, const std::string& model_id, const std::string& key_path) {
    auto created = RegKey::create(RootKey::CurrentUser, key_path + "\\Notify");
    if (!created) return 4;
    const bool existed = created->disposition == RegDisposition::OpenedExisting;
    const auto file = host(profile_file);
    const std::int32_t wanted = platform::profile::read_int(file, model_id, "ITEMNUM", 0);
    // An "ITEMNUM" that is missing, zero or negative makes the function return 4 before anything
    // is written.
    if (wanted <= 0) return 4;
    // The section as the private-profile call hands it out: it must fit in
    // 32767 bytes, or the list is taken as cut short.
    std::vector<char> buffer(32767);
    const std::uint32_t got = platform::profile::read_string_into(file, model_id.c_str(), nullptr, "", buffer.data(),
                                                                  static_cast<std::uint32_t>(buffer.size()));
    // A section that fills the buffer to within two bytes is treated as truncated.
    if (got >= buffer.size() - 2) return 4;
    std::int32_t seen = 0;
    // Each line is searched for "ITEM", three digits and "=". For example, "ITEM012=1" writes
    // DWORD "012" with value 1. Only the first "ITEMNUM" matching lines are used.
    for (const auto& line : platform::profile::read_section(file, model_id)) {
        if (seen >= wanted) break;
        auto at = line.find("ITEM");
        while (at != std::string::npos) {
            const std::string_view rest = std::string_view(line).substr(at + 4);
            if (rest.size() >= 4 && std::isdigit(static_cast<unsigned char>(rest[0])) &&
                std::isdigit(static_cast<unsigned char>(rest[1])) && std::isdigit(static_cast<unsigned char>(rest[2])) &&
                rest[3] == '=')
                break;
            // The search resumes one character past the previous hit, so "XITEMITEM005=1" still
            // finds its second "ITEM".
            at = line.find("ITEM", at + 1);
        }
        if (at == std::string::npos) continue;
        const std::string id = line.substr(at + 4, 3);
        // The value is parsed from just past the "="; text that is not a number gives 0.
        const auto value = static_cast<std::uint32_t>(std::strtol(line.c_str() + at + 8, nullptr, 10));
        ++seen;
        // Matches skipped because their value already exists still count toward "ITEMNUM".
        if (existed && created->key.query_dword(id)) continue;
        (void)created->key.set_dword(id, value);
    }
    return 0;
}

int GetNotifyFlags(const std::string& printer, const std::string& port, int notify_id, int* sound, int* notify) {
    // Both outputs are zeroed first, so every failure path leaves 0 in any output not yet written.
    if (sound) *sound = 0;
    if (notify) *notify = 0;
    std::string path;
    const bool by_port = printer.empty();
    if (GetTargetPrnKey(by_port ? port : printer, by_port ? ListBy::Port : ListBy::Printer, &path) != 0) return 1;
    auto key = RegKey::open(RootKey::CurrentUser, path);
    if (!key) return 1;
    const int sound_on = static_cast<int>(dword_or(key->query_dword("SoundNotifyEnable"), 0));
    if (sound) *sound = sound_on;
    auto flags = key->open("Notify");
    // When "Notify" is missing, the result is 1, but `sound` already holds "SoundNotifyEnable".
    if (!flags) return 1;
    char name[16];
    // The value name is the id as three digits; for example, notify_id 7 reads "007".
    std::snprintf(name, sizeof name, "%03d", notify_id);
    const int on = static_cast<int>(dword_or(flags->query_dword(name), 0));
    if (notify) *notify = on;
    // The switches are combined bitwise. For example, 1 & 1 gives 1, but 2 & 1 gives 0.
    if (sound) *sound = sound_on & on;
    return 0;
}

}  // namespace monitor
