/*
 * Byte-wise ASCII helpers: only A to Z and a to z change case, and every other byte passes through
 * unchanged, including UTF-8 bytes of 0x80 and above; trim results are views into the caller's
 * text.
 */
#include "platform/base/text.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Compares as unsigned bytes after folding, so bytes of 0x80 and above sort after ASCII; when one
// string is a prefix of the other the shorter sorts first, e.g. "ab" against "ABC" gives -1.
int icompare(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
        unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string to_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim_right(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return trim_right(s);
}

// A string with no separator gives one piece; "a,,b" split at ',' gives "a", "", "b", and an empty
// string gives a single empty piece.
std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        size_t at = s.find(separator, pos);
        out.emplace_back(s.substr(pos, at == std::string_view::npos ? s.npos : at - pos));
        if (at == std::string_view::npos) break;
        pos = at + 1;
    }
    return out;
}

int copy_text_out(std::string_view text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    // size - 1 leaves room for the terminator: "hello" into a buffer of 4 copies "hel" and returns
    // 3, and a size of 1 writes only the terminator and returns 0.
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// Picks 1 to 4 bytes by range; e.g. U+00E9 is below 0x800, so it becomes 0xC0 | (0xE9 >> 6) = 0xC3
// and then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace platform
