// The host's command line: one decimal number, the client's 16-bit window
// handle, read as the C runtime's atoi reads (leading blanks skipped, an
// optional sign, digits up to the first non-digit; no digits give 0) and
// kept in 16 bits, so "  -12" names handle 0xFFF4.
#pragma once

#include <string_view>

#include "platform/window/window16.h"

namespace host16 {

platform::HWND16 parse_client_handle(std::string_view arguments);

// What a Windows program receives as its command-line argument string: the
// line after the program's name (quoted or not) and the blank that follows it.
std::string_view arguments_of(std::string_view command_line);

}  // namespace host16
