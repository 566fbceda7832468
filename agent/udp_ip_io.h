// The UDP transport, one per process and shared by its connections: one
// receiving socket bound to this computer's address at port 2051 and one
// receiving thread; one sending socket allowed to broadcast. It answers name
// queries for this computer, records the answers it gets in the name cache,
// answers "not here" to data for another computer's name, and hands data for
// this computer to the queue of the role it is for.
//
// Each role's queue holds at most kMaxQueued datagrams; more are dropped (and
// traced), so a flood cannot grow memory. A datagram addressed to another
// computer's name is answered "not here" and goes no further: handing it to a
// connection would let the packets of a conversation between two other
// computers be stored, and even acknowledged, here.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "agent/agent_trace.h"
#include "agent/name_cache.h"
#include "agent/transport.h"
#include "agent/wire/udp_datagram.h"
#include "platform/base/handle_table.h"
#include "platform/system/winsock.h"

namespace agent {

class UdpIpIO final : public UdpLink {
public:
    static constexpr std::size_t kMaxQueued = 1024;

    // Null (traced) when Winsock, the own address or port 2051 cannot be had.
    static std::shared_ptr<UdpIpIO> create(std::string_view computer_name, std::shared_ptr<NameCache> cache,
                                           AgentTrace trace);
    ~UdpIpIO() override;

    bool send_data(std::string_view target, std::uint32_t address, Role from,
                   std::span<const std::uint8_t> packet) override;
    platform::Handle name_query(std::string_view target) override;
    std::optional<ReceivedDatagram> take(Role role) override;
    platform::Handle receive_event(Role role) const override;

    // Handles one received datagram and gives the trace's result code:
    // -1 dropped, 10/-10 query answered, 11 query for another name, 12/-12
    // answer recorded, 14/-14 "not here" noted, -15 unknown name function,
    // 30/-30 and 20/-20 data queued for the server / client role, 21 data
    // for another name answered "not here", -2 unknown kind.
    int handle(std::span<const std::uint8_t> bytes, const platform::SockAddrIn& source);

    std::uint32_t own_address() const { return own_.address; }

private:
    struct Queue {
        std::deque<ReceivedDatagram> items;
        platform::UniqueHandle event;
    };

    explicit UdpIpIO(std::shared_ptr<NameCache> cache, AgentTrace trace);
    bool open(std::string_view computer_name);
    std::uint32_t receiver_main();
    bool send_datagram(const UdpDatagram& datagram, std::uint32_t address);
    void trace_datagram(std::string_view label, std::span<const std::uint8_t> bytes, std::uint32_t address);
    Queue& queue(Role role) { return role == Role::Server ? server_ : client_; }

    std::string name_;  // upper case
    std::shared_ptr<NameCache> cache_;
    AgentTrace trace_;
    bool started_winsock_ = false;
    platform::Socket receiver_ = platform::INVALID_SOCKET;
    platform::Socket sender_ = platform::INVALID_SOCKET;
    platform::SockAddrIn own_;
    std::mutex send_lock_;
    std::mutex queue_lock_;
    Queue server_;
    Queue client_;
    platform::UniqueHandle answer_event_;
    std::atomic<bool> running_{false};
    platform::UniqueHandle thread_;
};

}  // namespace agent
