/*
 * Encodes and decodes the datagram that carries a remote mailslot write: a fixed header of four
 * marker bytes, a version and the two name lengths, followed by the computer name, the mailslot
 * name and the message back to back. Decode enforces the same limits that encode does, so every
 * datagram encode produces decodes to the same three parts.
 */
#include "platform/system/internal/mailslot_datagram.h"

#include <cstring>

#include "platform/system/mailslot.h"

namespace platform::net {
namespace {

constexpr char kMagic[4] = {'T', 'W', 'M', 'S'};
constexpr std::uint8_t kVersion = 1;

}  // namespace

std::optional<std::vector<std::byte>> encode_mailslot_datagram(std::string_view computer, std::string_view mailslot,
                                                               std::span<const std::byte> message) {
    // The computer name's length must fit the single byte at offset 5.
    if (computer.empty() || computer.size() > 255 || mailslot.empty() || mailslot.size() > kMaxMailslotName ||
        message.size() > kMaxRemoteMailslotMessage)
        return std::nullopt;
    std::vector<std::byte> out(kMailslotHeaderSize + computer.size() + mailslot.size() + message.size());
    std::memcpy(out.data(), kMagic, 4);
    out[4] = std::byte{kVersion};
    out[5] = static_cast<std::byte>(computer.size());
    // The mailslot name's length is stored low byte first, so a length of 300 becomes 0x2C then
    // 0x01.
    out[6] = static_cast<std::byte>(mailslot.size() & 0xFF);
    out[7] = static_cast<std::byte>(mailslot.size() >> 8);
    std::memcpy(out.data() + kMailslotHeaderSize, computer.data(), computer.size());
    std::memcpy(out.data() + kMailslotHeaderSize + computer.size(), mailslot.data(), mailslot.size());
    // An empty message's data pointer may be null, so the copy is skipped instead of calling
    // memcpy with it.
    if (!message.empty())
        std::memcpy(out.data() + kMailslotHeaderSize + computer.size() + mailslot.size(), message.data(), message.size());
    return out;
}

std::optional<MailslotDatagram> decode_mailslot_datagram(std::span<const std::byte> bytes) {
    if (bytes.size() < kMailslotHeaderSize || std::memcmp(bytes.data(), kMagic, 4) != 0 ||
        bytes[4] != std::byte{kVersion})
        return std::nullopt;
    const std::size_t n = std::to_integer<std::size_t>(bytes[5]);
    const std::size_t m = std::to_integer<std::size_t>(bytes[6]) | (std::to_integer<std::size_t>(bytes[7]) << 8);
    // The header size check above keeps this subtraction from wrapping, and everything after both
    // names is taken as the message.
    if (n == 0 || m == 0 || m > kMaxMailslotName || bytes.size() - kMailslotHeaderSize < n + m) return std::nullopt;
    const std::size_t rest = bytes.size() - kMailslotHeaderSize - n - m;
    if (rest > kMaxRemoteMailslotMessage) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(bytes.data()) + kMailslotHeaderSize;
    return MailslotDatagram{std::string(text, n), std::string(text + n, m),
                            bytes.subspan(kMailslotHeaderSize + n + m)};
}

}  // namespace platform::net
