// What a CUPS backend tells the scheduler about its printer, as the lines it
// writes on standard error:
//
//   ATTR: marker-names=... marker-colors=... marker-levels=... marker-low-levels=... marker-types=...
//   STATE: -reason,reason      reasons the printer no longer has
//   STATE: +reason,reason      reasons it has now
//   INFO: text                 the printer's state in words (printer-state-message)
//
// The words come from the one status decoder (tools/printer_state.h); this
// unit only lays them out as the scheduler parses them. Reasons are withdrawn
// only from the decoder's own vocabulary, so reasons the scheduler or another
// part set (paused, cups-*) are left alone. Pure.
#pragma once

#include <string>
#include <vector>

#include "tools/printer_state.h"

namespace twcups {

// The lines for `state`, in the order above; an ATTR line only when the
// printer reports inks.
std::vector<std::string> report_lines(const twtools::PrinterState& state);

// One marker-* value list as the scheduler's option parser reads it back:
// items joined by commas, a space, tab or backslash inside an item escaped
// with a backslash (quoting would not do: the parser ends the value at the
// space). A comma inside an item becomes a space and quotes are left out, as
// the scheduler would read neither back.
std::string attr_list(const std::vector<std::string>& items);

}  // namespace twcups
