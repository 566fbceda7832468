/*
 * Decides after each status whether to prompt for ink, and starts the driver's ink-order program.
 * Load reads the driver's settings once. Check judges the black ink and the lowest colour ink
 * against levels read through ReadLevel, and re-arms a level with ResetLevel once its ink is back
 * at t20. It then hands the chosen ink to Launch, which writes the ink levels to a temporary file
 * and starts the program with quoted names.
 */
#include "monitor/api/ink_order.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "monitor/link/tw_api_base.h"
#include "monitor/trace/monitor_trace.h"
#include "platform/machine/paths.h"
#include "platform/system/files.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"

namespace monitor {
namespace {

using platform::RegKey;
using platform::RootKey;

constexpr const char* kLevelNames[] = {"InkOrderLevelBlack", "InkOrderLevelColor", "InkOrderLevelB",
                                       "InkOrderLevelC",     "InkOrderLevelM",     "InkOrderLevelY",
                                       "InkOrderLevelLC",    "InkOrderLevelLM",    "InkOrderLevelDY"};
constexpr int kInkBlack = 1;
constexpr int kInkColour = 2;
constexpr int kPromptOnlyWhenEmpty = 100;

std::string read_string(RootKey root, const std::string& path, const char* name) {
    auto key = RegKey::open(root, path);
    if (!key) return {};
    auto value = key->query_string(name);
    return value ? *value : std::string();
}

// The levels a tank type keeps, as ink numbers.
std::vector<int> tank_levels(const std::string& type) {
    // An unknown tank type keeps no levels, so resetting ink 0 writes nothing.
    if (type == "4" || type == "6" || type == "7") return {1, 2};
    if (type == "S4") return {3, 4, 5, 6};
    if (type == "S6") return {3, 4, 5, 6, 7, 8};
    if (type == "S7") return {3, 4, 5, 6, 7, 8, 9};
    return {};
}

}  // namespace

// Each threshold needs a comma after it; the one without a comma, and every one after it, becomes
// 0. Example: "20,10,5,3" gives 20, 10, 5 and 0, while "20,10,5,3," gives 20, 10, 5 and 3.
void ParseBorderLine(const std::string& text, int& t20, int& t10, int& t05, int& t00) {
    std::string rest = text;
    for (int* t : {&t20, &t10, &t05, &t00}) {
        auto comma = rest.find(',');
        if (comma == std::string::npos) {
            *t = 0;
            continue;
        }
        *t = static_cast<int>(std::strtol(rest.substr(0, comma).c_str(), nullptr, 10));
        rest = rest.substr(comma + 1);
    }
}

std::string QuoteArgument(const std::string& text) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') out.append(backslashes * 2 + 1, '\\');
        else out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    return out + "\"";
}

InkOrderSettings InkOrderSettings::Load(const std::string& driver_name) {
    InkOrderSettings s;
    const std::string driver_key = std::string(kDriverKeyPrefix) + driver_name;
    s.program = read_string(RootKey::LocalMachine, driver_key, "DepExe");
    s.tank_type = read_string(RootKey::LocalMachine, driver_key + "\\InkOrder", "InkTankType");
    // The feature is on only when InkTankType is set.
    s.enabled = !s.tank_type.empty();
    const std::string io_key = "Software\\KAVRO\\" + driver_name + " IO_URL";
    const std::string border = read_string(RootKey::LocalMachine, io_key, "BorderLine");
    // A BorderLine that is present replaces all four defaults, so a short one leaves zeros.
    if (!border.empty()) ParseBorderLine(border, s.t20, s.t10, s.t05, s.t00);
    if (auto key = RegKey::open(RootKey::LocalMachine, io_key))
        if (auto popup = key->query_dword("EnablePopup")) s.popup = *popup == 1;
    return s;
}

int InkOrderSettings::ReadLevel(const std::string& key_path, int ink) const {
    if (!enabled || ink < 1 || ink > 9) return -1;
    auto key = RegKey::open(RootKey::CurrentUser, key_path);
    if (!key) return -1;
    auto value = key->query_dword(kLevelNames[ink - 1]);
    return value ? static_cast<int>(*value) : -1;
}

