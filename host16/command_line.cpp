/*
 * Turns a Windows command line into the client's window handle. arguments_of cuts off the
 * program's name and the single blank after it. parse_client_handle then reads what is left as a
 * signed decimal and keeps only its low 16 bits.
 */
#include "host16/command_line.h"

#include <cstdint>

namespace host16 {

platform::HWND16 parse_client_handle(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Only the low 16 bits are kept, so wrapping arithmetic on them is exact.
    std::uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    // Negation happens in unsigned arithmetic, so "-1" wraps to 0xFFFFFFFF and becomes handle
    // 0xFFFF after the mask.
    if (negative) value = 0u - value;
    return static_cast<platform::HWND16>(value & 0xFFFF);
}

std::string_view arguments_of(std::string_view line) {
    std::size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        std::size_t close = line.find('"', 1);
        // With no closing quote, the whole line counts as the program's name, so the arguments are
        // empty.
        i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    }
    if (i < line.size()) ++i;  // the one blank after the program's name
    return line.substr(i);
}

}  // namespace host16
