// The printer model. The status reply is derived from the state on every
// request rather than kept up to date, so that no combination of assignments
// and commands can leave a stale reply behind.
#include "outside/printer_sim/printer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "outside/printer_sim/printer_command.h"

namespace twsim {

namespace {

// Lower-cases ASCII letters only and leaves every other byte as it is, so keys and keyword values
// match case-insensitively.
std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return out;
}

// Masks to the low byte and prints it as two upper-case hex digits; an IQ level of 100 becomes
// "64" and 5 becomes "05".
std::string hex2(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

// Every model gets the same manufacturer and command-set fields; only the model name varies, and
// the description is the maker word followed by that name.
PrinterModel make_model(std::string key, std::string name, std::vector<std::string> inks) {
    PrinterModel m;
    m.key = std::move(key);
    m.device_id = {"KAVRO", "KPL2,BDC", name, "KAVRO " + name};
    m.inks = std::move(inks);
    return m;
}

// Parses into 64 bits so that anything above `max` is refused rather than wrapped. "0x1F" gives
// 31, "12a" fails because from_chars stops early, and a '-' sign is rejected by the unsigned
// parse.
std::optional<std::uint32_t> parse_number(std::string_view s, std::uint32_t max) {
    int base = 10;
    // The length check needs at least one digit after the prefix, so a bare "0x" stays decimal and
    // fails because parsing stops at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Callers pass the already lower-cased value, so "ON" and "True" are accepted too; anything else
// is a refusal, not false.
std::optional<bool> parse_flag(std::string_view s) {
    if (s == "1" || s == "on" || s == "yes" || s == "true") return true;
    if (s == "0" || s == "off" || s == "no" || s == "false") return false;
    return std::nullopt;
}

// Only called for non-Level marks; a Level mark falls through to the empty string.
const char* mark_text(InkMark m) {
    switch (m) {
        case InkMark::NA: return "NA";
        case InkMark::RE: return "RE";
        case InkMark::WE: return "WE";
        case InkMark::CI: return "CI";
        case InkMark::Level: break;
    }
    return "";
}

// Produces the same words "auto" and "none" that assign accepts back, which lets describe's output
// be re-applied.
std::string setting_text(const Setting& s) {
    switch (s.mode) {
        case Setting::Mode::Auto: return "auto";
        case Setting::Mode::Absent: return "none";
        case Setting::Mode::Value: break;
    }
    return std::to_string(s.value);
}

// Gives the minimum over inks [from, to), or "not available" if the range is empty or any ink in
// it carries a special mark. For example, cyan 40, magenta 70 and yellow 20 give 20, and a single
// RE among them gives navl.
RemainAmount lowest_level(const std::vector<Ink>& inks, std::size_t from, std::size_t to) {
    if (from >= to) return {RemainAmount::Kind::NotAvailable, 0};
    std::uint16_t lowest = 0xFFFF;
    for (std::size_t i = from; i < to; ++i) {
        if (inks[i].mark != InkMark::Level) return {RemainAmount::Kind::NotAvailable, 0};
        lowest = std::min<std::uint16_t>(lowest, inks[i].level);
    }
    return {RemainAmount::Kind::Amount, lowest};
}

// In auto mode the stored amount is kept but hidden, so switching back from auto brings back
// nothing stale in the output.
std::string remain_text(RemainAmount a, bool automatic) {
    if (automatic) return "auto";
    switch (a.kind) {
        case RemainAmount::Kind::NotAvailable: return "navl";
        case RemainAmount::Kind::Busy: return "busy";
        case RemainAmount::Kind::Amount: break;
    }
    return std::to_string(a.amount);
}

// One "key=value" against a state; returns the reason on refusal.
std::optional<std::string> assign(PrinterState& s, std::string_view key_in, std::string_view value) {
    // Only the key and keyword values are lower-cased here; the cartridge maker text is read from
    // the raw `value` further down.
    std::string key = lower(key_in);
    std::string v = lower(value);
    auto number = [&](std::uint32_t max) { return parse_number(v, max); };
    // Tries each form in turn. For example, "st=auto" makes st automatic, "er=none" makes er
    // absent, and "rv=16" is refused because rv's limit is 15.
    auto setting = [&](Setting& target, bool allow_auto, bool allow_none,
                       std::uint32_t max) -> std::optional<std::string> {
        if (allow_auto && v == "auto") target = Setting::automatic();
        else if (allow_none && v == "none") target = Setting::absent();
        else if (auto n = number(max)) target = Setting::of(*n);
        else return "expected a number up to " + std::to_string(max) + (allow_auto ? ", auto" : "") +
                    (allow_none ? ", none" : "");
        return std::nullopt;
    };
    auto flag = [&](bool& target) -> std::optional<std::string> {
        auto f = parse_flag(v);
        if (!f) return "expected 0 or 1";
        target = *f;
        return std::nullopt;
    };

    // The key chooses which of auto and none are allowed and the numeric ceiling; st cannot be
    // absent, and hbm accepts only a number.
    if (key == "st" || key == "state") return setting(s.st, true, false, 255);
    if (key == "er" || key == "error") return setting(s.er, true, true, 255);
    if (key == "rv") return setting(s.rv, false, true, 15);
    if (key == "tc") return setting(s.tc, false, true, 0xFFFF);
    if (key == "rc") return setting(s.rc, false, true, 255);
    if (key == "hbm") return setting(s.hbm, false, false, 255);
    if (key == "paperout") return flag(s.paper_out);
    if (key == "jam") return flag(s.jammed);
    if (key == "printing") return flag(s.printing);
    if (key == "silent") return flag(s.silent);
    // Only stored here; the delay is applied by whoever sends the replies, not by status_fields.
    if (key == "busy") {
        auto n = number(600000);
        if (!n) return "expected a delay in milliseconds (0 to 600000)";
        s.busy_ms = *n;
        return std::nullopt;
    }
    if (key == "lowlevel") {
        auto n = number(100);
        if (!n) return "expected a level from 0 to 100";
        s.low_level = static_cast<std::uint8_t>(*n);
        return std::nullopt;
    }
    if (key == "wr") {
        // Routed through the setting helper only for these two words; the limit of 0 is unused
        // because any other value takes the list path below.
        if (v == "auto" || v == "none") return setting(s.wr, true, true, 0);
        std::vector<std::uint8_t> codes;
        std::string_view rest = v;
        // Splits on commas, and every piece must be a number up to 255. "16,17" gives [16,17],
        // while "16," or ",16" fails on the empty piece.
        while (true) {
            auto comma = rest.find(',');
            auto code = parse_number(rest.substr(0, comma), 255);
            if (!code) return "expected auto, none or up to 10 codes separated by ','";
            codes.push_back(static_cast<std::uint8_t>(*code));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        // The count is checked only after the whole list parses, so a list with a bad code is
        // refused for the code first.
        if (codes.size() > 10) return "at most 10 warning codes";
        s.wr = Setting::of(0);
        s.wr_codes = std::move(codes);
        return std::nullopt;
    }
    if (key.starts_with("ink.")) {
        std::string name = key.substr(4);
        std::vector<std::size_t> targets;
        // The name is resolved in this order: "all", then a 0-based index that is in range, then
        // the ink name. On a four-ink model "ink.9" falls through to name matching and is refused.
        if (name == "all") {
            for (std::size_t i = 0; i < s.inks.size(); ++i) targets.push_back(i);
        } else if (auto index = parse_number(name, 255); index && *index < s.inks.size()) {
            targets.push_back(*index);
        } else {
            for (std::size_t i = 0; i < s.inks.size(); ++i)
                if (s.inks[i].name == name) targets.push_back(i);
        }
        if (targets.empty()) return "this printer has no ink '" + name + "'";
        // A special mark stores level 0. A number stores it with mark Level, which clears any
        // earlier special mark on that ink.
        InkMark mark = InkMark::Level;
        std::uint8_t level = 0;
        if (v == "na") mark = InkMark::NA;
        else if (v == "re") mark = InkMark::RE;
        else if (v == "we") mark = InkMark::WE;
        else if (v == "ci") mark = InkMark::CI;
        else if (auto n = number(252)) level = static_cast<std::uint8_t>(*n);
        else return "expected a level 0 to 252, NA, RE, WE or CI";
        // All targets get the same value, so "ink.all=0" empties every cartridge at once.
        for (auto i : targets) {
            s.inks[i].mark = mark;
            s.inks[i].level = level;
        }
        return std::nullopt;
    }
    if (key.starts_with("remain.")) {
        std::string which = key.substr(7);
        if (which != "black" && which != "color" && which != "colour") return "expected remain.black or remain.color";
        // "color" and "colour" both pick the colour fields; references let each branch below write
        // to whichever cartridge was chosen.
        bool& automatic = which == "black" ? s.remain_black_auto : s.remain_colour_auto;
        RemainAmount& amount = which == "black" ? s.remain_black : s.remain_colour;
        // "auto" only sets the flag and keeps the last fixed amount underneath, as remain_text
        // also shows.
        if (v == "auto") {
            automatic = true;
        } else if (v == "navl") {
            automatic = false;
            amount = {RemainAmount::Kind::NotAvailable, 0};
        } else if (v == "busy") {
            automatic = false;
            amount = {RemainAmount::Kind::Busy, 0};
        } else if (auto n = number(0xFFFF)) {
            automatic = false;
            amount = {RemainAmount::Kind::Amount, static_cast<std::uint16_t>(*n)};
        } else {
            return "expected an amount 0 to 65535, navl, busy or auto";
        }
        return std::nullopt;
    }
    // Keys have the form cart.WHICH.FIELD. The field is split at the first dot after "cart.", so
    // "cart.black" with no field is refused.
    if (key.starts_with("cart.")) {
        std::string rest = key.substr(5);
        auto dot = rest.find('.');
        if (dot == std::string::npos) return "expected cart.black.FIELD or cart.color.FIELD";
        std::string which = rest.substr(0, dot), field = rest.substr(dot + 1);
        if (which != "black" && which != "color" && which != "colour") return "expected cart.black or cart.color";
        CartridgeChip& chip = which == "black" ? s.black_chip : s.colour_chip;
        if (field == "maker") {
            // The text limits keep the maker field usable as one ';'-separated item of the "ii"
            // reply.
            if (value.empty() || value.find(';') != std::string_view::npos ||
                value.find('\n') != std::string_view::npos || value.size() > 64)
                return "expected a maker text of 1 to 64 characters without ';'";
            chip.maker = std::string(value);  // as written, not lower-cased
            return std::nullopt;
        }
        std::uint32_t wide = 0;
        bool is_code = field == "ic1" || field == "ic2";
        // ic1 and ic2 are 16-bit codes, and the other numeric fields are single bytes, so the
        // limit follows the field.
        auto n = number(is_code ? 0xFFFF : 0xFF);
        // The field name is checked before the number, so an unknown field is reported as such
        // even when its value is also bad.
        if (field != "year" && field != "month" && !is_code && field != "ik1" && field != "ik2")
            return "unknown cartridge field '" + field + "' (year, month, ic1, ic2, ik1, ik2, maker)";
        if (!n) return is_code ? "expected a number up to 65535" : "expected a number up to 255";
        wide = *n;
        if (field == "year") chip.year = static_cast<std::uint8_t>(wide);
        else if (field == "month") chip.month = static_cast<std::uint8_t>(wide);
        else if (field == "ic1") chip.ink_code1 = static_cast<std::uint16_t>(wide);
        else if (field == "ic2") chip.ink_code2 = static_cast<std::uint16_t>(wide);
        else if (field == "ik1") chip.ink_kind1 = static_cast<std::uint8_t>(wide);
        else chip.ink_kind2 = static_cast<std::uint8_t>(wide);
        return std::nullopt;
    }
    return "unknown setting '" + std::string(key_in) + "'";
}

}  // namespace

// Built once on first call as a function-local static; returned pointers and references stay valid
// for the rest of the program.
const std::vector<PrinterModel>& printer_models() {
    static const std::vector<PrinterModel> models = {
        make_model("kestrel-800", "Kestrel 800", {"black", "cyan", "magenta", "yellow"}),
        make_model("kestrel-860", "Kestrel 860", {"black", "cyan", "magenta", "yellow", "lightcyan", "lightmagenta"}),
        make_model("kestrel-870", "Kestrel 870",
                   {"black", "cyan", "magenta", "yellow", "lightcyan", "lightmagenta", "darkyellow"}),
    };
    return models;
}

// Matches the lower-cased input against the model key or the lower-cased model name, so "KESTREL
// 860" and "kestrel-860" find the same entry; unknown names give nullptr.
const PrinterModel* find_model(std::string_view name) {
    std::string wanted = lower(name);
    for (const auto& m : printer_models())
        if (m.key == wanted || lower(m.device_id.model) == wanted) return &m;
    return nullptr;
}

// Every ink starts full at level 100 with no special mark, so a new printer reports ready.
Printer::Printer(const PrinterModel& model) : model_(model) {
    for (const auto& name : model.inks) state_.inks.push_back({name, InkMark::Level, 100});
    state_.black_chip = {26, 3, 0x0123, 0x0456, 0x01, 0x02, "KAVRO"};
    state_.colour_chip = {26, 2, 0x0124, 0x0457, 0x01, 0x03, "KAVRO"};
    // The family's channels. 4 and 0x10000003 only deliver status; the
    // command channel 0x10000005 takes commands and returns replies (and
    // answers a status request); 0x10010003 does both, which the ink dialogs
    // need for their status and the monitoring API for its command channel;
    // 0x02000001 gives the record status reply.
    channels_ = {
        {kStatusChannel, kModeStatus, 0},
        {kCommandChannel, kModeCommands | kModeReplies, 0},
        {kCommandStatusChannel, kModeCommands | kModeReplies | kModeStatus, 0},
        {kSecondStatusChannel, kModeStatus, 0},
        {kRecordStatusChannel, kModeStatus, 0},
    };
}

// Linear search over the channel table; a number not in it gives nullptr.
const ChannelInfo* Printer::find_channel(std::uint32_t number) const {
    for (const auto& c : channels_)
        if (static_cast<std::uint32_t>(c.channel) == number) return &c;
    return nullptr;
}

Bytes Printer::device_id() const {
    return encode_device_id(model_.device_id);
}

// Recomputed from state_ on each call, so this method has no cache to keep in step.
StatusFields Printer::status_fields() const {
    const auto& s = state_;
    // What the printer's own conditions say, most serious first.
    std::uint8_t own_st = s.printing ? 3 : 4;
    // A jam outranks paper out, which outranks an empty or marked ink; only the first condition
    // that holds sets ST 00 and its ER.
    std::optional<std::uint8_t> own_er;
    if (s.jammed) {
        own_st = 0;
        own_er = 4;
    } else if (s.paper_out) {
        own_st = 0;
        own_er = 6;
    } else if (std::any_of(s.inks.begin(), s.inks.end(), [](const Ink& i) { return i.empty(); })) {
        own_st = 0;
        own_er = 5;
    }

    StatusFields f;
    // A hand-set er forces ST 00 when st is auto. For example, er=7 with a normal state gives ST
    // 00 and ER 07.
    if (s.st.mode == Setting::Mode::Value) f.st = static_cast<std::uint8_t>(s.st.value);
    else if (s.er.mode == Setting::Mode::Value) f.st = 0;
    else f.st = own_st;

    // A hand-set st suppresses the derived error, so st=4 while jammed reports ready with no ER;
    // er=none leaves f.er empty.
    if (s.er.mode == Setting::Mode::Value) f.er = static_cast<std::uint8_t>(s.er.value);
    else if (s.er.mode == Setting::Mode::Auto && s.st.mode != Setting::Mode::Value) f.er = own_er;

    // IQ has one entry per ink in model order, either a two-digit hex level or the mark's text.
    for (const auto& ink : s.inks) f.iq.push_back(ink.mark == InkMark::Level ? hex2(ink.level) : mark_text(ink.mark));

    if (s.wr.mode == Setting::Mode::Value) {
        f.wr = s.wr_codes;
    } else if (s.wr.mode == Setting::Mode::Auto) {
        // Only inks with levels 1 to low_level warn, since level 0 already counts as empty. Black
        // 5, cyan 50 and magenta 8 with lowlevel 10 give [16, 18], and the list stops at ten
        // codes.
        for (std::size_t i = 0; i < s.inks.size() && f.wr.size() < 10; ++i) {
            const auto& ink = s.inks[i];
            if (ink.mark == InkMark::Level && ink.level > 0 && ink.level <= s.low_level)
                f.wr.push_back(static_cast<std::uint8_t>(16 + i));  // 16 black low, 17.. colour low
        }
    }
    if (s.rv.mode == Setting::Mode::Value) f.rv = static_cast<std::uint8_t>(s.rv.value);
    if (s.tc.mode == Setting::Mode::Value) f.tc = static_cast<std::uint16_t>(s.tc.value);
    if (s.rc.mode == Setting::Mode::Value) f.rc = static_cast<std::uint8_t>(s.rc.value);
    return f;
}

Bytes Printer::status_reply(std::uint32_t channel) const {
    StatusFields f = status_fields();
    // The record reply carries only ST, ER and hbm's value; hbm can only be set to a number, so
    // its value is always meaningful.
    if (channel == kRecordStatusChannel)
        return encode_record_reply(f.st, f.er, static_cast<std::uint8_t>(state_.hbm.value));
    return encode_status_reply(f);
}

// Answers of successive commands are concatenated in decode order; `out` is created only when the
// first answer appears, so it stays empty if no command produced one.
std::optional<Bytes> Printer::handle_commands(std::span<const std::uint8_t> bytes) {
    DecodedCommands decoded = decode_commands(bytes);
    std::optional<Bytes> out;
    for (const auto& c : decoded.commands) {
        auto answer = handle_one(c.name(), c.parameter);
        if (!answer) continue;
        if (!out) out.emplace();
        out->insert(out->end(), answer->begin(), answer->end());
    }
    return out;
}

// Each command also checks the parameter length; a known name with the wrong length goes to the
// not-available answer at the end.
std::optional<Bytes> Printer::handle_one(const std::string& letters, const Bytes& parameter) {
    auto& s = state_;
    bool one_byte = parameter.size() == 1;
    if (letters == "pe" && one_byte) {
        s.paper_out = false;
        // Drops er only if it was hand-set to exactly the paper-out code, so an unrelated hand-set
        // error survives "pe".
        if (s.er == Setting::of(6)) s.er = Setting::automatic();
        return encode_command_answer(letters, parameter[0], true);
    }
    if (letters == "pj" && one_byte) {
        s.jammed = false;
        if (s.er == Setting::of(4)) s.er = Setting::automatic();
        return encode_command_answer(letters, parameter[0], true);
    }
    // Unlike pe and pj, this resets st and er whatever they were, but leaves the jam, paper and
    // ink conditions as they are.
    if (letters == "rs" && one_byte) {
        s.printing = false;
        s.st = Setting::automatic();
        s.er = Setting::automatic();
        return encode_command_answer(letters, parameter[0], true);
    }
    if (letters == "ii" && one_byte) {
        std::vector<CartridgeChip> present;
        // The black chip is listed unless the first ink is NA. The colour chip needs at least two
        // inks with none of the colours NA, so one NA colour hides the whole colour cartridge.
        bool black_present = !s.inks.empty() && s.inks[0].mark != InkMark::NA;
        bool colour_present = s.inks.size() > 1 && std::none_of(s.inks.begin() + 1, s.inks.end(), [](const Ink& i) {
                                  return i.mark == InkMark::NA;
                              });
        if (black_present) present.push_back(s.black_chip);
        if (colour_present) present.push_back(s.colour_chip);
        return encode_ink_information_reply(present);
    }
    if (letters == "ir" && one_byte) {
        // The min() limits the black range to the first ink and yields an empty range for a model
        // with no inks, which gives navl.
        RemainAmount black = s.remain_black_auto ? lowest_level(s.inks, 0, std::min<std::size_t>(1, s.inks.size()))
                                                 : s.remain_black;
        RemainAmount colour = s.remain_colour_auto ? lowest_level(s.inks, 1, s.inks.size()) : s.remain_colour;
        return encode_ink_remain_reply(black, colour);
    }
    // Accepted with a positive answer only when the parameter is exactly six bytes; the printer
    // state is not touched.
    if (letters == "ex" && parameter.size() == 6) return encode_command_answer(letters, parameter[0], true);
    return encode_not_available(letters);
}

// Each assignment is applied to the copy `next`, and the first refusal returns before state_ is
// replaced, so a batch takes effect entirely or not at all.
std::optional<std::string> Printer::apply(const std::vector<std::string>& assignments) {
    PrinterState next = state_;
    for (const auto& a : assignments) {
        std::string_view line = a;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        // Lines are trimmed first, so indented comments and lines holding only spaces or a
        // carriage return are skipped too.
        if (line.empty() || line.front() == '#') continue;
        auto eq = line.find('=');
        // Only the first '=' splits, so a maker text may itself contain '='; an empty key is
        // refused.
        if (eq == std::string_view::npos || eq == 0) return "'" + std::string(line) + "': expected KEY=VALUE";
        if (auto why = assign(next, line.substr(0, eq), line.substr(eq + 1)))
            return "'" + std::string(line) + "': " + *why;
    }
    // Reached only when every line succeeded; the earlier returns leave state_ untouched.
    state_ = std::move(next);
    return std::nullopt;
}

// Writes one key=value line per setting in a form that assign parses back; ink levels are written
// in decimal here, unlike the hex of IQ.
std::string Printer::describe() const {
    const auto& s = state_;
    std::string out;
    auto line = [&](const std::string& k, const std::string& v) { out += k + "=" + v + "\n"; };
    line("st", setting_text(s.st));
    line("er", setting_text(s.er));
    for (const auto& ink : s.inks)
        line("ink." + ink.name, ink.mark == InkMark::Level ? std::to_string(ink.level) : mark_text(ink.mark));
    line("lowlevel", std::to_string(s.low_level));
    // A Value wr is written as its code list, because Setting's own value of 0 does not hold the
    // codes.
    if (s.wr.mode == Setting::Mode::Value) {
        std::string codes;
        for (std::size_t i = 0; i < s.wr_codes.size(); ++i) codes += (i ? "," : "") + std::to_string(s.wr_codes[i]);
        line("wr", codes);
    } else {
        line("wr", setting_text(s.wr));
    }
    line("rv", setting_text(s.rv));
    line("tc", setting_text(s.tc));
    line("rc", setting_text(s.rc));
    line("paperout", s.paper_out ? "1" : "0");
    line("jam", s.jammed ? "1" : "0");
    line("printing", s.printing ? "1" : "0");
    line("busy", std::to_string(s.busy_ms));
    line("silent", s.silent ? "1" : "0");
    line("hbm", setting_text(s.hbm));
    line("remain.black", remain_text(s.remain_black, s.remain_black_auto));
    line("remain.color", remain_text(s.remain_colour, s.remain_colour_auto));
    // Index 0 writes the black chip and index 1 the colour chip, using the same key prefixes that
    // assign accepts.
    for (int which = 0; which < 2; ++which) {
        const CartridgeChip& c = which == 0 ? s.black_chip : s.colour_chip;
        std::string p = which == 0 ? "cart.black." : "cart.color.";
        line(p + "year", std::to_string(c.year));
        line(p + "month", std::to_string(c.month));
        char code[16];
        // Hex with "0x" so that parse_number reads the code back in base 16; 0x0123 round-trips as
        // 291.
        std::snprintf(code, sizeof code, "0x%04X", c.ink_code1);
        line(p + "ic1", code);
        std::snprintf(code, sizeof code, "0x%04X", c.ink_code2);
        line(p + "ic2", code);
        line(p + "ik1", std::to_string(c.ink_kind1));
        line(p + "ik2", std::to_string(c.ink_kind2));
        line(p + "maker", c.maker);
    }
    return out;
}

}  // namespace twsim
