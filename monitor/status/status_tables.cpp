/*
 * Holds the three status tables as constant data, plus the two searches over them.
 * match_status_code walks the code table from the top and returns the first row a record fits, and
 * find_layout looks up a layout row by key.
 */
#include "monitor/status/status_tables.h"

#include "monitor/status/ink_condition.h"

namespace monitor {
namespace {

constexpr WrMatch any = WrMatch::Any;

// The first match decides, so order carries meaning: row 21 catches every ST 0 record and row 35
// every record, so an ST 0 row placed behind row 21, or any row behind row 35, would never match.
// Two-bit ink masks come before their single bits, so ER 5 with bits 0x02 and 0x20 gives 57 at row
// 4, not 23 at row 5. ER 5 with none of the masks met falls to row 21, status 9.
constexpr StatusCodeRow kCodes[] = {
    // ST     ER       WR               ink   status
    {0, kAbsent, WrMatch::None, 0, 0, 21},  // 0
    {0, 0, any, 0, 0, 14},
    {0, 1, any, 0, 0, 18},
    {0, 4, any, 0, 0, 6},
    {0, 5, any, 0, 0x22, 57},
    {0, 5, any, 0, 0x02, 23},  // 5
    {0, 5, any, 0, 0x20, 24},
    {0, 5, any, 0, 0x44, 25},
    {0, 5, any, 0, 0x04, 26},
    {0, 5, any, 0, 0x40, 27},
    {0, 5, any, 0, 0x11, 2},  // 10
    {0, 5, any, 0, 0x01, 3},
    {0, 5, any, 0, 0x10, 4},
    {0, 5, any, 0, 0x88, 57},
    {0, 5, any, 0, 0x08, 23},
    {0, 5, any, 0, 0x80, 24},  // 15
    {0, 6, any, 0, 0, 5},
    {0, 16, any, 0, 0, 31},
    {0, 18, any, 0, 0, 30},
    {0, 28, any, 0, 0, 54},
    {0, 29, any, 0, 0, 55},  // 20
    {0, kAny, any, 0, 0, 9},
    {8, kAny, any, 0, 0, 19},
    {kAny, kAny, WrMatch::First, 16, 0, 12},
    {kAny, kAny, WrMatch::First, 17, 0, 13},
    {kAny, kAny, WrMatch::First, 18, 0, 13},  // 25
    {kAny, kAny, WrMatch::First, 19, 0, 13},
    {kAny, kAny, WrMatch::First, 20, 0, 13},
    {kAny, kAny, WrMatch::First, 21, 0, 13},
    {kAny, kAny, WrMatch::First, 22, 0, 13},
    {1, kAny, any, 0, 0, 17},  // 30
    {2, kAny, any, 0, 0, 11},
    {3, kAny, any, 0, 0, 11},
    {4, kAny, any, 0, 0, 1},
    {7, kAny, any, 0, 0, 10},
    {kAny, kAny, any, 0, 0, 21},  // 35
};
static_assert(std::size(kCodes) == 36);

// Rows are keyed by reply kind and status number; status -1 is a kind's default row, and kind 0
// holds 1000 and its own default. layout is a kLayouts key, and ink_slot -1, sound_id 0 and
// sub_button 0 mean none.
constexpr StatusInfoRow kInfo[] = {
    // kind status group notify title message layout slot trouble 0 sound main sub
    {1, 14, 12, 12, 3506, 3006, 7, -1, 0, 0, 16010, 1601, 0},  // 0
    {1, 18, 999, 12, 3507, 3007, 1, -1, 0, 0, 0, 1612, 0},
    {1, 6, 5, 12, 3510, 3010, 4, -1, 2, 0, 16003, 1605, 0},
    {1, 2, 10, 12, 3524, 3024, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 3, 10, 12, 3521, 3021, 2, 1, 1, 0, 16008, 1612, 0},
    {1, 4, 10, 12, 3522, 3022, 2, 2, 1, 0, 16008, 1612, 0},  // 5
    {1, 25, 10, 12, 3533, 3029, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 26, 10, 12, 3534, 3030, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 27, 10, 12, 3535, 3031, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 57, 10, 12, 3536, 3032, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 23, 10, 12, 3537, 3033, 2, 0, 1, 0, 16008, 1612, 0},  // 10
    {1, 24, 10, 12, 3538, 3034, 2, 0, 1, 0, 16008, 1612, 0},
    {1, 5, 3, 12, 3512, 3012, 3, -1, 0, 0, 16001, 1606, 1608},
    {1, 31, 12, 12, 3532, 3028, 7, -1, 0, 0, 16010, 1601, 0},
    {1, 30, 12, 12, 3531, 3027, 9, -1, 0, 0, 16010, 1601, 0},
    {1, 54, 12, 12, 3560, 3056, 7, -1, 0, 0, 16010, 1601, 0},  // 15
    {1, 55, 12, 12, 3561, 3057, 7, -1, 0, 0, 16010, 1601, 0},
    {1, 9, 12, 12, 3514, 3014, 7, -1, 0, 0, 16010, 1601, 0},
    {1, 17, 999, 12, 3501, 3001, 1, -1, 0, 0, 0, 1601, 0},
    {1, 11, 999, 999, 3502, 3002, 1, -1, 0, 0, 0, 1600, 0},
    {1, 1, 1, 1, 3504, 3004, 1, -1, 0, 0, 0, 1600, 0},  // 20
    {1, 10, 1, 1, 3523, 3023, 1, -1, 0, 0, 0, 1601, 0},
    {1, 19, 12, 12, 3526, 3026, 2, 0, 1, 0, 16010, 1601, 0},
    {1, 20, 9, 9, 3555, 3051, 5, 0, 1, 0, 16007, 1601, 0},
    {1, 12, 9, 9, 3519, 3019, 5, 1, 1, 0, 16007, 1601, 0},
    {1, 13, 9, 9, 3520, 3020, 5, 2, 1, 0, 16007, 1601, 0},  // 25
    {1, 16, 12, 12, 3525, 3025, 7, -1, 0, 0, 16010, 1601, 0},
    {1, 21, 11, 11, 3528, 2002, 6, -1, 0, 0, 16009, 1601, 0},
    {1, 22, 14, 14, 3528, 2002, 6, -1, 0, 0, 16009, 1601, 0},
    {1, -1, 12, 12, 3529, 2101, 7, -1, 0, 0, 16010, 1601, 0},
    {2, 22, 11, 11, 3528, 2002, 6, -1, 0, 0, 16009, 1601, 0},  // 30
    {2, -1, 11, 11, 3530, 2102, 6, -1, 0, 0, 16009, 1601, 0},
    {0, 1000, 1, 1, 3527, 2001, 1, -1, 0, 0, 0, 1600, 0},
    {0, -1, 11, 11, 3528, 2002, 6, -1, 0, 0, 16009, 1600, 0},
};
static_assert(std::size(kInfo) == 34);

// Keys 1 to 11 appear once each, so find_layout's first match is the only one; keys 3, 10 and 11
// add a blinking overlay.
constexpr LayoutRow kLayouts[] = {
    {1, 511, 1, 759, 0, 0},   {2, 512, 1, 761, 0, 1},   {3, 512, 1, 760, 770, 1}, {4, 512, 1, 752, 0, 1},
    {5, 510, 1, 761, 0, 1},   {6, 512, 1, 750, 0, 1},   {7, 512, 1, 758, 0, 1},   {8, 510, 1, 758, 0, 1},
    {9, 512, 1, 760, 0, 1},   {10, 512, 1, 758, 776, 1}, {11, 512, 1, 760, 776, 1},
};

// wanted is an int, so -1 means any, while 0xFF (kAbsent) equals an absent byte.
bool byte_matches(int wanted, std::uint8_t value) { return wanted == kAny || wanted == value; }

}  // namespace

const std::span<const StatusCodeRow> kStatusCodeTable(kCodes);
const std::span<const StatusInfoRow> kStatusInfoTable(kInfo);
const std::span<const LayoutRow> kLayoutTable(kLayouts);

StatusCodeMatch match_status_code(const StatusRecord& r) {
    // This is worked out only when a row with an ink mask is reached with ST and ER matching,
    // which needs ST 0 and ER 5.
    std::optional<std::uint8_t> ink;
    for (std::size_t row = 0; row < kStatusCodeTable.size(); ++row) {
        const StatusCodeRow& c = kStatusCodeTable[row];
        if (!byte_matches(c.st, r.st) || !byte_matches(c.er, r.er)) continue;
        if (c.wr == WrMatch::None && r.wr_count != 0) continue;
        // WR rows 23 to 29 see only records whose ST is neither 0 nor 8. Example: ST 2 with first
        // WR 17 fails rows 0 to 22 on ST and row 23, which wants 16, then matches row 24, giving
        // status 13.
        if (c.wr == WrMatch::First && (r.wr_count == 0 || r.wr[0] != c.wr_first)) continue;
        if (c.ink_mask != 0) {
            if (!ink) ink = ink_condition_bits(r);
            // Every mask bit must be set: mask 0x22 with only 0x02 set fails, and row 5 then gives
            // 23.
            if ((*ink & c.ink_mask) != c.ink_mask) continue;
        }
        return {static_cast<int>(row), c.status};
    }
    // Not reached: the last row matches every record.
    return {static_cast<int>(kStatusCodeTable.size()) - 1, kStatusCodeTable.back().status};
}

std::optional<LayoutRow> find_layout(int key) {
    // A linear scan; a key with no row, such as 0, gives nothing.
    for (const auto& row : kLayoutTable)
        if (row.key == key) return row;
    return std::nullopt;
}

}  // namespace monitor
