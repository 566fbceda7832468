// Opening a connection of the packet layer with the transports this computer
// has: the protocol set decides which may exist; the UDP transport and the
// name cache are made with the process's first connection and shared by its
// connections until the last one goes; each connection has its own mailslot
// transport, reading the mailslot of its role.
#pragma once

#include <memory>

#include "agent/agent_trace.h"
#include "agent/packet_connection.h"
#include "agent/settings.h"

namespace agent {

// The mailslots the two roles read; each writes to the other one's.
inline constexpr const char* kServerMailslot = "KAVRO\\VNT\\HERALD2";
inline constexpr const char* kClientMailslot = "KAVRO\\VNT\\TWPSHRE2";

// Always returns a connection; one that no transport could be made for is not
// started (started() false), and every send on it fails.
std::unique_ptr<PacketConnection> open_connection(Role role, const AgentSettings& settings, AgentTrace trace);

}  // namespace agent
