// The exporter's page: printer readings in the Prometheus text exposition
// format, version 0.0.4 (`# HELP`, `# TYPE`, `name{label="value"} number`).
//
// The readings are already decoded: a printer's state comes from the tools'
// one status decoder (tools/printer_state.h) and is only put into metric
// names here. Each metric family is written once, its samples for every
// printer together, as the format wants. A marker level that is not a
// percentage from 0 to 100 (not installed, unreadable, or out of range) has no
// level sample; twprinter_marker_level_unknown says so instead, so a graph
// never shows a made-up number. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/printer_state.h"

namespace twexporter {

// One printer as one scrape found it.
struct PrinterReading {
    std::string printer;
    bool up = false;                             // answered with a status reply in time
    std::optional<twtools::PrinterState> state;  // when the reply decoded
    double seconds = 0;                          // how long the reading took
};

// The MIME type of the page.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// A label value with `\`, `"` and newline escaped as the format wants.
std::string escape_label_value(std::string_view value);

// The whole page, one line per sample, ending with a newline.
std::string render_metrics(const std::vector<PrinterReading>& readings, std::string_view version);

}  // namespace twexporter
