/*
 * Turns a decoded printer state into the lines the scheduler reads. report_lines gathers one value
 * per marker into five parallel lists, joins each list with attr_list, then works out which
 * reasons to withdraw (known reasons the state lacks) and which to add, and ends with the state
 * message. Both functions are pure.
 */
#include "tools/cups_backend/backend_report.h"

#include <algorithm>

namespace twcups {

std::string attr_list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ',';
        for (char c : item) {
            // The scheduler splits values at commas whatever their quoting,
            // and drops quotes however they are escaped.
            if (c == ',') c = ' ';
            if (c == '\'' || c == '"') continue;
            if (c == ' ' || c == '\t' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out;
}

std::vector<std::string> report_lines(const twtools::PrinterState& state) {
    std::vector<std::string> lines;
    if (!state.markers.empty()) {
        std::vector<std::string> names, colours, levels, lows, types;
        for (const auto& m : state.markers) {
            names.push_back(m.name);
            colours.push_back(m.colour);
            levels.push_back(std::to_string(m.level));
            // Every marker gets the same low mark, the family's, and not a value of its own.
            lows.push_back(std::to_string(twtools::kFamilyLowMark));
            types.push_back("ink-cartridge");
        }
        lines.push_back("ATTR: marker-names=" + attr_list(names) + " marker-colors=" + attr_list(colours) +
                        " marker-levels=" + attr_list(levels) + " marker-low-levels=" + attr_list(lows) +
                        " marker-types=" + attr_list(types));
    }
    std::string gone, now;
    // With known reasons {a, b, c} and a state holding only b, the lines are "STATE: -a,c" then
    // "STATE: +b".
    for (const auto& r : twtools::known_reasons())
        if (std::find(state.reasons.begin(), state.reasons.end(), r) == state.reasons.end())
            gone += (gone.empty() ? "" : ",") + r;
    for (const auto& r : state.reasons) now += (now.empty() ? "" : ",") + r;
    if (!gone.empty()) lines.push_back("STATE: -" + gone);
    if (!now.empty()) lines.push_back("STATE: +" + now);
    // The INFO line is always written, even when the message is empty.
    lines.push_back("INFO: " + state.message);
    return lines;
}

}  // namespace twcups
