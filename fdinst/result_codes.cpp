#include "fdinst/result_codes.h"

#include <mspack.h>

#include <array>
#include <utility>

namespace fdinst {

namespace {

// One row per libmspack error. A read that runs short or a seek past the end
// is a truncated cabinet, so corrupt; bad arguments only come from a cabinet
// whose own tables point nowhere, so corrupt too.
constexpr std::array<std::pair<int, CabinetError>, 12> kFromMspack = {{
    {MSPACK_ERR_OK, kCabinetNone},
    {MSPACK_ERR_ARGS, kCabinetCorrupt},
    {MSPACK_ERR_OPEN, kCabinetNotFound},
    {MSPACK_ERR_READ, kCabinetCorrupt},
    {MSPACK_ERR_WRITE, kCabinetTargetFile},
    {MSPACK_ERR_SEEK, kCabinetCorrupt},
    {MSPACK_ERR_NOMEMORY, kCabinetAllocFail},
    {MSPACK_ERR_SIGNATURE, kCabinetNotACabinet},
    {MSPACK_ERR_DATAFORMAT, kCabinetCorrupt},
    {MSPACK_ERR_CHECKSUM, kCabinetCorrupt},
    {MSPACK_ERR_CRUNCH, kCabinetDecompressFail},
    {MSPACK_ERR_DECRUNCH, kCabinetDecompressFail},
}};

}  // namespace

std::int32_t shown_code(std::int32_t travelled) {
    const std::int32_t code = travelled & 0xFFFF;
    if (code == kResultReaderFailed) return 100 * ((travelled >> 16) & 0xFFFF) + kResultReaderFailed;
    if (code >= 0 && code <= kResultUserStop) return code;
    return kResultOther;
}

CabinetError cabinet_error_from_mspack(int mspack_error) {
    for (const auto& [from, to] : kFromMspack) {
        if (from == mspack_error) return to;
    }
    return kCabinetCorrupt;
}

}  // namespace fdinst
