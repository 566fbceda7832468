// The messages a connection is receiving: data packets are stored by message
// (PID and sender name), each into the slot of its index, until the message is
// complete; the owner then takes it once.
//
// Index and count come from the network, so a packet is refused (and the
// connection traces why) when its count is 0, its index is at or beyond its
// count, its count differs from its message's, it carries no data, or its
// count and length describe a message larger than the largest one agents
// exchange. Nothing is allocated from a count before those checks.
//
// A packet whose slot is already filled is a duplicate and stored nothing.
// When the message it belongs to is already complete, the sender evidently
// missed the acknowledgement and is sending the whole message again: the
// outcome asks for a fresh acknowledgement, and the message is not delivered
// a second time.
//
// Memory stays bounded under hostile traffic: messages handed over and
// messages that never complete are forgotten "read-data time-out" after their
// first packet, and at most `max_messages` are held; when that is reached the
// oldest incomplete message makes room. Not thread-safe: the connection holds
// its receive lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "agent/wire/transfer_packet.h"

namespace agent {

// The largest message agents exchange: a request or reply record, which must
// fit the data of a queue entry.
inline constexpr std::size_t kMaxMessageBytes = 2048;

struct ReceivedMessage {
    std::uint32_t pid = 0;
    std::string sender;
    Bytes data;
};

enum class StoreOutcome {
    Stored,         // kept; the message is not complete yet
    Completed,      // this packet completed the message: acknowledge it
    Duplicate,      // its slot was filled already; the message is incomplete
    Reacknowledge,  // a packet of a message already complete: acknowledge again
    Refused,        // index, count or length refused; `why` says which
    AssembleError,  // complete, but the slots did not join into a message
};

struct StoreResult {
    StoreOutcome outcome = StoreOutcome::Refused;
    bool found = false;  // the packet belonged to a message already known
    std::string why;     // for Refused
};

struct ExpiredMessage {
    std::uint32_t pid = 0;
    bool complete = false;
};

class ReceiveList {
public:
    static constexpr std::size_t kDefaultMaxMessages = 256;

    explicit ReceiveList(std::size_t max_messages = kDefaultMaxMessages) : max_messages_(max_messages) {}

    // Stores a data packet that arrived at `now`.
    StoreResult store(const TransferPacket& packet, std::uint32_t now);

    // Every complete message not yet handed over, in the order they completed
    // their first packet's arrival; each is handed over once.
    std::vector<ReceivedMessage> take_complete();

    // Forgets handed-over and incomplete messages whose first packet came
    // more than `timeout_ms` before `now`.
    std::vector<ExpiredMessage> expire(std::uint32_t now, std::uint32_t timeout_ms);

    std::size_t size() const { return entries_.size(); }

private:
    enum class State { Collecting, Complete, HandedOver };
    struct Entry {
        std::string sender;
        std::uint32_t pid = 0;
        std::uint32_t count = 0;
        std::uint32_t received = 0;
        std::uint32_t tick = 0;
        State state = State::Collecting;
        std::vector<std::optional<Bytes>> slots;
        Bytes message;
    };

    std::list<Entry>::iterator find(std::uint32_t pid, const std::string& sender);
    bool make_room();
    static bool assemble(Entry& entry);

    std::size_t max_messages_;
    std::list<Entry> entries_;
};

// Why a data packet cannot belong to any message agents exchange; empty when
// it can.
std::string refuse_reason(const TransferPacket& packet);

}  // namespace agent
