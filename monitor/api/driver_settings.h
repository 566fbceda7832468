// CDriverSettings: the driver's settings library "kvset32.dll", bound for as
// long as the object lives, and the driver texts the monitor asks of it (the
// help file's path, the display names of a job's media settings).
//
// Available only when the library loads and all twelve entry points are
// there; otherwise every text is empty and callers fall back to their own.
// One object per use, on one thread.
#pragma once

#include <string>

#include "monitor/api/driver_settings_abi.h"
#include "platform/base/handle_table.h"

namespace monitor {

class CDriverSettings {
public:
    CDriverSettings();
    ~CDriverSettings();
    CDriverSettings(const CDriverSettings&) = delete;
    CDriverSettings& operator=(const CDriverSettings&) = delete;

    bool available() const { return available_; }

    // The text for `item` and `value`, or "" on any failure.
    std::string DriverText(std::uint32_t item, std::uint32_t value, const std::string& printer,
                           const std::string& port) const;

private:
    platform::Handle module_ = platform::kNullHandle;
    bool available_ = false;
    kvset::OpenFn* open_ = nullptr;
    kvset::GetDataFn* get_data_ = nullptr;
    kvset::CloseFn* close_ = nullptr;
};

}  // namespace monitor
