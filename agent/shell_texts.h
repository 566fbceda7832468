// The texts of the agent's shell: its service identity, the built-in
// installer's messages and the system's words for an error.
#pragma once

#include <cstdint>
#include <string>

namespace agent {

inline constexpr const char* kServiceName = "StatusAgent";
inline constexpr const char* kServiceDisplayName = "Kavro Printer Status Agent";
inline constexpr const char* kEventSource = "StatusAgent";
// An installed service under this key name runs the agent; "-PtP" then ends at once.
inline constexpr const char* kPtpServiceKey = "SYSTEM\\CurrentControlSet\\Services\\KAVROStatusAgent2";
inline constexpr const char* kQuitEvent9x = "Herald2QuitEvent_9x";

// "<the system's message> (0x<code>)", or empty when the code has no message
// or the text would not fit 256 bytes.
std::string error_text(std::uint32_t code);

// printf into a 256-byte buffer, as the shell's message boxes are built.
std::string format_message(const char* format, const std::string& a, const std::string& b = {});

}  // namespace agent
