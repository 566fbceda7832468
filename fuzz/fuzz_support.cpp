/*
 * Gives fuzz targets one temporary machine root per process, scratch folders beneath it, a way to
 * replace a file through a rename, and the report-and-abort path behind TWFUZZ_CHECK.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/test_root.h"

namespace twfuzz {

const std::filesystem::path& machine_root() {
    // A function-local static is built on the first call and destroyed at normal process exit.
    static twtest::TempMachineRoot root;
    return root.path();
}

std::filesystem::path scratch_folder(std::string_view name) {
    std::filesystem::path folder = machine_root() / "fuzz" / std::string(name);
    std::filesystem::create_directories(folder);
    return folder;
}

void replace_file(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    std::filesystem::path fresh = file;
    fresh += ".new";
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed write aborts before the rename, so the old file stays in place.
        if (!out) fail("the input could be written to a file", __FILE__, __LINE__);
    }
    std::filesystem::rename(fresh, file);
}

void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: broken promise: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace twfuzz
