// Transfer packets and UDP datagrams built field by field, for tests that
// fire good and hostile traffic at the agent's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/wire/transfer_packet.h"
#include "agent/wire/udp_datagram.h"

namespace twtest {

// A packet of `length` bytes of data (0x5A each).
inline std::vector<std::uint8_t> packet_bytes(std::uint16_t type, std::uint32_t pid, std::uint32_t index,
                                              std::uint32_t count, const std::string& sender, std::size_t length) {
    agent::TransferPacket p;
    p.type = type;
    p.pid = pid;
    p.index = index;
    p.count = count;
    p.sender = sender;
    p.data.assign(length, 0x5A);
    return *agent::encode_packet(p);
}

inline std::vector<std::uint8_t> datagram_bytes(std::uint8_t kind, std::uint16_t function, const std::string& name,
                                                std::vector<std::uint8_t> data = {}) {
    agent::UdpDatagram d;
    d.kind = kind;
    d.function = function;
    d.name = name;
    d.data = std::move(data);
    return *agent::encode_datagram(d);
}

// Bytes as hexadecimal digits, as twnet takes and prints them, and back.
inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline std::vector<std::uint8_t> unhex(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// The same datagram with its length field set to 501 and that many bytes.
inline std::vector<std::uint8_t> with_length_501(std::vector<std::uint8_t> d) {
    d[10] = 0xF5;
    d[11] = 0x01;
    d.resize(12 + 501, 0);
    return d;
}

}  // namespace twtest
