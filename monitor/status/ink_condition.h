// What the ink fields of a status record say: the ink-condition bits (from
// the IQ values) and the ink-warning word (from the WR codes, the status
// number and the ink colour count), kept at offset 14 of the record.
//
// Ink-condition bits: the black cartridge (first IQ value) and the colour
// cartridges (the others, the first special value among them counting):
//   0x01 black empty        0x10 colour empty        0x11 both empty
//   0x02 black replace      0x20 colour replace      0x22 both replace
//   0x04 black not there    0x40 colour not there    0x44 both not there
//   0x08 black CI           0x80 colour CI           0x88 both CI
// With no special value at all, the lowest level decides: a colour lower
// than black 0x10, black alone lowest 0x01, black sharing the lowest 0x11.
// Pure functions.
#pragma once

#include <cstdint>

#include "monitor/status/status_record.h"

namespace monitor {

inline constexpr std::uint8_t kInkBlackEmpty = 0x01;
inline constexpr std::uint8_t kInkBlackReplace = 0x02;
inline constexpr std::uint8_t kInkBlackMissing = 0x04;
inline constexpr std::uint8_t kInkBlackCi = 0x08;
inline constexpr std::uint8_t kInkColourEmpty = 0x10;
inline constexpr std::uint8_t kInkColourReplace = 0x20;
inline constexpr std::uint8_t kInkColourMissing = 0x40;
inline constexpr std::uint8_t kInkColourCi = 0x80;

// The WR codes: black low, then one per colour.
inline constexpr std::uint8_t kWarningBlackLow = 16;
inline constexpr std::uint8_t kWarningFirstColourLow = 17;

inline constexpr std::uint16_t kInkWarningBothOut = 0x11;
inline constexpr std::uint16_t kInkWarningBlackLow = 0x100;
inline constexpr std::uint16_t kInkWarningColourLow = 0x200;
inline constexpr std::uint16_t kInkWarningBothLow = 0x300;

std::uint8_t ink_condition_bits(const StatusRecord& record);

// `colour_count`: the printer's ink colours, black included (4, 6 or 7).
std::uint16_t ink_warning_word(const StatusRecord& record, int status_number, int colour_count);

}  // namespace monitor
