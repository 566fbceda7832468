/*
 * Turns transfer packets and addresses into trace text and writes the traffic lines. It reads the
 * packet's fields straight from its bytes rather than decoding it, so malformed packets still get
 * a detail.
 */
#include "agent/traffic_trace.h"

#include <algorithm>
#include <cstdio>

#include "agent/wire/transfer_packet.h"

namespace agent {

std::string packet_detail(std::span<const std::uint8_t> packet) {
    char text[64];
    if (packet.size() < 16) {
        std::snprintf(text, sizeof text, " <DataLen=%zu **Err**>", packet.size());
        return text;
    }
    const unsigned type = packet[0] | (packet[1] << 8);
    const unsigned pid = packet[2] | (packet[3] << 8) | (packet[4] << 16) | (static_cast<unsigned>(packet[5]) << 24);
    std::snprintf(text, sizeof text, " PT=%u PID=0x%x", type, pid);
    std::string out = text;
    if (type == kPacketData) {
        // Clamps the name length to the bytes present after offset 15: 20 bytes with n = 10 show 5
        // characters.
        const std::size_t n = std::min<std::size_t>(packet[14], packet.size() - 15);
        out += " SN=";
        out.append(reinterpret_cast<const char*>(packet.data() + 15), n);
    }
    return out;
}

void trace_traffic(const AgentTrace& trace, std::uint32_t bit, std::uint32_t data_bit, std::string_view label,
                   std::span<const std::uint8_t> bytes, std::string_view detail) {
    if (!trace.wants(bit)) return;
    const int length = static_cast<int>(bytes.size());
    // The bytes are written only when the test that includes data_bit also passes.
    if (trace.wants(bit | data_bit)) {
        trace.get()->data_line(label, length, detail, bytes);
    } else {
        trace.get()->data_line(label, length, detail);
    }
}

std::string dotted(std::uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                  address >> 24);
    return text;
}

}  // namespace agent
