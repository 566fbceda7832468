// The datagram that carries one remote mailslot message between computers.
// For system/ only; input from the network is untrusted.
//
//   offset  size  field
//   0       4     "TWMS"
//   4       1     version, 1
//   5       1     n: length of the computer name, 1..255 ("*": every computer)
//   6       2     m: length of the mailslot name, 1..kMaxMailslotName, little-endian
//   8       n     the computer the message is for
//   8+n     m     the mailslot name (without "\mailslot\")
//   8+n+m   rest  the message, at most kMaxRemoteMailslotMessage bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

inline constexpr std::size_t kMailslotHeaderSize = 8;
inline constexpr std::size_t kMaxMailslotName = 260;

struct MailslotDatagram {
    std::string computer;
    std::string mailslot;
    std::span<const std::byte> message;  // inside the decoded bytes
};

// Nothing when a field does not fit its limits.
std::optional<std::vector<std::byte>> encode_mailslot_datagram(std::string_view computer, std::string_view mailslot,
                                                               std::span<const std::byte> message);
// Nothing for anything but a well-formed datagram; never reads past `bytes`.
std::optional<MailslotDatagram> decode_mailslot_datagram(std::span<const std::byte> bytes);

}  // namespace platform::net
