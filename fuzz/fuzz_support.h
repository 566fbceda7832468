// What the fuzz targets share: a machine root of their own for parsers that
// only read files, and a check that reports a broken promise the way a
// sanitizer reports a fault (a message, then abort), so that libFuzzer keeps
// the input and the replay program fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace twfuzz {

// A temporary machine root, made on first use (TWPRINTER_ROOT names it) and
// removed when the process ends normally.
const std::filesystem::path& machine_root();

// A folder of the machine root for one target's files.
std::filesystem::path scratch_folder(std::string_view name);

// Writes `bytes` to `file` through a new file renamed over it, so a reader
// that keeps the old file open or remembers its identity sees a new file.
void replace_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[noreturn]] void fail(const char* what, const char* file, int line);

}  // namespace twfuzz

// A promise of the code under test that this input broke.
#define TWFUZZ_CHECK(condition)                                           \
    do {                                                                  \
        if (!(condition)) ::twfuzz::fail(#condition, __FILE__, __LINE__); \
    } while (0)
