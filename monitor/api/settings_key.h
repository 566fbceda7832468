// The printer settings key: one key per monitored printer under
// HKEY_CURRENT_USER, "software\KAVRO\VNT3\VNTData\KVLTarget\P<16 digits>" for
// printers known by name, "...\KVNTarget\..." for those known by port only.
// "Name" says which printer (compared without regard to case), "Setting" is
// the entry's state (255 just before a purge deletes it), "Timer" the polling
// interval, "Notify" the per-notification switches, and PrGetStatus leaves
// "Status", "Channel" and "ComStatus" there for the status window.
//
// Not locked: the exports call these while holding CMonitorApp's lock.
#pragma once

#include <string>

namespace monitor {

inline constexpr const char* kPrinterListKey = "software\\KAVRO\\VNT3\\VNTData\\KVLTarget";
inline constexpr const char* kPortListKey = "software\\KAVRO\\VNT3\\VNTData\\KVNTarget";

enum class ListBy { Printer, Port };

// 0 found (`path` holds the key's path), 1 not found, 4 the list cannot be read.
int GetTargetPrnKey(const std::string& name, ListBy by, std::string* path);

// Deletes dead entries: in the printer list those without a name or whose
// printer is gone or has no driver, in the port list those without a name.
void PurgeTargetPrnKeys();

// A new entry at the first free index: 0 made, 1 "Setting" did not read
// back, 2 "Name" not written, 3 no subkey could be made, 4 no list key.
int CreateTargetPrnKey(const std::string& name, ListBy by, std::string* path);

// The model's defaults into the settings key: 0, 1 the key cannot be made,
// 4 the notification defaults were cut short.
int SetRegDefaultValue(const std::string& profile_file, const std::string& model_id, const std::string& key_path);

// The "Notify" subkey's defaults from the profile's "ITEMnnn" lines; values
// already in an existing Notify key stay. 0, or 4 when cut short.
int SetNotifyDefaults(const std::string& profile_file, const std::string& model_id, const std::string& key_path);

// The sound and notify switches of notification `notify_id` for the printer
// (its port when the printer name is empty). 0, or 1 when a key is missing.
int GetNotifyFlags(const std::string& printer, const std::string& port, int notify_id, int* sound, int* notify);

}  // namespace monitor
