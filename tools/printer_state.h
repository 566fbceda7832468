// A printer's state as a person on Linux reads it: the words `lpstat -l`
// uses (printer-state idle/processing/stopped, printer-state-reasons) and the
// marker attributes of a CUPS queue (names, colours, levels, low levels,
// types), made from one status reply.
//
// Nothing here reads the reply's bytes: the status model (monitor/status)
// decodes it and picks the status number; this unit only puts that record
// and number into words. A reply the model refuses gives nothing.
//
// Ink names and colours follow the family's order by ink count (4, 6 or 7
// inks, black first); the printer does not report its warning mark, so the
// low level is the family's own (kFamilyLowMark). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace twtools {

// The level, in percent, at which the printers of this family warn of an ink.
inline constexpr int kFamilyLowMark = 10;

// CUPS marker-levels values for levels that are not a percentage.
inline constexpr int kLevelUnavailable = -1;
inline constexpr int kLevelUnknown = -2;

struct Marker {
    std::string name;    // "Black"
    std::string colour;  // "#000000"
    int level = kLevelUnknown;  // 0..100, or kLevelUnavailable / kLevelUnknown
    std::string note;    // what a special level means ("cartridge not installed"), or empty
    bool low = false;    // the printer warns of it
    // The printer sent a level above 100 %: it is shown as unknown, since
    // such a level says nothing true of the cartridge.
    bool out_of_range = false;
};

struct PrinterState {
    int status_number = -1;
    std::string state;                 // "idle", "processing", "stopped"
    std::vector<std::string> reasons;  // CUPS keywords; empty means "none"
    std::string message;               // the state in words
    std::vector<std::string> details;  // one line per reason, naming the ink
    std::vector<Marker> markers;
};

// Decodes `reply` as it came from `channel` through the status model. Nothing
// when the model refuses the reply (or the channel gives no status kind).
std::optional<PrinterState> describe_status(std::uint32_t channel, std::span<const std::uint8_t> reply);

// Every printer-state-reasons keyword describe_status() can give, each once,
// so that a caller can withdraw the ones a new state no longer has.
std::vector<std::string> known_reasons();

// lpstat -l style lines, ending with a newline.
std::string format_state(const std::string& printer, const PrinterState& state);

// The CUPS attribute names as keys.
nlohmann::json state_json(const std::string& printer, const PrinterState& state);

}  // namespace twtools
