/*
 * Builds the Prometheus page by appending to one string. Each metric family's HELP and TYPE header
 * is written when its Family is constructed, and its samples follow until the next Family is made.
 * Families therefore appear in construction order, with all printers' samples grouped under each
 * header. twprinter_up and the scrape duration cover every reading; the other families cover only
 * readings whose state decoded.
 */
#include "tools/exporter/metrics_text.h"

#include <cstdio>
#include <utility>

namespace twexporter {
namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// One metric family: its header, then its samples as they are added.
class Family {
public:
    // Every family is declared a gauge. A Family keeps a reference to the output and the name
    // pointer, so both must outlive it; here the names are string literals.
    Family(std::string& out, const char* name, const char* help) : out_(out), name_(name) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += " gauge\n";
    }
    // Labels are written in the given order, separated by commas, each value escaped and quoted.
    // {{"printer","a"}} with value "1" gives twprinter_up{printer="a"} 1. With no labels the
    // braces are left out.
    void sample(const Labels& labels, std::string_view value) {
        out_ += name_;
        if (!labels.empty()) {
            out_ += '{';
            for (std::size_t i = 0; i < labels.size(); ++i) {
                if (i) out_ += ',';
                out_ += labels[i].first;
                out_ += "=\"";
                out_ += escape_label_value(labels[i].second);
                out_ += '"';
            }
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }
    // Integers, and the bools the state family passes, are written in decimal through
    // std::to_string.
    void sample(const Labels& labels, int value) { sample(labels, std::to_string(value)); }

private:
    std::string& out_;
    const char* name_;
};

// Always six decimals: 0.25 seconds becomes "0.250000".
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

// Both -1 and 101 fall outside, so those markers go to the unknown family instead of the level
// family.
bool is_percentage(int level) { return level >= 0 && level <= 100; }

// Why a marker has no level sample.
std::string unknown_level_reason(const twtools::Marker& m) {
    // The marker's own note wins. Otherwise a level above 100 reads "level out of range", and a
    // level below 0 reads "level unknown".
    if (!m.note.empty()) return m.note;
    if (m.level > 100) return "level out of range";
    return "level unknown";
}

// twprinter_state writes one sample per entry here. A printer whose state is none of these gets 0
// in all three.
constexpr const char* kStates[] = {"idle", "processing", "stopped"};

}  // namespace

// Each backslash, double quote and newline becomes a two-character escape, so a"b becomes a\"b.
std::string escape_label_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string render_metrics(const std::vector<PrinterReading>& readings, std::string_view version) {
    std::string out;
    // A temporary Family is enough here, because its single sample is written before the next
    // header.
    Family(out, "twexporter_build_info", "The exporter's version.").sample({{"version", std::string(version)}}, 1);

    Family up(out, "twprinter_up", "1 when the printer answered the status request within the timeout.");
    for (const auto& r : readings) up.sample({{"printer", r.printer}}, r.up ? 1 : 0);

    Family duration(out, "twprinter_scrape_duration_seconds", "How long reading the printer's status took.");
    for (const auto& r : readings) duration.sample({{"printer", r.printer}}, seconds_text(r.seconds));

    Family state(out, "twprinter_state", "1 for the printer's current state (CUPS printer-state).");
    for (const auto& r : readings)
        if (r.state)
            for (const char* s : kStates) state.sample({{"printer", r.printer}, {"state", s}}, r.state->state == s);

    Family number(out, "twprinter_status_number", "The status number the status monitor shows for the printer.");
    for (const auto& r : readings)
        if (r.state) number.sample({{"printer", r.printer}}, r.state->status_number);

    Family reason(out, "twprinter_reason", "1 for each current CUPS printer-state-reason.");
    for (const auto& r : readings)
        if (r.state)
            for (const auto& why : r.state->reasons) reason.sample({{"printer", r.printer}, {"reason", why}}, 1);

    auto marker_labels = [](const PrinterReading& r, const twtools::Marker& m) {
        return Labels{{"printer", r.printer}, {"marker", m.name}, {"color", m.colour}};
    };
    Family level(out, "twprinter_marker_level_percent", "The ink's level in percent (CUPS marker-levels).");
    for (const auto& r : readings)
        if (r.state)
            for (const auto& m : r.state->markers)
                if (is_percentage(m.level)) level.sample(marker_labels(r, m), m.level);

    Family unknown(out, "twprinter_marker_level_unknown",
                   "1 for an ink whose level is not a percentage; the reason says why.");
    for (const auto& r : readings)
        if (r.state)
            for (const auto& m : r.state->markers)
                if (!is_percentage(m.level)) {
                    Labels labels = marker_labels(r, m);
                    // The reason label comes last, after printer, marker and color.
                    labels.emplace_back("reason", unknown_level_reason(m));
                    unknown.sample(labels, 1);
                }

    Family low_level(out, "twprinter_marker_low_level_percent",
                     "The level at which the printer warns of the ink (CUPS marker-low-levels).");
    for (const auto& r : readings)
        if (r.state)
            for (const auto& m : r.state->markers) low_level.sample(marker_labels(r, m), twtools::kFamilyLowMark);

    Family low(out, "twprinter_marker_low", "1 when the printer warns that the ink is low.");
    for (const auto& r : readings)
        if (r.state)
            for (const auto& m : r.state->markers) low.sample(marker_labels(r, m), m.low ? 1 : 0);
    return out;
}

}  // namespace twexporter
