/*
 * Works out the ink fields of a status record. ink_condition_bits classifies the first IQ value as
 * black and the first special value after it as colour. It returns a paired code when both classes
 * match, single bits otherwise, and falls back on the lowest level when no value is special.
 * ink_warning_word starts from the status number or the WR codes, and merges those condition bits
 * when ER is 5 or ST is 8.
 */
#include "monitor/status/ink_condition.h"

#include <algorithm>

namespace monitor {
namespace {

enum class InkClass { None, Empty, Missing, Replace, Ci };

InkClass class_of(std::uint8_t v) {
    switch (v) {
        case 0: return InkClass::Empty;
        case kInkNotAvailable: return InkClass::Missing;
        case kInkReplace: return InkClass::Replace;
        case kInkCi: return InkClass::Ci;
        default: return InkClass::None;
    }
}

bool is_colour_low(std::uint8_t code, int colour_count) {
    // The last colour-low code is 16 plus the colours other than black: 7 colours give 22, 6 give
    // 21 and 4 give 19. Any other count gives 0, so no code counts as colour low.
    int last = colour_count == 7 ? 22 : colour_count == 6 ? 21 : colour_count == 4 ? 19 : 0;
    return code >= kWarningFirstColourLow && code <= last;
}

}  // namespace

std::uint8_t ink_condition_bits(const StatusRecord& r) {
    // Only the values the printer gave count: a record without IQ items
    // says nothing about ink.
    const int count = std::min<int>(r.iq_count, kMaxInkItems);
    if (count == 0) return 0;
    const InkClass black = class_of(r.iq[0]);
    InkClass colour = InkClass::None;
    for (int k = 1; k < count; ++k) {
        colour = class_of(r.iq[k]);
        if (colour != InkClass::None) break;
    }
    // When both classes match, the paired code is returned, and two None classes fall through.
    // Example: iq = {0, 50, 0} gives black Empty and, skipping 50, colour Empty, so 0x11.
    if (black == colour) {
        switch (black) {
            case InkClass::Replace: return 0x22;
            case InkClass::Missing: return 0x44;
            case InkClass::Empty: return 0x11;
            case InkClass::Ci: return 0x88;
            case InkClass::None: break;
        }
    }
    std::uint8_t bits = 0;
    if (black == InkClass::Replace) bits |= kInkBlackReplace;
    if (colour == InkClass::Replace) bits |= kInkColourReplace;
    if (black == InkClass::Missing) bits |= kInkBlackMissing;
    if (colour == InkClass::Missing) bits |= kInkColourMissing;
    if (black == InkClass::Empty) bits |= kInkBlackEmpty;
    if (colour == InkClass::Empty) bits |= kInkColourEmpty;
    if (black == InkClass::Ci) bits |= kInkBlackCi;
    if (colour == InkClass::Ci) bits |= kInkColourCi;
    if (bits != 0) return bits;

    // This is reached only when no IQ value is special. Example: iq = {30, 10, 40} has its lowest
    // value on a colour, giving 0x10, and {10, 10, 40} gives 0x11. With one item the colour range
    // is empty, so the result is 0x01.
    const std::uint8_t lowest = *std::min_element(r.iq, r.iq + count);
    const bool colour_at_lowest = std::find(r.iq + 1, r.iq + count, lowest) != r.iq + count;
    if (r.iq[0] != lowest) return kInkColourEmpty;
    return colour_at_lowest ? 0x11 : kInkBlackEmpty;
}

std::uint16_t ink_warning_word(const StatusRecord& r, int status_number, int colour_count) {
    if (status_number == 2) return kInkWarningBothOut;
    if (status_number == 20) return kInkWarningBothLow;
    std::uint16_t word = 0;
    const int codes = std::min<int>(r.wr_count, kMaxWarningCodes);
    if (codes > 0) {
        if (r.wr[0] == kWarningBlackLow) {
            word = kInkWarningBlackLow;
            if (codes > 1 && is_colour_low(r.wr[1], colour_count)) word |= kInkWarningColourLow;
        } else if (is_colour_low(r.wr[0], colour_count)) {
            word = kInkWarningColourLow;
        }
    }
    // A both-empty result replaces the whole word with 0x11; any other bits are added to the
    // low-ink bits.
    if (r.er == 5 || r.st == 8) {
        std::uint8_t bits = ink_condition_bits(r);
        if (bits == 0x11) word = kInkWarningBothOut;
        else word |= bits;
    }
    return word;
}

}  // namespace monitor
