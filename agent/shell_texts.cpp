/*
 * Formats the shell's texts into 256-byte stack buffers: a system error message with its code in
 * hex, and a message built from two strings.
 */
#include "agent/shell_texts.h"

#include <cstdio>

#include "platform/base/win_error.h"

namespace agent {

std::string error_text(std::uint32_t code) {
    if (code == 0) return {};
    // A code whose message matches the one given for 0xFFFFFFFF counts as unknown and yields
    // empty.
    const std::string_view unknown = platform::error_message(0xFFFFFFFFu);
    const std::string_view message = platform::error_message(code);
    if (message == unknown) return {};
    char text[256];
    const int n = std::snprintf(text, sizeof text, "%.*s (0x%x)", static_cast<int>(message.size()), message.data(),
                                code);
    if (n < 0 || n >= static_cast<int>(sizeof text)) return {};
    return text;
}

std::string format_message(const char* format, const std::string& a, const std::string& b) {
    char text[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str());
#pragma GCC diagnostic pop
    return text;
}

}  // namespace agent
