// The status tables, as data in their row order: the status code table
// (status record -> status number), the status-information table (reply kind
// and status number -> what the window shows) and the layout table (what the
// status pane draws). Searches are first match; the texts, pictures, icons
// and sounds are resource ids of the model's resource library.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "monitor/status/status_record.h"

namespace monitor {

// --- Status code table ------------------------------------------------------

enum class WrMatch : std::uint8_t { Any, None, First };

// One row: ST and ER compare with the stored byte (absent is 0xFF) unless
// `any`; WR as WrMatch; an ink mask, when non-zero, needs all its bits in
// the ink-condition bits.
struct StatusCodeRow {
    int st;  // -1: any
    int er;  // -1: any
    WrMatch wr;
    std::uint8_t wr_first;
    std::uint8_t ink_mask;
    int status;
};
inline constexpr int kAny = -1;
inline constexpr int kAbsent = 0xFF;

extern const std::span<const StatusCodeRow> kStatusCodeTable;

// The row a record matches and its status number; the ink-condition bits are
// worked out at most once, for the first row that needs them. Every record
// matches some row (the last row matches all).
struct StatusCodeMatch {
    int row;
    int status;
};
StatusCodeMatch match_status_code(const StatusRecord& record);

// --- Status-information table -----------------------------------------------

// Main buttons (string ids of their captions) and the sub button.
inline constexpr int kButtonClose = 1600;
inline constexpr int kButtonStop = 1601;           // IDS_STOP: cancel the print job
inline constexpr int kButtonDischargePaper = 1605;  // IDS_DISCHARGE_PAPER: "pj"
inline constexpr int kButtonInkCancel = 1606;       // IDS_INK_CANCEL: "rs", then cancel the job
inline constexpr int kButtonInkStopReset = 1612;    // IDS_INK_STOPRESET: the same
inline constexpr int kSubButtonPaperOut = 1608;     // "pe"

// Status numbers the monitor sets itself.
inline constexpr int kStatusWrongModel = 16;
inline constexpr int kStatusCommunicationError = 21;
inline constexpr int kStatusCommunicationErrorPrinting = 22;
inline constexpr int kStatusNone = 1000;
inline constexpr int kStatusDefault = -1;  // a kind's default row

struct StatusInfoRow {
    int kind;
    int status;
    int sound_group;
    int notify_id;
    int title_id;
    int message_id;
    int layout;
    int ink_slot;  // -1 none
    int trouble_no;
    int reserved;  // 0 in every row
    int sound_id;  // 0 none
    int main_button;
    int sub_button;  // 0 none

    bool operator==(const StatusInfoRow&) const = default;
};
static_assert(sizeof(StatusInfoRow) == 13 * 4);

extern const std::span<const StatusInfoRow> kStatusInfoTable;

// --- Layout table -----------------------------------------------------------

struct LayoutRow {
    int key;
    int picture;  // bitmap
    int one;      // 1 in every row
    int state_icon;
    int blinking_overlay;  // icon blinking every 500 ms, 0 none
    int state_icon_flag;

    bool operator==(const LayoutRow&) const = default;
};
static_assert(sizeof(LayoutRow) == 6 * 4);

extern const std::span<const LayoutRow> kLayoutTable;

// The row with that key; nothing when there is none.
std::optional<LayoutRow> find_layout(int key);

}  // namespace monitor