void InkOrderSettings::ResetLevel(const std::string& key_path, int ink) const {
    if (!enabled || ink < 0 || ink > 9) return;
    auto created = RegKey::create(RootKey::CurrentUser, key_path);
    if (!created) return;
    const RegKey& key = created->key;
    if (ink == 0) {
        for (int i : tank_levels(tank_type))
            if (!key.query_dword(kLevelNames[i - 1])) (void)key.set_dword(kLevelNames[i - 1], static_cast<std::uint32_t>(t20));
        return;
    }
    (void)key.set_dword(kLevelNames[ink - 1], static_cast<std::uint32_t>(t20));
}

int InkOrderSettings::Check(const std::string& key_path, const StatusRecord& record, const CTargetPrinter& target) const {
    if (!popup) return 0;
    // Black is the first ink; colour is the lowest of the rest.
    const int count = std::min<int>(record.iq_count, kMaxInkItems);
    const int black = count >= 1 ? record.iq[0] : 0;
    int colour = 0;
    if (count >= 2) {
        colour = record.iq[1];
        for (int i = 2; i < count; ++i) colour = std::min<int>(colour, record.iq[i]);
    }
    struct Trigger {
        bool on = false;
        int level = 0;
    };
    auto judge = [&](int ink, int value) {
        Trigger t;
        const int level = ReadLevel(key_path, ink);
        // An empty ink always triggers, with level 0.
        if (value == 0) return Trigger{true, 0};
        if (value >= t20) {
            ResetLevel(key_path, ink);
        } else if (level != kPromptOnlyWhenEmpty && static_cast<unsigned>(level) > static_cast<unsigned>(value)) {
            t = {true, level};
        }
        return t;
    };
    const Trigger b = judge(kInkBlack, black);
    const Trigger c = judge(kInkColour, colour);
    int ink = 0, level = 0;
    if (b.on && c.on) {
        // When both trigger, the lower ink wins, and a tie goes to black.
        if (colour < black) ink = kInkColour, level = c.level;
        else ink = kInkBlack, level = b.level;
    } else if (b.on) {
        ink = kInkBlack, level = b.level;
    } else if (c.on) {
        ink = kInkColour, level = c.level;
    }
    if (ink == 0) return 0;
    return Launch(record, ink, level, target) ? ink : 0;
}

bool InkOrderSettings::Launch(const StatusRecord& record, int ink, int level, const CTargetPrinter& target) const {
    if (!enabled || program.empty()) return false;
    std::string when;
    // The level picks the name of the threshold equal to it, the last in this order if several are
    // equal, and a level matching none leaves the name empty. Example: the empty-ink level 0 with
    // t00 = 0 gives AUTO00.
    for (auto [threshold, name] : {std::pair{t20, "AUTO20"}, {t10, "AUTO10"}, {t05, "AUTO05"}, {t00, "AUTO00"}})
        if (level == threshold) when = name;
    std::string line = program + " /A /T " + QuoteArgument(when) + " /P " + QuoteArgument(target.printer_name) +
                       " /D " + QuoteArgument(target.driver_name) + " /M " + QuoteArgument(target.model_id) +
                       " /O " + QuoteArgument(target.port_name);

    auto temp = platform::get_temp_path();
    if (!temp) return false;
    auto file = platform::get_temp_file_name(*temp, "K_S", 0);
    if (!file) return false;
    std::string levels;
    const int count = std::min<int>(record.iq_count, kMaxInkItems);
    for (int i = 0; i < count; ++i) {
        char hex[3];
        // Each level is written as two upper-case hex digits, so levels 30 and 5 give "1E05".
        std::snprintf(hex, sizeof hex, "%02X", record.iq[i]);
        levels += hex;
    }
    {
        auto host = platform::to_host_path(*file);
        if (!host) return false;
        std::ofstream out(*host, std::ios::binary | std::ios::trunc);
        out << "/L \"" << levels << "\"\n" << "/C \"" << ink << "\"\n";
        if (!out) return false;
    }
    // The program gets the file's own path, not the host path it was written through.
    line += " /F " + QuoteArgument(*file);
    trace("InkOrder : %s\n", line.c_str());
    auto started = platform::create_process(line);
    if (!started) return false;
    platform::close_handle(started->process);
    return true;
}

}  // namespace monitor
