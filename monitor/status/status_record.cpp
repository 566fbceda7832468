/*
 * Decodes the two kinds of status reply without reading at or past the length given. The text
 * reply becomes a StatusRecord field by field through a bounds-checked Cursor, and the record
 * reply yields only its status number. encode_status_record writes a record as 34 little-endian
 * bytes, and nothing is kept between calls.
 */
#include "monitor/status/status_record.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace monitor {
namespace {

// memcmp compares the nine bytes before the terminating zero, so kTextHeaderSize must stay their
// count.
constexpr char kTextHeader[] = "@BDC ST\r\n";
constexpr std::size_t kTextHeaderSize = 9;
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kEnd = 0xFF;
constexpr std::uint8_t kRecordStatus = 0xFE;
constexpr std::uint8_t kRecordEnd = 0xFF;

char upper(std::uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c); }

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads the reply through bounds checks only.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : b_(bytes) {}
    std::size_t size() const { return b_.size(); }
    bool has(std::size_t i) const { return i < b_.size(); }
    std::uint8_t at(std::size_t i) const { return b_[i]; }
    // Two hex digits at i and i + 1, both inside the reply.
    std::optional<std::uint8_t> hex2(std::size_t i) const {
        if (!has(i) || !has(i + 1)) return std::nullopt;
        int hi = hex_value(b_[i]), lo = hex_value(b_[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        return static_cast<std::uint8_t>(hi * 16 + lo);
    }
    bool is(std::size_t i, char c) const { return has(i) && b_[i] == static_cast<std::uint8_t>(c); }
    // A two-letter code and ':' at i, letters without regard to case.
    bool code(std::size_t i, const char* two) const {
        return has(i + 2) && upper(b_[i]) == two[0] && upper(b_[i + 1]) == two[1] && b_[i + 2] == ':';
    }
    bool pair(std::size_t i, const char* two) const {
        return has(i + 1) && upper(b_[i]) == two[0] && upper(b_[i + 1]) == two[1];
    }

private:
    std::span<const std::uint8_t> b_;
};

// One ink item at i: its value, or nothing when it is not one. A level above
// 100 is taken as 100 and said through `over_full`.
std::optional<std::uint8_t> ink_item(const Cursor& c, std::size_t i, bool& over_full) {
    over_full = false;
    // None of these pairs is two hex digits, so trying them before hex2 changes nothing. Example:
    // '7F' is 127, kept as 100 with over_full set; '64' is exactly 100, so it is not over.
    if (c.pair(i, "NA")) return kInkNotAvailable;
    if (c.pair(i, "RE") || c.pair(i, "WE")) return kInkReplace;
    if (c.pair(i, "CI")) return kInkCi;
    auto v = c.hex2(i);
    if (!v) return std::nullopt;
    over_full = *v > 100;
    return over_full ? std::uint8_t{100} : *v;
}

}  // namespace

std::array<std::uint8_t, kStatusRecordSize> encode_status_record(const StatusRecord& r) {
    // Zero-filled, so bytes 13, 28, 29 and 33 are always 0 whatever the zero fields hold; words go
    // low byte first, so tc 0x0102 puts 0x02 at 30 and 0x01 at 31.
    std::array<std::uint8_t, kStatusRecordSize> out{};
    out[0] = r.st;
    out[1] = r.er;
    out[2] = r.iq_count;
    std::memcpy(&out[3], r.iq, kMaxInkItems);
    out[14] = static_cast<std::uint8_t>(r.ink_warning & 0xFF);
    out[15] = static_cast<std::uint8_t>(r.ink_warning >> 8);
    out[16] = r.wr_count;
    std::memcpy(&out[17], r.wr, kMaxWarningCodes);
    out[27] = r.rv;
    out[30] = static_cast<std::uint8_t>(r.tc & 0xFF);
    out[31] = static_cast<std::uint8_t>(r.tc >> 8);
    out[32] = r.rc;
    return out;
}

ReplyKind reply_kind_of_channel(std::uint32_t channel) {
    // The first matching row wins; a channel missing from kReplyKinds gives None.
    for (const auto& row : kReplyKinds)
        if (row.channel == channel) return row.kind;
    return ReplyKind::None;
}

