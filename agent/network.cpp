/*
 * Builds a PacketConnection for one role, joining a mailslot link of its own with a name cache and
 * a UDP link shared by every connection the process has open at once. The shared part is found
 * through a weak pointer under a lock, so the first connection makes it and it goes when the last
 * connection holding it is destroyed.
 */
#include "agent/network.h"

#include <mutex>

#include "agent/mailslot_io.h"
#include "agent/udp_ip_io.h"
#include "common/protocol_set.h"
#include "platform/kernel/thread.h"
#include "platform/machine/version.h"

namespace agent {

namespace {

// What the process's connections share: made with the first, gone with the
// last (each connection holds it through the aliases it is given).
struct SharedNetwork {
    std::shared_ptr<NameCache> cache = std::make_shared<NameCache>();
    std::shared_ptr<UdpIpIO> udp;
};

std::mutex shared_lock;
std::weak_ptr<SharedNetwork> shared_network;

std::shared_ptr<SharedNetwork> shared_for(const std::string& own_name, const AgentSettings& settings,
                                          AgentTrace trace) {
    std::lock_guard guard(shared_lock);
    if (auto existing = shared_network.lock()) return existing;
    auto created = std::make_shared<SharedNetwork>();
    // Only one UDP endpoint exists per shared part, made with the first caller's name.
    if (settings.protocols & common::kProtocolUdp) created->udp = UdpIpIO::create(own_name, created->cache, trace);
    shared_network = created;
    return created;
}

// The computer's name; the system may not have it at once after a start.
std::string own_computer_name() {
    // Up to 1000 tries 1 ms apart, so roughly a second or more passes before an empty name is
    // returned.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = platform::get_computer_name();
        if (!name.empty()) return name.substr(0, 15);
        platform::sleep_ms(1);
    }
    return {};
}

}  // namespace

std::unique_ptr<PacketConnection> open_connection(Role role, const AgentSettings& settings, AgentTrace trace) {
    ConnectionConfig config;
    config.role = role;
    config.mailslot = settings.mailslot;
    config.udp = settings.udp;
    config.timeout_interval_ms = settings.timeout_interval_ms;
    if ((settings.protocols & (common::kProtocolMailslot | common::kProtocolUdp)) == 0) {
        trace.message("SndRcvConnect: Abailable protocol nothing.");
        // With neither protocol enabled a connection is still returned, with a private cache and
        // no links.
        return std::make_unique<PacketConnection>(config, std::make_shared<NameCache>(), nullptr, nullptr, trace);
    }
    config.own_name = own_computer_name();
    auto shared = shared_for(config.own_name, settings, trace);
    std::unique_ptr<MailslotLink> mailslot;
    if (settings.protocols & common::kProtocolMailslot) {
        MailslotIO::Options options;
        options.computer_name = config.own_name;
        options.own_mailslot = role == Role::Server ? kServerMailslot : kClientMailslot;
        options.peer_mailslot = role == Role::Server ? kClientMailslot : kServerMailslot;
        options.role = role;
        options.table = settings.mailslot;
        options.os_kind = settings.os_kind;
        options.allow_monitoring = settings.allow_monitoring;
        mailslot = MailslotIO::create(std::move(options), shared->cache, trace);
    }
    std::shared_ptr<UdpLink> udp;
    // The aliasing constructor points at the UDP object but owns the whole SharedNetwork, keeping
    // the cache and the endpoint alive for this connection.
    if (shared->udp) udp = std::shared_ptr<UdpLink>(shared, shared->udp.get());
    if (!mailslot && !udp) trace.message("Winsock & Mailslot initialize err.");
    return std::make_unique<PacketConnection>(config, std::shared_ptr<NameCache>(shared, shared->cache.get()),
                                              std::move(mailslot), std::move(udp), trace);
}

}  // namespace agent
