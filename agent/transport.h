// What the packet layer needs of its two transports. The mailslot transport
// (mailslot_io.h) and the UDP transport (udp_ip_io.h) implement these; tests
// put in-memory ones in their place to play packet sequences through a
// connection.
//
// Events are the platform's auto-reset events: a consumer that wakes takes
// everything ready. No call blocks for long: writes and sends go out at once,
// and a ping or name query returns the event its answer will set.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "agent/wire/transfer_packet.h"
#include "platform/base/handle_table.h"

namespace agent {

// The two roles of the packet layer's connections.
enum class Role : std::uint8_t { Client = 2, Server = 3 };

class MailslotLink {
public:
    virtual ~MailslotLink() = default;
    // One message to the peer mailslot on `computer`; false when it could not
    // be written.
    virtual bool write_to_peer(std::string_view computer, std::span<const std::uint8_t> bytes) = 0;
    // Asks `computer` whether it reads its mailslot; the event is set when an
    // answer arrives (and the name cache holds it). 0 when the ping could not
    // be written.
    virtual platform::Handle ping(std::string_view computer) = 0;
    // One received transfer packet's bytes, if any.
    virtual std::optional<Bytes> take_message() = 0;
    virtual platform::Handle receive_event() const = 0;
    // Reading is on while monitoring is allowed or while this switch is on.
    virtual void set_reading(bool on) = 0;
};

struct ReceivedDatagram {
    std::uint32_t source_address = 0;  // IPv4, network order
    Bytes packet;                       // the transfer packet it carried
};

class UdpLink {
public:
    virtual ~UdpLink() = default;
    // One transfer packet for `role`'s peer on `target` (the opposite role).
    virtual bool send_data(std::string_view target, std::uint32_t address, Role from,
                           std::span<const std::uint8_t> packet) = 0;
    // Broadcasts a name query for `target` (or sets the answer event at once
    // when the name cache already holds it resolved); returns the answer event.
    virtual platform::Handle name_query(std::string_view target) = 0;
    virtual std::optional<ReceivedDatagram> take(Role role) = 0;
    virtual platform::Handle receive_event(Role role) const = 0;
};

}  // namespace agent
