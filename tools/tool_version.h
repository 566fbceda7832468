// The version every tool prints for --version.
#pragma once

namespace twtools {
inline constexpr const char* kVersion = "0.1.0";
}  // namespace twtools
