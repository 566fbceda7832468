// The version query: GetVersionEx / GetVersion, GetComputerName and GetACP,
// answered from the computer's facts (machine_root.h), so tests switch a
// computer between Windows 95/98 (platform 1) and the NT family (platform 2,
// major 4 or 5), or to another ANSI code page, by rewriting them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/win_error.h"
#include "platform/machine/machine_root.h"

namespace platform {

inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

// Fails only when the machine root cannot be read.
Result<WindowsVersion> get_version_ex();

// GetVersion's packed form: major in the low byte, minor in the next, the build
// in the high word, and bit 31 set on Windows 95/98.
std::uint32_t get_version();

// GetComputerName.
std::string get_computer_name();

// GetACP: the computer's ANSI code page (the AnsiCodePage fact, 1252 unless
// set); 1252 when the machine root cannot be read.
std::uint32_t get_acp();

// GetUserDefaultLangID: "UserLanguage" of machine.ini's [Machine] section, a
// decimal LANGID (primary language in the low 10 bits, sublanguage above);
// 1033, English (United States), when it is missing or out of range.
std::uint16_t get_user_default_lang_id();

}  // namespace platform
