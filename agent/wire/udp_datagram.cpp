/*
 * Converts a UdpDatagram to the agents' wire layout and back. Encoding writes the 12-byte header,
 * then the name-length byte, the name and the data. Decoding checks the mark, the version and each
 * length against the bytes received before it copies anything, and returns nullopt rather than a
 * partial datagram.
 */
#include "agent/wire/udp_datagram.h"

#include "agent/wire/little_endian.h"

namespace agent {

std::optional<std::vector<std::uint8_t>> encode_datagram(const UdpDatagram& datagram) {
    // These limits keep the length field within 500: at most 1 + 15 + 484.
    if (datagram.name.size() > kMaxDatagramName || datagram.data.size() > kMaxDatagramData) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(kDatagramFixedSize + 1 + datagram.name.size() + datagram.data.size());
    put_u16(out, kDatagramMark);
    put_u16(out, kDatagramVersion);
    out.push_back(datagram.kind);
    out.push_back(0);
    put_u16(out, datagram.function);
    out.push_back(0);
    out.push_back(0);
    // The length counts the name byte, the name and the data but not the header; name "SERVER"
    // with 100 data bytes gives 107.
    put_u16(out, static_cast<std::uint16_t>(1 + datagram.name.size() + datagram.data.size()));
    out.push_back(static_cast<std::uint8_t>(datagram.name.size()));
    out.insert(out.end(), datagram.name.begin(), datagram.name.end());
    out.insert(out.end(), datagram.data.begin(), datagram.data.end());
    return out;
}

std::optional<UdpDatagram> decode_datagram(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kDatagramFixedSize) return std::nullopt;
    if (get_u16(bytes, 0) != kDatagramMark || get_u16(bytes, 2) != kDatagramVersion) return std::nullopt;
    const std::size_t length = get_u16(bytes, 10);
    if (length > kMaxDatagramLength || bytes.size() < kDatagramFixedSize + length) return std::nullopt;
    // The name's length byte and the name itself must lie inside the length.
    if (length < 1) return std::nullopt;
    const std::size_t n = bytes[12];
    if (n > kMaxDatagramName || 1 + n > length) return std::nullopt;
    UdpDatagram datagram;
    datagram.kind = bytes[4];
    datagram.function = get_u16(bytes, 6);
    datagram.name.assign(reinterpret_cast<const char*>(bytes.data() + 13), n);
    const auto data_begin = bytes.begin() + static_cast<std::ptrdiff_t>(13 + n);
    // The data is the rest of the length, from offset 13 + n; with length 107 and n 6 it is 100
    // bytes from offset 19.
    datagram.data.assign(data_begin, data_begin + static_cast<std::ptrdiff_t>(length - 1 - n));
    return datagram;
}

}  // namespace agent
