// An in-memory network of computers for packet-layer tests: each computer has
// a name cache, a UDP link shared by its connections and a mailslot link per
// connection, and what one computer sends reaches another's queues at once,
// through a seeded fault plan (drop, duplicate, hold back for reordering) and
// an optional filter that sees every packet. Addresses are 10.0.0.<n>.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "agent/name_cache.h"
#include "agent/packet_connection.h"
#include "agent/transport.h"

namespace twtest {

struct FaultPlan {
    unsigned seed = 1;
    int drop_percent = 0;
    int duplicate_percent = 0;
    int reorder_percent = 0;
};

class FakeNetwork {
public:
    struct Sent {
        std::string from;
        std::string to;
        bool by_mailslot;
        agent::Bytes bytes;
    };
    // Returns false to lose the packet.
    using Filter = std::function<bool(const Sent&)>;

    explicit FakeNetwork(FaultPlan plan = {}) : plan_(plan), random_(plan.seed) {}

    // Adds a computer; `udp` and `mailslot` say which transports it has.
    void add_computer(const std::string& name, bool udp, bool mailslot);
    // A connection of `role` on computer `name`.
    std::unique_ptr<agent::PacketConnection> connect(const std::string& name, agent::Role role,
                                                     agent::ConnectionConfig config);

    void set_filter(Filter filter);
    std::vector<Sent> sent() const;
    std::shared_ptr<agent::NameCache> cache_of(const std::string& name);

    // Called by the links.
    struct Computer;
    void deliver(const Sent& sent, std::function<void()> put);
    Computer* find(const std::string& name);
    Computer* find_by_address(std::uint32_t address);
    // Guards every computer's table of mailslot links.
    std::mutex links_lock;

    struct Computer {
        std::string name;
        std::uint32_t address = 0;
        bool has_udp = false;
        bool has_mailslot = false;
        std::shared_ptr<agent::NameCache> cache = std::make_shared<agent::NameCache>();
        std::shared_ptr<agent::UdpLink> udp;
        std::map<agent::Role, agent::MailslotLink*> mailslots;
    };

private:
    FaultPlan plan_;
    mutable std::mutex lock_;
    std::mt19937 random_;
    Filter filter_;
    std::vector<Sent> sent_;
    std::optional<std::function<void()>> held_;
    std::map<std::string, std::unique_ptr<Computer>> computers_;
};

}  // namespace twtest
