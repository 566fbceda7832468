// CTwApiBase: the monitor's one hold on the two-way API library.
//
// The monitor never links against the API: it loads the library at run
// time, binds its twelve exports by name, initialises it once and keeps it
// while anything in the process uses it. Users are counted: every channel's
// binding (tw_api_binding.h) and the monitoring entry points hold a
// reference; Destroy() releases the API (TWRelease, library freed) only
// when the count is 0, so the next binding loads and initialises it again.
//
// Which library: the string "TWAPI32" under HKEY_LOCAL_MACHINE
// "Software\KAVRO\VNT3\Driver\<driver name>", else "TWAPI.DLL" by the
// loader's search order. The monitor chooses once per process: the first
// load takes the driver key of the printer monitored then, and every later
// load (after a release) takes the same library again, whatever driver the
// printer of the moment has. The caller names the driver (set_driver_name)
// until the monitor's target printer keeps it.
//
// Channel lists are cached per (kind, name): a list asked for again for the
// same printer comes from the cache, one asked for another printer is
// fetched, so two printers of one process never see each other's channels.
//
// The one instance is made empty as the library holding it is loaded and
// destroyed as it is unloaded. Threads: none of it is locked; the monitor
// calls it from the thread of the status window or of the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/api_binding.h"
#include "contract/channel_info.h"
#include "platform/base/handle_table.h"

namespace monitor {

inline constexpr const char* kDriverKeyPrefix = "Software\\KAVRO\\VNT3\\Driver\\";
inline constexpr const char* kApiLibraryValue = "TWAPI32";
inline constexpr const char* kDefaultApiLibrary = "TWAPI.DLL";

class CTwApiBase {
public:
    CTwApiBase() = default;
    virtual ~CTwApiBase();
    CTwApiBase(const CTwApiBase&) = delete;
    CTwApiBase& operator=(const CTwApiBase&) = delete;

    // The process's one instance.
    static CTwApiBase& instance();

    // The driver whose key names the API library, for the next first load.
    void set_driver_name(std::string name) { driver_name_ = std::move(name); }
    const std::string& driver_name() const { return driver_name_; }

    // Loads, binds and initialises the API as needed; returns m_bEnable.
    int Initialize();
    // At reference count 0: forgets the channel lists, TWRelease, frees the
    // library. Does nothing while the count is above 0.
    void Destroy();

    // The channel entries of printer (kind, name): their count, or -1 when
    // the API gives none; 0 for a null name. `entries` stays valid until the
    // next call for another printer or Destroy().
    int GetChannelList(int kind, const char* name, const std::vector<contract::ChannelInfo>** entries);

    void AddRef() { ++references_; }
    // Never below 0.
    void Release() {
        if (references_ > 0) --references_;
    }
    std::uint32_t reference_count() const { return references_; }

    bool enabled() const { return m_bEnable != 0; }
    const contract::ApiBinding& api() const { return api_; }
    platform::Handle module() const { return module_; }
    int initialise_result() const { return initialise_result_; }
    // The library name chosen at the first load; empty before.
    const std::string& library_name() const { return library_name_; }

private:
    std::string choose_library() const;

    struct CachedList {
        int kind;
        std::string name;
        std::vector<contract::ChannelInfo> entries;
    };
    std::optional<CachedList> cache_;
    std::uint32_t references_ = 0;
    int m_bEnable = 0;
    platform::Handle module_ = platform::kNullHandle;
    int initialise_result_ = -1;
    contract::ApiBinding api_{};
    std::string driver_name_;
    std::string library_name_;
};

}  // namespace monitor
