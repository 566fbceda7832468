// The mailslot transport of one connection: it reads the connection's own
// mailslot ("KAVRO\VNT\HERALD2" for the server role, "KAVRO\VNT\TWPSHRE2" for
// the client role) on its reader thread, answers pings, and writes transfer
// packets and pings to the other role's mailslot on a named computer.
//
// Reading happens while "AllowMonitoring" is set or while the owner's
// reading switch is on; a print server that does not allow monitoring never
// reads its mailslot. On Windows 95/98 the mailslot cannot wait in a read, so
// the reader takes what is there and sleeps "MSReadInterval" ms; on the NT
// family it waits up to "MSReadTimeout" in each read.
//
// Received packets wait in a queue (at most kMaxQueued; more are dropped and
// traced) for the connection's thread, which the receive event wakes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "agent/agent_trace.h"
#include "agent/name_cache.h"
#include "agent/settings.h"
#include "agent/transport.h"
#include "platform/base/handle_table.h"

namespace agent {

class MailslotIO final : public MailslotLink {
public:
    static constexpr std::size_t kMaxQueued = 1024;

    struct Options {
        std::string computer_name;   // this computer, at most 15 characters
        std::string own_mailslot;    // read here
        std::string peer_mailslot;   // written on other computers
        Role role = Role::Server;
        TransportTable table;        // the mailslot table
        OsKind os_kind = kOsNt5;
        bool allow_monitoring = false;
    };

    // Null (traced) when the names are too long or the mailslot cannot be made.
    static std::unique_ptr<MailslotIO> create(Options options, std::shared_ptr<NameCache> cache, AgentTrace trace);
    ~MailslotIO() override;

    bool write_to_peer(std::string_view computer, std::span<const std::uint8_t> bytes) override;
    platform::Handle ping(std::string_view computer) override;
    std::optional<Bytes> take_message() override;
    platform::Handle receive_event() const override { return receive_event_.get(); }
    void set_reading(bool on) override { reading_ = on; }

    // One message to `mailslot` on `computer` ("." for this one).
    bool write(std::string_view computer, std::string_view mailslot, std::span<const std::uint8_t> bytes);

private:
    MailslotIO(Options options, std::shared_ptr<NameCache> cache, AgentTrace trace);
    std::uint32_t reader_main();
    void handle(std::span<const std::uint8_t> message);
    void handle_ping(std::span<const std::uint8_t> message);
    bool reading_allowed() const { return options_.allow_monitoring || reading_; }
    // The role labels of the trace: what this object writes and reads.
    int out_label() const { return options_.role == Role::Client ? 3 : 2; }
    int in_label() const { return options_.role == Role::Client ? 2 : 3; }

    Options options_;
    std::shared_ptr<NameCache> cache_;
    AgentTrace trace_;
    platform::UniqueHandle mailslot_;
    std::atomic<bool> reading_{false};
    std::atomic<bool> running_{false};
    std::mutex queue_lock_;
    std::deque<Bytes> queue_;
    platform::UniqueHandle receive_event_;
    platform::UniqueHandle ping_event_;
    platform::UniqueHandle reader_;
};

}  // namespace agent
