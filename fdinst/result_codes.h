// The installer's result codes and the cabinet reader's error numbers.
//
// A code travels from the unpacking thread to the dialog in the lParam of
// message 1124: its low 16 bits are the code; for a reader failure (5) the high
// 16 bits carry the reader's error e, shown as 100 x e + 5.
//
// Reader errors are numbered as the Windows cabinet reader (FDI) numbers them.
// libmspack numbers its errors differently (its 8 is bad data, not the target
// file), so its numbers are turned into these by one table,
// cabinet_error_from_mspack, and never shown as they are.
#pragma once

#include <cstdint>

namespace fdinst {

enum ResultCode : int {
    kResultDone = 0,
    kResultThreadNotStarted = 1,
    kResultDriveUnchecked = 2,
    kResultFolderNotCreated = 3,
    kResultTempNotRemoved = 4,
    kResultReaderFailed = 5,  // with the reader's error in the high 16 bits
    kResultInfoMissing = 6,
    kResultNoSpace = 7,
    kResultSetupNotStarted = 8,
    kResultUserStop = 9,
    kResultNoTrailer = 10,
    kResultCopyOutFailed = 11,
    kResultOther = 12,
};

// Before the dialog: copying out the information file failed, shown as
// 100 x k + 6.
enum CopyOutFailure : int {
    kCopyOutNoTrailer = 1,
    kCopyOutNoProgram = 2,
    kCopyOutPathTooLong = 3,
    kCopyOutReadWrite = 4,
};

enum CabinetError : int {
    kCabinetNone = 0,
    kCabinetNotFound = 1,
    kCabinetNotACabinet = 2,
    kCabinetUnknownVersion = 3,
    kCabinetCorrupt = 4,
    kCabinetAllocFail = 5,
    kCabinetBadCompression = 6,
    kCabinetDecompressFail = 7,
    kCabinetTargetFile = 8,
    kCabinetReserveMismatch = 9,
    kCabinetWrongCabinet = 10,
    kCabinetUserAbort = 11,
};

// The code as it travels in 1124's lParam.
constexpr std::int32_t reader_failure(CabinetError e) { return static_cast<std::int32_t>(e) * 65536 + kResultReaderFailed; }

// What the dialog shows for a finishing code: 0 to 9 stay, 5 becomes
// 100 x e + 5, anything else 12.
std::int32_t shown_code(std::int32_t travelled);

constexpr std::int32_t copy_out_code(CopyOutFailure k) { return 100 * static_cast<std::int32_t>(k) + kResultInfoMissing; }

// libmspack's MSPACK_ERR_* as a reader error.
CabinetError cabinet_error_from_mspack(int mspack_error);

}  // namespace fdinst
