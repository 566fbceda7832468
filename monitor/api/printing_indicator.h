// The printing indicator: a named file mapping that a driver's print side
// keeps open while one of its jobs prints. The status window only asks
// whether it exists; while it does, the status comes from the registry
// (stored there by the print side's PrGetStatus calls) instead of from the
// printer, which is busy with the job.
#pragma once

#include <algorithm>
#include <string>

namespace monitor {

inline constexpr const char* kPrintingIndicatorPrefix = "K_VNTS_";

// "K_VNTS_" and the printer's name (its port's when it has none), each "\"
// made "/" so that a network name stays one object name.
inline std::string printing_indicator_name(const std::string& printer, const std::string& port) {
    std::string name = kPrintingIndicatorPrefix + (printer.empty() ? port : printer);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

}  // namespace monitor
