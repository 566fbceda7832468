// An INI file with any bytes in it, read the ways the system reads profiles:
// the name lists and values into callers' buffers of every small size and of
// sizes around the exact need (where the truncation rules bite), and the
// typed reads. A buffer is allocated at exactly its stated size, so a write
// past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/machine/profile.h"

namespace {

namespace profile = platform::profile;

constexpr std::uint32_t kSmallSizes = 9;       // 0 .. 8 bytes
constexpr std::uint32_t kLargeSize = 1 << 16;  // larger than any input the fuzzer makes
constexpr std::size_t kNamesTried = 3;         // sections, and keys per section

// One GetPrivateProfileString call into a buffer of exactly `size` bytes.
std::uint32_t read_into(const profile::Path& file, const char* section, const char* key, std::uint32_t size,
                        std::string* out = nullptr) {
    std::unique_ptr<char[]> buffer(new char[size]);
    const std::uint32_t n = profile::read_string_into(file, section, key, "dflt", buffer.get(), size);
    if (size == 0) {
        TWFUZZ_CHECK(n == 0);
        return n;
    }
    TWFUZZ_CHECK(n < size);
    TWFUZZ_CHECK(buffer[n] == '\0');
    if (out) out->assign(buffer.get(), n);
    return n;
}

// Every small size, then the sizes around the one that holds the whole answer.
void read_all_sizes(const profile::Path& file, const char* section, const char* key) {
    for (std::uint32_t size = 0; size < kSmallSizes; ++size) read_into(file, section, key, size);
    const std::uint32_t whole = read_into(file, section, key, kLargeSize);
    for (std::uint32_t size = whole; size <= whole + 3; ++size)
        if (size >= kSmallSizes) read_into(file, section, key, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const profile::Path file = twfuzz::scratch_folder("ini") / "FUZZ.INI";
    twfuzz::replace_file(file, {data, size});

    // The section names as a list, against the same names as a vector.
    const std::vector<std::string> sections = profile::section_names(file);
    read_all_sizes(file, nullptr, nullptr);
    std::string list;
    read_into(file, nullptr, nullptr, kLargeSize, &list);
    std::string joined;
    for (const auto& name : sections) joined += name + '\0';
    TWFUZZ_CHECK(list == joined);

    for (std::size_t s = 0; s < sections.size() && s < kNamesTried; ++s) {
        const char* section = sections[s].c_str();
        read_all_sizes(file, section, nullptr);
        const std::vector<std::string> keys = profile::key_names(file, sections[s]);
        profile::read_section(file, sections[s]);
        for (std::size_t k = 0; k < keys.size() && k < kNamesTried; ++k) {
            const char* key = keys[k].c_str();
            read_all_sizes(file, section, key);
            profile::read_int(file, sections[s], keys[k], -7);
        }
    }
    return 0;
}
