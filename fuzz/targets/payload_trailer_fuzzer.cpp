// A Disklet program file with anything at its end: the trailer decoded from
// the last 32 bytes, then the file taken as the program by every reader of
// its payload (the information text read in place, the copy-out to
// FDINST.DAT, the checks before unpacking), which must keep inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <variant>

#include "fdinst/payload_trailer.h"
#include "fdinst/unpack_job.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fdinst;
    static const std::filesystem::path program = twfuzz::scratch_folder("payload") / "Disklet";
    if (size >= kTrailerSize) {
        std::array<std::uint8_t, kTrailerSize> tail{};
        std::memcpy(tail.data(), data + size - kTrailerSize, kTrailerSize);
        if (const auto trailer = decode_trailer(tail)) {
            // What is decoded encodes to a trailer that decodes the same.
            TWFUZZ_CHECK(decode_trailer(encode_trailer(*trailer)) == trailer);
        }
    }
    twfuzz::replace_file(program, {data, size});
    const std::string text = information_text(program);
    TWFUZZ_CHECK(text.size() <= size);
    const auto found = find_information(program);
    if (const auto* source = std::get_if<InfoSource>(&found)) {
        // The copy holds exactly the bytes read in place.
        std::error_code ec;
        TWFUZZ_CHECK(std::filesystem::file_size(source->info_file, ec) == text.size());
    }
    (void)prepare_unpacking(program, "");
    (void)prepare_unpacking(program, "C:\\OUT");
    return 0;
}
