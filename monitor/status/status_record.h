// The printer's status replies and the 34-byte status record they decode to.
//
// Which decoder applies depends on the channel the reply came from
// (reply_kind_of_channel): kind 1 is the text reply, kind 2 the record reply.
//
// Kind 1, text:  "@BDC ST\r\n" (byte for byte), fields "XX:value;", then a
// terminator byte 0x0C or 0xFF within the length. Fields (codes without
// regard to case):
//   ST: ER: RC:  2 hex digits
//   IQ:          1 to 10 items of 2 characters: "NA" 0xFF, "RE"/"WE" 0xFE,
//                "CI" 0xFD, else 2 hex digits (a percentage; above 100 is 100)
//   WR:          1 to 10 codes of 2 hex digits, each optionally followed by ","
//   RV:          1 hex digit
//   TC:          4 hex digits, high byte first
// Anything else is passed over one byte at a time. Accepted only with a
// terminator and at least one ST field.
//
// Kind 2, records: "hbm" (any case), then [code][length][length bytes]...;
// the record 0xFE carries the status number in its first data byte, 0xFF
// ends the scan (and refuses).
//
// The record, little-endian:
//   0 ST   1 ER   2 IQ count   3..12 IQ values   13 zero
//   14 ink-warning word (u16, computed)   16 WR count   17..26 WR codes
//   27 RV   28 zero (u16)   30 TC (u16)   32 RC   33 zero
// Absent: ST, ER, RC 0xFF; TC 0xFFFF; the rest 0.
//
// Replies come from printers, so the decoders take untrusted bytes: they
// never read at or past the length they are given, and refuse what they
// cannot read whole rather than guess (a bad WR digit included). Pure and
// thread-safe; written so a fuzzer can call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace monitor {

inline constexpr int kMaxInkItems = 10;
inline constexpr int kMaxWarningCodes = 10;

struct StatusRecord {
    std::uint8_t st = 0;
    std::uint8_t er = 0;
    std::uint8_t iq_count = 0;
    std::uint8_t iq[kMaxInkItems] = {};
    std::uint8_t zero13 = 0;
    std::uint16_t ink_warning = 0;
    std::uint8_t wr_count = 0;
    std::uint8_t wr[kMaxWarningCodes] = {};
    std::uint8_t rv = 0;
    std::uint16_t zero28 = 0;
    std::uint16_t tc = 0;
    std::uint8_t rc = 0;
    std::uint8_t zero33 = 0;

    bool operator==(const StatusRecord&) const = default;
};
inline constexpr std::size_t kStatusRecordSize = 34;
static_assert(sizeof(StatusRecord) == kStatusRecordSize);
static_assert(offsetof(StatusRecord, st) == 0 && offsetof(StatusRecord, er) == 1);
static_assert(offsetof(StatusRecord, iq_count) == 2 && offsetof(StatusRecord, iq) == 3);
static_assert(offsetof(StatusRecord, ink_warning) == 14 && offsetof(StatusRecord, wr_count) == 16);
static_assert(offsetof(StatusRecord, wr) == 17 && offsetof(StatusRecord, rv) == 27);
static_assert(offsetof(StatusRecord, tc) == 30 && offsetof(StatusRecord, rc) == 32);

// The record's 34 bytes, little-endian whatever the host.
std::array<std::uint8_t, kStatusRecordSize> encode_status_record(const StatusRecord& record);

inline constexpr std::uint8_t kAbsentByte = 0xFF;
inline constexpr std::uint16_t kAbsentTc = 0xFFFF;
inline constexpr std::uint8_t kInkNotAvailable = 0xFF;  // "NA"
inline constexpr std::uint8_t kInkReplace = 0xFE;       // "RE", "WE"
inline constexpr std::uint8_t kInkCi = 0xFD;            // "CI"

enum class ReplyKind : int { None = 0, Text = 1, Records = 2 };

// The reply kind of a channel, and the status-channel candidates in order.
struct ReplyKindRow {
    std::uint32_t channel;
    ReplyKind kind;
};
inline constexpr ReplyKindRow kReplyKinds[] = {
    {4, ReplyKind::Text},
    {0x10000005, ReplyKind::Text},
    {0x10010003, ReplyKind::Text},
    {0x10000003, ReplyKind::Text},
    {0x02000001, ReplyKind::Records},
};
ReplyKind reply_kind_of_channel(std::uint32_t channel);

// Kind 1: the record, or nothing when refused. The record keeps a level above
// 100 as 100; `levels_over_full`, when given, gets bit i set for each IQ item
// i the printer sent above 100, so a reader can tell the printer's nonsense
// from a full cartridge.
std::optional<StatusRecord> decode_text_status(std::span<const std::uint8_t> reply,
                                               std::uint16_t* levels_over_full = nullptr);
// Kind 2: the status number, or nothing when refused.
std::optional<int> decode_record_status(std::span<const std::uint8_t> reply);

}  // namespace monitor
