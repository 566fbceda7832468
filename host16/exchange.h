// The conversation between a 16-bit client library and TWAPI2HS: the message
// numbers, the worker codes and the exchange records the client keeps in its
// 16-bit memory. One definition for the host and for the client stand-in.
//
// Every message is posted. A request is (message, worker code, 16:16 pointer
// to its record), or for TWCloseChannel (message, code, channel handle); the
// host answers (message, kReplyFromHost, result). Records are little-endian,
// packed, at the offsets below; 16-bit fields are signed. A record comes from
// another program: decode() reads exactly kSize bytes and trusts nothing in
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/kernel/segment16.h"

namespace host16 {

using platform::Pointer16;

// Messages (WM_USER + 10 and on, every tenth).
inline constexpr std::uint32_t kMsgInitialize = 1034;  // host to client only: the start-up answer
inline constexpr std::uint32_t kMsgRelease = 1044;
inline constexpr std::uint32_t kMsgEnd = 1045;  // client to host: end the host; never answered
inline constexpr std::uint32_t kMsgGetDeviceID = 1054;
inline constexpr std::uint32_t kMsgGetAvailableChannel = 1064;
inline constexpr std::uint32_t kMsgOpenChannel = 1074;
inline constexpr std::uint32_t kMsgCloseChannel = 1084;
inline constexpr std::uint32_t kMsgSend = 1094;
inline constexpr std::uint32_t kMsgReceive = 1104;
inline constexpr std::uint32_t kMsgGetStatus = 1114;
inline constexpr std::uint32_t kMsgSetOption = 1124;
inline constexpr std::uint32_t kMsgGetOption = 1134;
inline constexpr std::uint32_t kMsgTimeOut = 1144;  // the client stopped waiting; answered (1144, 0, 0)

// wParam of the host's answers.
inline constexpr std::uintptr_t kStartFailed = 0;    // 1034: lParam is TWInitialize's code
inline constexpr std::uintptr_t kStartOk = 1;        // 1034: lParam is the host window's 16-bit handle
inline constexpr std::uintptr_t kReplyFromHost = 2;  // lParam is the call's result
// wParam of the worker's notice to the host window that a call finished.
inline constexpr std::uintptr_t kWorkerDone = 23;

// Worker codes, the wParam of a request. 9 is not used.
enum class WorkerCode : int {
    Initialize = 0,
    Release = 1,
    GetDeviceID = 2,
    GetAvailableChannel = 3,
    OpenChannel = 4,
    CloseChannel = 5,
    Send = 6,
    Receive = 7,
    GetStatus = 8,
    SetOption = 10,
    GetOption = 11,
    End = 12,
};

// The message of a worker code (1034 for TWInitialize; 0 for End), and the
// code of a message (false for a message that is no call).
std::uint32_t message_of(WorkerCode code);
bool code_of(std::uint32_t message, WorkerCode* code);
// "TWGetDeviceID" and so on.
const char* call_name(WorkerCode code);

namespace wire {
inline std::int16_t i16(const std::uint8_t* at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}
inline std::uint32_t u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline std::int32_t i32(const std::uint8_t* at) { return static_cast<std::int32_t>(u32(at)); }
inline void put16(std::uint8_t* at, std::int32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace wire

// Device ID (1054) and channels (1064), 16 bytes:
//   0 kind (16) | 2 name (16:16) | 6 name area (16) | 8 buffer (16:16) |
//   12 buffer size in, bytes out (16) | 14 result (16)
struct NameRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kSizeOffset = 12;
    static constexpr std::size_t kResultOffset = 14;
    std::int16_t kind = 0;
    Pointer16 name = 0;
    std::int16_t name_area = 0;
    Pointer16 buffer = 0;
    std::int16_t size = 0;
    std::int16_t result = 0;
    static NameRecord decode(const std::uint8_t* b) {
        return {wire::i16(b), wire::u32(b + 2), wire::i16(b + 6), wire::u32(b + 8), wire::i16(b + 12), wire::i16(b + 14)};
    }
    void encode(std::uint8_t* b) const {
        wire::put16(b, kind), wire::put32(b + 2, name), wire::put16(b + 6, name_area);
        wire::put32(b + 8, buffer), wire::put16(b + 12, size), wire::put16(b + 14, result);
    }
};

// Open (1074), 16 bytes:
//   0 kind (16) | 2 name (16:16) | 6 name area (16) | 8 channel (32) | 12 result: handle or error (32)
struct OpenRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kResultOffset = 12;
    std::int16_t kind = 0;
    Pointer16 name = 0;
    std::int16_t name_area = 0;
    std::int32_t channel = 0;
    std::int32_t result = 0;
    static OpenRecord decode(const std::uint8_t* b) {
        return {wire::i16(b), wire::u32(b + 2), wire::i16(b + 6), wire::i32(b + 8), wire::i32(b + 12)};
    }
    void encode(std::uint8_t* b) const {
        wire::put16(b, kind), wire::put32(b + 2, name), wire::put16(b + 6, name_area);
        wire::put32(b + 8, static_cast<std::uint32_t>(channel)), wire::put32(b + 12, static_cast<std::uint32_t>(result));
    }
};

// Send (1094), 12 bytes: 0 handle (32) | 4 data (16:16) | 8 length (16) | 10 result (16)
struct SendRecord {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kResultOffset = 10;
    std::int32_t handle = 0;
    Pointer16 data = 0;
    std::int16_t length = 0;
    std::int16_t result = 0;
    static SendRecord decode(const std::uint8_t* b) {
        return {wire::i32(b), wire::u32(b + 4), wire::i16(b + 8), wire::i16(b + 10)};
    }
    void encode(std::uint8_t* b) const {
        wire::put32(b, static_cast<std::uint32_t>(handle)), wire::put32(b + 4, data);
        wire::put16(b + 8, length), wire::put16(b + 10, result);
    }
};

// Receive (1104), 16 bytes:
//   0 handle (32) | 4 buffer (16:16) | 8 size (16) | 10 time-out ms (32) | 14 result (16)
struct ReceiveRecord {
    static constexpr std::size_t kSize = 16;
    static constexpr std::size_t kResultOffset = 14;
    std::int32_t handle = 0;
    Pointer16 buffer = 0;
    std::int16_t size = 0;
    std::int32_t timeout = 0;
    std::int16_t result = 0;
    static ReceiveRecord decode(const std::uint8_t* b) {
        return {wire::i32(b), wire::u32(b + 4), wire::i16(b + 8), wire::i32(b + 10), wire::i16(b + 14)};
    }
    void encode(std::uint8_t* b) const {
        wire::put32(b, static_cast<std::uint32_t>(handle)), wire::put32(b + 4, buffer), wire::put16(b + 8, size);
        wire::put32(b + 10, static_cast<std::uint32_t>(timeout)), wire::put16(b + 14, result);
    }
};

// Status (1114), 12 bytes: 0 handle (32) | 4 buffer (16:16) | 8 size (16) | 10 result (16)
struct StatusRecord {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kResultOffset = 10;
    std::int32_t handle = 0;
    Pointer16 buffer = 0;
    std::int16_t size = 0;
    std::int16_t result = 0;
    static StatusRecord decode(const std::uint8_t* b) {
        return {wire::i32(b), wire::u32(b + 4), wire::i16(b + 8), wire::i16(b + 10)};
    }
    void encode(std::uint8_t* b) const {
        wire::put32(b, static_cast<std::uint32_t>(handle)), wire::put32(b + 4, buffer);
        wire::put16(b + 8, size), wire::put16(b + 10, result);
    }
};

// Set option (1124), 12 bytes: 0 handle (32) | 4 option (16) | 6 value (16:16, read as 32 bits) | 10 result (16)
struct SetOptionRecord {
    static constexpr std::size_t kSize = 12;
    static constexpr std::size_t kResultOffset = 10;
    static constexpr std::uint32_t kValueBytes = 4;
    std::int32_t handle = 0;
    std::int16_t option = 0;
    Pointer16 value = 0;
    std::int16_t result = 0;
    static SetOptionRecord decode(const std::uint8_t* b) {
        return {wire::i32(b), wire::i16(b + 4), wire::u32(b + 6), wire::i16(b + 10)};
    }
    void encode(std::uint8_t* b) const {
        wire::put32(b, static_cast<std::uint32_t>(handle)), wire::put16(b + 4, option);
        wire::put32(b + 6, value), wire::put16(b + 10, result);
    }
};

// Get option (1134), 14 bytes:
//   0 handle (32) | 4 option (16) | 6 value (16:16, written as 16 bits) | 10 value area (16) | 12 result (16)
struct GetOptionRecord {
    static constexpr std::size_t kSize = 14;
    static constexpr std::size_t kResultOffset = 12;
    static constexpr std::uint32_t kValueBytes = 2;
    std::int32_t handle = 0;
    std::int16_t option = 0;
    Pointer16 value = 0;
    std::int16_t value_area = 0;
    std::int16_t result = 0;
    static GetOptionRecord decode(const std::uint8_t* b) {
        return {wire::i32(b), wire::i16(b + 4), wire::u32(b + 6), wire::i16(b + 10), wire::i16(b + 12)};
    }
    void encode(std::uint8_t* b) const {
        wire::put32(b, static_cast<std::uint32_t>(handle)), wire::put16(b + 4, option), wire::put32(b + 6, value);
        wire::put16(b + 10, value_area), wire::put16(b + 12, result);
    }
};

// The size of the record a request points to; 0 for requests without one.
std::size_t record_size(WorkerCode code);

}  // namespace host16
