// The network traffic lines of the agent's trace: "\MsOut\", "\MsIn\",
// "\IpOut\" and "\IpIn\", each with the detail of the transfer packet it
// carries, and its bytes when the switch asks for them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "agent/agent_trace.h"

namespace agent {

// " PT=<type> PID=0x<pid>" and, for a data packet, " SN=<sender>"; or
// " <DataLen=<n> **Err**>" when fewer than 16 bytes are carried.
std::string packet_detail(std::span<const std::uint8_t> packet);

// A traffic line under `label` with `detail`, for the switch bit `bit`; the
// carried bytes follow when the switch also has `data_bit`.
void trace_traffic(const AgentTrace& trace, std::uint32_t bit, std::uint32_t data_bit, std::string_view label,
                   std::span<const std::uint8_t> bytes, std::string_view detail);

// "a.b.c.d" of an address in network order.
std::string dotted(std::uint32_t address);

}  // namespace agent
