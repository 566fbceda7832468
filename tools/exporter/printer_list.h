// The printers a scrape reads when none were named: the computer's spooler
// (its local printers and the user's connections) and the names the older
// two-way library serves, as `twspool list` shows them. A name of the older
// library that starts with two backslashes is a port name (\\SERVER\share).
// Reads the machine root's registry; not for several threads at once.
#pragma once

#include <vector>

#include "platform/base/win_error.h"
#include "tools/exporter/printer_probe.h"

namespace twexporter {

[[nodiscard]] platform::Result<std::vector<ProbeTarget>> spooler_printers();

}  // namespace twexporter
