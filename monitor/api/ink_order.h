// The ink-order prompt: when an ink falls below the next ordering threshold
// kept for it in the printer's settings key, the driver's ink-order program
// ("DepExe" of the driver key) is started with the printer's names and a data
// file ("K_S*.tmp" in the temporary folder) holding the ink levels.
//
// Settings come from the driver key's "InkOrder" subkey ("InkTankType": "4",
// "6", "7" one black and one colour level; "S4", "S6", "S7" one per ink) and
// from HKLM "Software\KAVRO\<driver> IO_URL" ("EnablePopup", "BorderLine":
// the thresholds t20, t10, t05, t00). Levels are DWORDs of the settings key;
// 100 means prompt only when the ink is empty. Nothing is cached: the object
// is made for one check or one reset.
//
// Names on the program's command line are quoted so that no name can split
// it: a double quote inside a name goes as \" (and backslashes before it are
// doubled), which the program's C runtime reads back as the name.
#pragma once

#include <cstdint>
#include <string>

#include "monitor/api/monitor_app.h"
#include "monitor/status/status_record.h"

namespace monitor {

struct InkOrderSettings {
    std::string program;    // "DepExe"; empty: no program
    std::string tank_type;  // "InkTankType"
    bool enabled = false;
    int t20 = 20, t10 = 10, t05 = 5, t00 = 0;
    bool popup = false;     // "EnablePopup" is 1

    static InkOrderSettings Load(const std::string& driver_name);

    // Ink 1 to 9 (Black, Color, B, C, M, Y, LC, LM, DY): the level, or -1.
    int ReadLevel(const std::string& key_path, int ink) const;
    // Ink 0: every absent level of the tank type; 1 to 9: that one. Writes t20.
    void ResetLevel(const std::string& key_path, int ink) const;
    // After a new status: starts the program for the ink that crossed its
    // level, if any. Returns the ink launched for (1 black, 2 colour) or 0.
    int Check(const std::string& key_path, const StatusRecord& record, const CTargetPrinter& target) const;
    // Starts the program; false when disabled, without program, or the data
    // file or the process could not be made.
    bool Launch(const StatusRecord& record, int ink, int level, const CTargetPrinter& target) const;
};

// The thresholds from a "BorderLine" text, in the order t20, t10, t05, t00.
void ParseBorderLine(const std::string& text, int& t20, int& t10, int& t05, int& t00);

// `text` in double quotes, read back whole by the C runtime's rules.
std::string QuoteArgument(const std::string& text);

}  // namespace monitor
