/*
 * Reads the installer's information file in two ways. read_startup_info walks raw text line by
 * line, tracks the current section, and takes title, version, date, time and LANG from
 * DECOMPRESS_INFO and numbered texts from LANGUAGE_INFO, each value passing through clean_value.
 * read_unpack_info instead asks the platform profile reader for the unpacking fields of a file on
 * disk. The two share only the section name.
 */
#include "fdinst/info_file.h"

#include <charconv>

#include "platform/base/text.h"
#include "platform/machine/profile.h"

namespace fdinst {

namespace {

constexpr std::string_view kDecompressSection = "DECOMPRESS_INFO";
constexpr std::string_view kLanguageSection = "LANGUAGE_INFO";
// Equals kTextSlots; each LANGUAGE_INFO line is tried against the keys "0=" to "20=".
constexpr int kLanguageSlots = 21;

// Only a backslash followed by 'n' becomes a line feed; other backslashes stay, so "a\nb\t" gives
// a, line feed, b, backslash, t.
std::string expand_line_feeds(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A decimal number as the C runtime's atoi reads it: blanks, a sign, digits.
int leading_number(std::string_view text) {
    // Spaces, tabs and one '+' are skipped; from_chars reads a '-' itself and stops at the first
    // non-digit, so " +12abc" gives 12.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    int value = 0;
    // With no digits, or a number too large for int, from_chars leaves `value` unchanged, so those
    // read as 0.
    std::from_chars(text.data() + i, text.data() + text.size(), value);
    return value;
}

}  // namespace

std::string clean_value(std::string_view after_key) {
    std::string value(after_key);
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    // The search starts at index 1, so a leading ';' is kept. For example, "Setup" ; note loses
    // its first quote, is cut to Setup" plus a blank, is trimmed, and loses its last quote, giving
    // Setup.
    if (const auto cut = value.find(';', 1); cut != std::string::npos && !value.empty()) value.resize(cut);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

StartupInfo read_startup_info(std::string_view text) {
    StartupInfo info;
    // Each flag lets only the first matching line set its field, even when that line's value is
    // empty.
    bool have_title = false, have_version = false, have_date = false, have_time = false;
    std::string_view section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Lines split on LF; the last line needs no terminator.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A '[' line switches section anywhere in the file. The name runs to the first ']', or to
        // the line's end without one, and iequals makes "[Language_Info]" match.
        if (!line.empty() && line.front() == '[') {
            const auto close = line.find(']');
            section = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            continue;
        }
        // The key must start the line exactly, so " VERSION=1" or "version=1" gives nothing.
        auto take = [&](std::string_view key, bool& seen, auto&& store) {
            if (seen || !line.starts_with(key)) return;
            seen = true;
            store(clean_value(line.substr(key.size())));
        };
        if (platform::iequals(section, kDecompressSection)) {
            take("EXPLAIN=", have_title, [&](std::string v) { info.title = std::move(v); });
            take("VERSION=", have_version, [&](std::string v) { info.version = std::move(v); });
            take("DATE=", have_date, [&](std::string v) { info.date = std::move(v); });
            take("TIME=", have_time, [&](std::string v) { info.time = std::move(v); });
            // A LANG value with no digits still sets lang, to 0, which choose_texts takes as texts
            // from the file.
            if (!info.lang && line.starts_with("LANG=")) info.lang = leading_number(clean_value(line.substr(5)));
        } else if (platform::iequals(section, kLanguageSection)) {
            // Keys end in '=', so "1=" does not match the line "12=x".
            for (int slot = 0; slot < kLanguageSlots; ++slot) {
                const std::string key = std::to_string(slot) + "=";
                if (line.starts_with(key) && !info.language_texts.contains(slot)) {
                    info.language_texts[slot] = expand_line_feeds(clean_value(line.substr(key.size())));
                }
            }
        }
    }
    return info;
}

UnpackInfo read_unpack_info(const std::filesystem::path& file) {
    namespace profile = platform::profile;
    UnpackInfo info;
    // Absent integers read as the default 0 passed here.
    info.total = profile::read_int(file, kDecompressSection, "TOTAL", 0);
    info.total_size = profile::read_int(file, kDecompressSection, "TOTAL_SIZE", 0);
    info.file = profile::read_string(file, kDecompressSection, "FILE");
    info.exepath = profile::read_string(file, kDecompressSection, "EXEPATH");
    info.param = profile::read_string(file, kDecompressSection, "PARAM");
    return info;
}

}  // namespace fdinst
