// The two readers of the installer's information file.
//
// The start-up line reader takes the values shown before anything is unpacked:
// the title, version, date, time, the language and the [LANGUAGE_INFO] texts.
// A line gives a value only when it begins with the key, "=" included (no
// blanks before it, letter case as written); the first such line of its section
// wins. Section headers compare without regard to letter case. Its values are
// cleaned (clean_value) and kept as the file's ANSI bytes.
//
// The unpacking reader is the platform's profile reader: section
// "DECOMPRESS_INFO", TOTAL and TOTAL_SIZE as integers (0 when absent), FILE,
// EXEPATH and PARAM as strings, with the profile reader's own trimming.
//
// Both take untrusted text and never fail: what is missing reads as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace fdinst {

inline constexpr std::string_view kDefaultTitle = "KAVRO FD Installer";

struct StartupInfo {
    std::string title{kDefaultTitle};
    std::string version;
    std::string date;
    std::string time;
    std::optional<int> lang;                // "LANG=" as a decimal number
    std::map<int, std::string> language_texts;  // [LANGUAGE_INFO] "0=" .. "20=", "\n" turned into line feeds
};

// The cleaning of a value taken right after its key: one opening double quote
// dropped, a ";" after the first character cuts a comment, trailing blanks go,
// then one closing double quote.
std::string clean_value(std::string_view after_key);

StartupInfo read_startup_info(std::string_view text);

struct UnpackInfo {
    std::int32_t total = 0;
    std::int32_t total_size = 0;
    std::string file;
    std::string exepath;
    std::string param;
};

UnpackInfo read_unpack_info(const std::filesystem::path& file);

}  // namespace fdinst
