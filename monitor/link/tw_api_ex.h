// CTwApiEx: a channel for printer commands, which sends a command and waits
// for its reply (up to 5000 ms), or, on a channel with a read window, returns
// at once and leaves the reply to ReceiveReply when WM_TWAPI_READ comes.
//
// A printer command is two ASCII letters, a 16-bit little-endian parameter
// length and the parameter bytes; the six the monitor sends are fixed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "contract/result_codes.h"
#include "monitor/link/tw_api_channel.h"

namespace monitor {

inline constexpr int kReplyWaitMs = 5000;
// What a command on a channel that is not open gives: the API's -16, the
// code of a printer that went away, so callers take one path for both.
inline constexpr int kChannelNotOpen = contract::TW_PROVIDER_MINUS8;
inline constexpr std::uint32_t kCommandModeRequired = 0x0003;  // commands and replies

// The six commands, byte for byte.
inline constexpr std::array<std::uint8_t, 5> kCommandPaperOut = {'p', 'e', 0x01, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 5> kCommandPaperJam = {'p', 'j', 0x01, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 5> kCommandReset = {'r', 's', 0x01, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 5> kCommandInkInformation = {'i', 'i', 0x01, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 5> kCommandInkRemain = {'i', 'r', 0x01, 0x00, 0x80};
inline constexpr std::array<std::uint8_t, 10> kCommandCartridgeCheck = {'e', 'x', 0x06, 0x00, 0x00,
                                                                         0x00, 0x00, 0x00, 0x19, 0x00};

// A reply: its bytes as received (zero-terminated by std::string).
using Reply = std::optional<std::string>;

class CTwApiEx : public CTwApiChannel {
public:
    CTwApiEx(int kind, const char* name, std::uint32_t channel);
    CTwApiEx(CTwApiBase& base, int kind, const char* name, std::uint32_t channel);
    // Closes the channel when it is still open.
    ~CTwApiEx() override;

    // Sends `command` and receives its reply. -16 without sending when the
    // channel is not open; TWSend's negative code; else ReceiveReply's.
    int CommonTWSend(std::span<const std::uint8_t> command, Reply& reply);
    // The reply's length with the reply; 0 with none when it is not there yet
    // on a channel with a read window; the API's negative code otherwise (-4
    // also when no buffer could be had).
    int ReceiveReply(Reply& reply);

    int ReturnFromPaperOut(Reply& reply) { return CommonTWSend(kCommandPaperOut, reply); }
    int ReturnFromPaperJam(Reply& reply) { return CommonTWSend(kCommandPaperJam, reply); }
    int PrinterReset(Reply& reply) { return CommonTWSend(kCommandReset, reply); }
    int InkInformation(Reply& reply) { return CommonTWSend(kCommandInkInformation, reply); }
    int InkRemain(Reply& reply) { return CommonTWSend(kCommandInkRemain, reply); }
    int CartridgeCheck(Reply& reply) { return CommonTWSend(kCommandCartridgeCheck, reply); }
};

}  // namespace monitor
