/*
 * Collects probe targets from the spooler's local printers and connections first, then from the
 * older library's mapped names. When names are equal ignoring case, only the first is kept, so a
 * spooler entry wins over a mapped one.
 */
#include "tools/exporter/printer_list.h"

#include <algorithm>

#include "outside/older_twapi/older_config.h"
#include "platform/base/text.h"
#include "platform/system/spooler.h"

namespace twexporter {

platform::Result<std::vector<ProbeTarget>> spooler_printers() {
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_CONNECTIONS, 2);
    if (!printers) return printers.error();
    std::vector<ProbeTarget> out;
    // A linear search over the targets collected so far, so the duplicate check grows
    // quadratically with the number of printers.
    auto listed = [&](const std::string& name) {
        return std::any_of(out.begin(), out.end(), [&](const ProbeTarget& t) { return platform::iequals(t.name, name); });
    };
    for (const auto& p : *printers)
        if (!listed(p.printer_name)) out.push_back({NameKind::Printer, p.printer_name});
    for (const auto& [name, simulator] : oldtwapi::mapped_printers()) {
        if (listed(name)) continue;
        out.push_back({name.starts_with("\\\\") ? NameKind::Port : NameKind::Printer, name});
    }
    return out;
}

}  // namespace twexporter