std::optional<StatusRecord> decode_text_status(std::span<const std::uint8_t> reply, std::uint16_t* levels_over_full) {
    StatusRecord r{};
    std::uint16_t over_full = 0;
    // Fields the reply leaves out keep these absent markers, which the status code table matches
    // against.
    r.st = r.er = r.rc = kAbsentByte;
    r.tc = kAbsentTc;
    if (reply.size() < kTextHeaderSize || std::memcmp(reply.data(), kTextHeader, kTextHeaderSize) != 0)
        return std::nullopt;
    const Cursor c(reply);
    const std::size_t n = reply.size();
    std::size_t i = kTextHeaderSize;
    int st_seen = 0;
    for (;;) {
        // With too few bytes left to start a code, the loop steps one byte toward the end check
        // below.
        if (i + 3 > n) {
            ++i;
        } else if (c.code(i, "ST") || c.code(i, "ER") || c.code(i, "RC")) {
            // ST, ER and RC share one shape and are told apart by their upper-cased first letter;
            // a repeated field overwrites the earlier value, and st_seen counts each ST.
            auto v = c.hex2(i + 3);
            if (!v || !c.is(i + 5, ';')) return std::nullopt;
            char which = upper(c.at(i));
            if (which == 'S') {
                r.st = *v;
                ++st_seen;
            } else if (which == 'E') {
                r.er = *v;
            } else {
                r.rc = *v;
            }
            i += 6;
        } else if (c.code(i, "IQ")) {
            // A later field replaces an earlier one whole: no item of the
            // earlier one stays behind its count.
            std::fill(std::begin(r.iq), std::end(r.iq), std::uint8_t{0});
            r.iq_count = 0;
            over_full = 0;
            std::size_t j = i + 3;
            int count = 0;
            for (;;) {
                // This is checked before each item, so ten items are the most and an eleventh
                // refuses the reply.
                if (count == kMaxInkItems) return std::nullopt;
                bool over = false;
                auto v = ink_item(c, j, over);
                if (!v) return std::nullopt;
                if (over) over_full |= static_cast<std::uint16_t>(1u << count);
                r.iq[count++] = *v;
                // Items sit back to back: 'NA5064;' gives 0xFF, 80 and 100, with a count of 3.
                j += 2;
                if (!c.has(j)) return std::nullopt;
                if (c.at(j) == ';') break;
            }
            r.iq_count = static_cast<std::uint8_t>(count);
            i = j + 1;
        } else if (c.code(i, "WR")) {
            // Cleared like IQ, but the over-full bits stay as the last IQ field set them.
            std::fill(std::begin(r.wr), std::end(r.wr), std::uint8_t{0});
            r.wr_count = 0;
            std::size_t j = i + 3;
            int count = 0;
            for (;;) {
                if (count == kMaxWarningCodes) return std::nullopt;
                auto v = c.hex2(j);
                if (!v) return std::nullopt;
                r.wr[count++] = *v;
                j += 2;
                // A comma after a code is skipped, even a trailing one: '10,11,;' gives 0x10 and
                // 0x11.
                if (c.is(j, ',')) ++j;
                if (!c.has(j)) return std::nullopt;
                if (c.at(j) == ';') break;
            }
            r.wr_count = static_cast<std::uint8_t>(count);
            i = j + 1;
        } else if (c.code(i, "RV")) {
            if (!c.has(i + 3)) return std::nullopt;
            int v = hex_value(c.at(i + 3));
            if (v < 0 || !c.is(i + 4, ';')) return std::nullopt;
            // One hex digit: 'RV:A;' gives 10.
            r.rv = static_cast<std::uint8_t>(v);
            i += 5;
        } else if (c.code(i, "TC")) {
            auto hi = c.hex2(i + 3);
            auto lo = c.hex2(i + 5);
            if (!hi || !lo || !c.is(i + 7, ';')) return std::nullopt;
            // High byte first: 'TC:0102;' gives 0x0102, that is 258.
            r.tc = static_cast<std::uint16_t>(*hi << 8 | *lo);
            i += 8;
        } else {
            // Any other byte is passed singly, so a field code may start right after it.
            ++i;
        }
        // Checked after each step: reaching the length without a terminator refuses the reply.
        // Example: the header, then 'ST:04;', then 0x0C: the ST branch leaves i at 15, where 0x0C
        // ends the scan with st 4.
        if (i + 1 > n) return std::nullopt;
        std::uint8_t b = c.at(i);
        if (b == kFormFeed || b == kEnd) {
            if (st_seen == 0) return std::nullopt;
            if (levels_over_full) *levels_over_full = over_full;
            return r;
        }
    }
}

std::optional<int> decode_record_status(std::span<const std::uint8_t> reply) {
    const Cursor c(reply);
    // The three-letter lead-in may be in any case; records start at index 3.
    if (!c.pair(0, "HB") || !c.has(2) || upper(c.at(2)) != 'M') return std::nullopt;
    std::size_t i = 3;
    while (i < reply.size()) {
        std::uint8_t code = reply[i];
        // An end record met before the status record refuses the reply.
        if (code == kRecordEnd) return std::nullopt;
        if (!c.has(i + 1)) return std::nullopt;
        std::size_t length = reply[i + 1];
        if (code == kRecordStatus) {
            // Its first data byte, which must be there.
            if (length == 0 || !c.has(i + 2)) return std::nullopt;
            return static_cast<int>(reply[i + 2]);
        }
        // Skips the code, length and data bytes. Example: 'hbm', 01 02 xx xx, FE 01 07: i goes
        // from 3 to 7, where FE gives 7. A length running past the end simply ends the loop.
        i += length + 2;
    }
    // Records that end without a status record give no status number.
    return std::nullopt;
}

}  // namespace monitor
