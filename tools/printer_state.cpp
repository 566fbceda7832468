/*
 * Puts one printer status reply into CUPS-style words. describe_status has the status model decode
 * the reply and pick a status number, and kWords maps that number to a severity, a reason keyword
 * and a message. When the model also gives a record, markers_of turns its ink items and warning
 * codes into markers; those markers add reasons and detail lines, and over-full levels mark them
 * as unknown. The severity becomes idle, processing or stopped. known_reasons, format_state and
 * state_json work from kWords, kMarkerReasons and a finished PrinterState.
 */
#include "tools/printer_state.h"

#include <algorithm>
#include <cstdio>

#include "monitor/status/status_info.h"
#include "monitor/status/status_record.h"

namespace twtools {
namespace {

// Ready, Warning and Unknown all end up as "idle"; only Error and Busy have states of their own.
enum class Severity { Ready, Busy, Warning, Error, Unknown };

// One row of kWords; an empty reason adds no keyword.
struct StatusWords {
    int status;
    Severity severity;
    const char* reason;  // CUPS keyword, or empty
    const char* message;
};

// One row per status number the status model gives; the ink rows say which
// cartridge, the markers below say which ink.
constexpr StatusWords kWords[] = {
    {1, Severity::Ready, "", "ready"},
    {2, Severity::Error, "marker-supply-empty-error", "black and colour ink are out"},
    {3, Severity::Error, "marker-supply-empty-error", "black ink is out"},
    {4, Severity::Error, "marker-supply-empty-error", "colour ink is out"},
    {5, Severity::Error, "media-empty-error", "out of paper"},
    {6, Severity::Error, "media-jam-error", "paper jam"},
    {9, Severity::Error, "other-error", "printer error"},
    {10, Severity::Busy, "", "busy"},
    {11, Severity::Busy, "", "printing"},
    {12, Severity::Warning, "marker-supply-low-warning", "black ink is low"},
    {13, Severity::Warning, "marker-supply-low-warning", "colour ink is low"},
    {14, Severity::Error, "other-error", "printer error"},
    {16, Severity::Error, "other-error", "the printer that answers is another model"},
    {17, Severity::Busy, "", "busy"},
    {18, Severity::Error, "other-error", "printer error; a reset may clear it"},
    {19, Severity::Busy, "", "setting up an ink cartridge"},
    {20, Severity::Warning, "marker-supply-low-warning", "black and colour ink are low"},
    {21, Severity::Error, "offline-report", "the printer does not answer"},
    {22, Severity::Error, "offline-report", "the printer does not answer"},
    {23, Severity::Error, "marker-supply-empty-error", "the black cartridge must be replaced"},
    {24, Severity::Error, "marker-supply-empty-error", "the colour cartridge must be replaced"},
    {25, Severity::Error, "marker-supply-missing-error", "no ink cartridge is installed"},
    {26, Severity::Error, "marker-supply-missing-error", "the black cartridge is not installed"},
    {27, Severity::Error, "marker-supply-missing-error", "the colour cartridge is not installed"},
    {30, Severity::Error, "other-error", "printer error"},
    {31, Severity::Error, "other-error", "printer error"},
    {54, Severity::Error, "other-error", "printer error"},
    {55, Severity::Error, "other-error", "printer error"},
    {57, Severity::Error, "marker-supply-empty-error", "both cartridges must be replaced"},
    {monitor::kStatusNone, Severity::Unknown, "", "no status yet"},
};

// One ink's display name and colour, as given in kInks.
struct Ink {
    const char* name;
    const char* colour;
};
// The family's inks in the order of the reply's IQ items.
constexpr Ink kInks[] = {
    {"Black", "#000000"},      {"Cyan", "#00FFFF"},          {"Magenta", "#FF00FF"},    {"Yellow", "#FFFF00"},
    {"Light Cyan", "#80FFFF"}, {"Light Magenta", "#FF80FF"}, {"Dark Yellow", "#C0C000"},
};

// The reasons the markers add beside the status number's own.
constexpr const char* kSupplyLow = "marker-supply-low-warning";
constexpr const char* kSupplyMissingError = "marker-supply-missing-error";
constexpr const char* kSupplyMissingWarning = "marker-supply-missing-warning";
constexpr const char* kSupplyEmptyError = "marker-supply-empty-error";
constexpr const char* kSupplyEmptyWarning = "marker-supply-empty-warning";
// Lists the marker reasons for known_reasons, including the two warnings that no kWords row gives.
constexpr const char* kMarkerReasons[] = {kSupplyLow, kSupplyMissingError, kSupplyMissingWarning, kSupplyEmptyError,
                                          kSupplyEmptyWarning};

// Skips empty reasons and duplicates, keeping the order in which reasons were first added.
void add_reason(std::vector<std::string>& reasons, const std::string& reason) {
    if (!reason.empty() && std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
        reasons.push_back(reason);
}

std::vector<Marker> markers_of(const monitor::StatusRecord& r) {
    std::vector<Marker> out;
    // The record's count is clamped to the item array's size, so r.iq is never read past its end.
    const int count = std::min<int>(r.iq_count, monitor::kMaxInkItems);
    for (int i = 0; i < count; ++i) {
        Marker m;
        // Only the family's ink counts get names. Six items give Black through Light Magenta,
        // while five give "Ink 1" to "Ink 5", each with colour "none".
        if (count == 4 || count == 6 || count == 7) {
            m.name = kInks[i].name;
            m.colour = kInks[i].colour;
        } else {
            m.name = "Ink " + std::to_string(i + 1);
            m.colour = "none";
        }
        // The three special values carry a note. Any other value is kept as the level, and a level
        // of 0 is noted as "out".
        switch (r.iq[i]) {
        case monitor::kInkNotAvailable:
            m.level = kLevelUnavailable;
            m.note = "cartridge not installed";
            break;
        case monitor::kInkReplace:
            m.level = 0;
            m.note = "cartridge must be replaced";
            break;
        case monitor::kInkCi:
            m.level = kLevelUnknown;
            m.note = "cartridge cannot be read";
            break;
        default:
            m.level = r.iq[i];
            if (m.level == 0) m.note = "out";
        }
        out.push_back(std::move(m));
    }
    // Warning codes: black low, then one per colour in the inks' order.
    for (int w = 0; w < std::min<int>(r.wr_count, monitor::kMaxWarningCodes); ++w) {
        const int code = r.wr[w];
        // Codes below 16 are not ink warnings. Code 16 marks marker 0 (black), 17 marks marker 1,
        // and so on; with four inks, code 18 marks Magenta as low.
        if (code < 16) continue;
        const int index = code - 16;
        // A code naming an ink beyond the markers is ignored.
        if (index < count) out[static_cast<std::size_t>(index)].low = true;
    }
    return out;
}

}  // namespace

std::optional<PrinterState> describe_status(std::uint32_t channel, std::span<const std::uint8_t> reply) {
    // The widest family: a warning code a printer sends names an ink it has.
    monitor::StatusModelConfig config;
    config.ink_colours = 7;
    config.is_local = [] { return true; };
    const monitor::CStatusInfo info(std::move(config));
    // A channel without a reply kind is refused before the model is given the reply.
    if (monitor::reply_kind_of_channel(channel) == monitor::ReplyKind::None) return std::nullopt;
    auto object = info.CreateStatusObject(channel, reply.data(), static_cast<int>(reply.size()), 0, false);
    // A reply the model refuses gives nothing, so the caller treats the reply as not decodable.
    if (!object) return std::nullopt;

    PrinterState s;
    s.status_number = object->status_number();
    const StatusWords* words = nullptr;
    // A status number with no row gets Unknown severity, no reason, and a message that shows the
    // number.
    for (const auto& w : kWords)
        if (w.status == s.status_number) words = &w;
    Severity severity = words ? words->severity : Severity::Unknown;
    s.message = words ? words->message : "unknown state (status " + std::to_string(s.status_number) + ")";
    if (words) add_reason(s.reasons, words->reason);

    if (object->has_record()) {
        const monitor::StatusRecord& r = object->record();
        // The record's error byte is added only to the generic errors, whose sole reason is
        // other-error. An er of 0x4A turns "printer error" into "printer error (error code 0x4A)".
        if (severity == Severity::Error && r.er != monitor::kAbsentByte && s.reasons == std::vector<std::string>{"other-error"}) {
            char code[32];
            std::snprintf(code, sizeof code, " (error code 0x%02X)", r.er);
            s.message += code;
        }
        s.markers = markers_of(r);
        // The model keeps such a level as 100 and says which they were.
        const std::uint16_t over_full = object->levels_over_full();
        for (std::size_t i = 0; i < s.markers.size(); ++i) {
            if (!(over_full & (1u << i))) continue;
            s.markers[i].level = kLevelUnknown;
            s.markers[i].out_of_range = true;
            s.markers[i].note = "the printer reported a level above 100%";
        }
        // A stopped printer turns a missing or empty cartridge into an error reason and any other
        // printer into a warning reason: an empty cartridge gives empty-error while the status is
        // out of paper, but empty-warning while it is printing.
        const bool stopped = severity == Severity::Error;
        for (const auto& m : s.markers) {
            if (m.low) {
                add_reason(s.reasons, kSupplyLow);
                // The percentage is shown only for a known level, as in "Cyan ink is low (8%)".
                s.details.push_back(m.name + " ink is low" + (m.level >= 0 ? " (" + std::to_string(m.level) + "%)" : ""));
            }
            // A marker with no note adds no reason. An unreadable or over-full level adds a detail
            // line but no reason, because only the unavailable and zero levels are matched below.
            if (m.note.empty()) continue;
            if (m.level == kLevelUnavailable)
                add_reason(s.reasons, stopped ? kSupplyMissingError : kSupplyMissingWarning);
            else if (m.level == 0)
                add_reason(s.reasons, stopped ? kSupplyEmptyError : kSupplyEmptyWarning);
            // Gives "Black ink is out" for a plain zero level, and "Black: cartridge must be
            // replaced" for the other notes.
            s.details.push_back(m.name + (m.note == "out" ? " ink is out" : ": " + m.note));
        }
        // A printing printer that is not in error shows as processing, even when its status row
        // says Ready or Warning.
        if (severity != Severity::Error && object->printing_state() == monitor::PrintingState::Printing)
            severity = Severity::Busy;
    }
    switch (severity) {
    case Severity::Error: s.state = "stopped"; break;
    case Severity::Busy: s.state = "processing"; break;
    default: s.state = "idle";
    }
    return s;
}

std::vector<std::string> known_reasons() {
    std::vector<std::string> out;
    // kWords reasons come first, then the marker reasons not already listed; the empty reasons of
    // the rows are skipped.
    for (const auto& w : kWords) add_reason(out, w.reason);
    for (const char* r : kMarkerReasons) add_reason(out, r);
    return out;
}

std::string format_state(const std::string& printer, const PrinterState& state) {
    std::string out = "printer " + printer + " is " + state.state + ": " + state.message + "\n";
    std::string alerts;
    // Reasons are joined with single spaces, and the line shows "none" when there is no reason.
    for (const auto& r : state.reasons) alerts += (alerts.empty() ? "" : " ") + r;
    out += "\tAlerts: " + (alerts.empty() ? std::string("none") : alerts) + "\n";
    for (const auto& d : state.details) out += "\t" + d + "\n";
    if (!state.markers.empty()) out += "\tInks:\n";
    for (const auto& m : state.markers) {
        char line[160];
        // The special levels, which are negative, show as "--".
        std::string level = m.level >= 0 ? std::to_string(m.level) + "%" : "--";
        std::string note = m.note;
        // A low marker has "low" added after any note, as in "out, low".
        if (m.low) note = note.empty() ? "low" : note + ", low";
        std::snprintf(line, sizeof line, "\t\t%-14s %-8s %5s  (low at %d%%)%s%s\n", m.name.c_str(), m.colour.c_str(),
                      level.c_str(), kFamilyLowMark, note.empty() ? "" : "  ", note.c_str());
        out += line;
    }
    return out;
}

nlohmann::json state_json(const std::string& printer, const PrinterState& state) {
    nlohmann::json j;
    j["printer-name"] = printer;
    j["printer-state"] = state.state;
    // An empty reason list is written as ["none"], as CUPS writes it.
    j["printer-state-reasons"] = state.reasons.empty() ? std::vector<std::string>{"none"} : state.reasons;
    j["printer-state-message"] = state.message;
    j["status-number"] = state.status_number;
    j["details"] = state.details;
    // The marker arrays are parallel by index. Every marker gets the same low level and type.
    auto names = nlohmann::json::array(), colours = nlohmann::json::array(), levels = nlohmann::json::array(),
         lows = nlohmann::json::array(), types = nlohmann::json::array();
    for (const auto& m : state.markers) {
        names.push_back(m.name);
        colours.push_back(m.colour);
        levels.push_back(m.level);
        lows.push_back(kFamilyLowMark);
        types.push_back("ink-cartridge");
    }
    j["marker-names"] = names;
    j["marker-colors"] = colours;
    j["marker-levels"] = levels;
    j["marker-low-levels"] = lows;
    j["marker-types"] = types;
    return j;
}

}  // namespace twtools
