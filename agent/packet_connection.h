// One connection of the agents' packet layer: it sends messages to named
// computers split into transfer packets, resends a message whose
// acknowledgement does not come, reassembles the messages other computers
// send it and acknowledges each once it is whole. Each agent has two: the
// server connection (requests in, replies out) and the client connection
// (requests out, replies in).
//
// A message is known by its sender's computer name and the 32-bit PID its
// sender's owner gave it. The connection picks a transport per target (the
// name cache, else a name query over UDP and a ping by mailslot at once, the
// first answer wins), splits the message into slices that fit the transport's
// largest packet, and keeps it until its acknowledgement or until its retries
// are used up; the owner then takes the outcome.
//
// Threads: the connection's own thread takes what the transports received,
// stores and acknowledges it, and runs the timers (resends, forgetting old
// messages) at least every "TimeOutInterval" ms. The owner calls send and
// the take functions from its own thread and waits on the two events. A send
// or a resend waits for the transport choice (up to "MSAckTimeout") under
// the send list's lock, so other sends on the connection wait meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_trace.h"
#include "agent/name_cache.h"
#include "agent/receive_list.h"
#include "agent/settings.h"
#include "agent/transport.h"
#include "platform/base/handle_table.h"

namespace agent {

struct ConnectionConfig {
    Role role = Role::Server;
    std::string own_name;  // this computer's name, at most 15 characters
    TransportTable mailslot;
    TransportTable udp;
    std::uint32_t timeout_interval_ms = 2500;  // the thread's longest sleep
};

struct FinishedSend {
    std::uint32_t pid = 0;
    bool delivered = false;  // acknowledged; otherwise its retries ran out
};

class PacketConnection {
public:
    // Starts the connection over the links it is given; without either, it is
    // not started and every send fails. The name cache is shared with the
    // transports and the process's other connection.
    PacketConnection(ConnectionConfig config, std::shared_ptr<NameCache> cache,
                     std::unique_ptr<MailslotLink> mailslot, std::shared_ptr<UdpLink> udp, AgentTrace trace);
    ~PacketConnection();
    PacketConnection(const PacketConnection&) = delete;
    PacketConnection& operator=(const PacketConnection&) = delete;

    bool started() const { return thread_ != platform::kNullHandle; }
    Role role() const { return config_.role; }

    // Sends `data` (1 to 2048 bytes) to `target` under `pid`. 1 when it went
    // out and will be followed until acknowledged or failed, 0 otherwise.
    int send(std::span<const std::uint8_t> data, std::string_view target, std::uint32_t pid);

    // The sends acknowledged or failed since the last call, removed.
    std::vector<FinishedSend> take_finished_sends();
    // The messages completed since the last call, each handed over once.
    std::vector<ReceivedMessage> take_received();

    // Set when a send finished; set when a message is complete. Auto-reset.
    platform::Handle send_state_event() const { return send_state_event_.get(); }
    platform::Handle receive_event() const { return receive_event_.get(); }

    // The client side reads its mailslot while it has requests outstanding.
    void set_mailslot_reading(bool on);

    // For tests and the benchmark: packets sent per message with the current
    // settings, the largest packet of each transport.
    std::uint32_t mailslot_max_len() const { return mailslot_max_len_; }
    std::uint32_t udp_max_len() const { return udp_max_len_; }

private:
    enum class Via { Mailslot, Udp };
    struct Choice {
        Via via;
        std::uint32_t address;
    };
    struct SendEntry {
        std::string target;
        int state = 0;  // 0 waiting for the acknowledgement, 1 acknowledged, 2 failed
        std::uint32_t tick = 0;
        std::uint32_t retries_left = 0;
        std::uint32_t pid = 0;
        Bytes data;
    };

    std::optional<Choice> choose_transport(std::string_view target);
    bool send_packet(const Choice& choice, std::string_view target, std::span<const std::uint8_t> packet);
    bool send_message(SendEntry& entry, bool first);
    void send_ack(std::uint32_t pid, const std::string& sender);

    std::uint32_t thread_main();
    void drain_transports();
    void process_packet(std::span<const std::uint8_t> bytes, std::uint32_t source_address);
    void store_data_packet(const TransferPacket& packet);
    void run_timers();

    ConnectionConfig config_;
    std::uint32_t mailslot_max_len_;
    std::uint32_t udp_max_len_;
    std::shared_ptr<NameCache> cache_;
    std::unique_ptr<MailslotLink> mailslot_;
    std::shared_ptr<UdpLink> udp_;
    AgentTrace trace_;

    std::mutex send_lock_;
    std::vector<SendEntry> sends_;
    std::mutex receive_lock_;
    ReceiveList receives_;

    platform::UniqueHandle send_state_event_;
    platform::UniqueHandle receive_event_;
    platform::UniqueHandle stop_event_;
    std::atomic<bool> running_{false};
    platform::Handle thread_ = platform::kNullHandle;
};

}  // namespace agent
