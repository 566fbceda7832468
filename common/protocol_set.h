// The protocols this computer can use to reach other computers' status agents,
// worked out from the Windows version the same way by the share provider and
// the agent: mailslots on the NT family, and on Windows 95/98 only while the
// IPX/SPX protocol is not installed (its Enum\Network\NWLINK key is absent);
// UDP/IP whenever the version is known. An empty set means the version query
// failed.
#pragma once

#include <cstdint>

namespace common {

// Bits of the protocol set ("AvailableProtcol").
inline constexpr std::uint32_t kProtocolMailslot = 0x1;
inline constexpr std::uint32_t kProtocolUdp = 0x2;

std::uint32_t available_protocols();

}  // namespace common
