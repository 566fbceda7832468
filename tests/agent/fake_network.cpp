/*
 * Builds FakeNetwork's two transports in memory. FakeMailslot is one per connection and enters
 * itself in its computer's table under its role. FakeUdp is one per computer and keeps a client
 * inbox and a server inbox. A send builds a Sent record and gives deliver a closure that, when
 * run, finds the receiver and puts the bytes in the inbox of the opposite role. deliver records
 * each packet, applies the filter and the seeded fault plan, and runs the closures after releasing
 * its lock. Name queries and pings are answered at once: the found computer is written into the
 * sender's name cache and an auto-reset event is set.
 */
#include "tests/agent/fake_network.h"

#include <deque>

#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/kernel/tick.h"

namespace twtest {

namespace {

// A client's packet goes to the peer's server side, and a server's packet goes to the peer's
// client side.
agent::Role peer_of(agent::Role role) {
    return role == agent::Role::Client ? agent::Role::Server : agent::Role::Client;
}

// The event is auto-reset and starts unset, so each set releases one wait and clears itself.
platform::UniqueHandle auto_event() {
    return platform::UniqueHandle(platform::create_event("", platform::EventReset::Auto, false));
}

// A queue of byte strings with its auto-reset event.
template <typename Item>
class Inbox {
public:
    // The event is set after the lock is released, so a reader that wakes can take the item
    // straight away.
    void put(Item item) {
        {
            std::lock_guard guard(lock_);
            items_.push_back(std::move(item));
        }
        platform::set_event(event_.get());
    }
    // An empty inbox gives nullopt rather than blocking.
    std::optional<Item> take() {
        std::lock_guard guard(lock_);
        if (items_.empty()) return std::nullopt;
        Item item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    platform::Handle event() const { return event_.get(); }

private:
    std::mutex lock_;
    std::deque<Item> items_;
    platform::UniqueHandle event_ = auto_event();
};

class FakeMailslot final : public agent::MailslotLink {
public:
    // While the link lives, its computer's table gives it for its role. The destructor removes the
    // entry, so deliveries that arrive later find no link and are dropped.
    FakeMailslot(FakeNetwork& net, FakeNetwork::Computer& self, agent::Role role)
        : net_(net), self_(self), role_(role) {
        std::lock_guard guard(net_.links_lock);
        self_.mailslots[role_] = this;
    }
    ~FakeMailslot() override {
        std::lock_guard guard(net_.links_lock);
        self_.mailslots.erase(role_);
    }

    bool write_to_peer(std::string_view computer, std::span<const std::uint8_t> bytes) override {
        auto* target = net_.find(std::string(computer));
        FakeNetwork::Sent sent{self_.name, std::string(computer), true, {bytes.begin(), bytes.end()}};
        // The closure copies the bytes and the target found now. It may run later if the packet is
        // held back, so it takes links_lock and looks the link up again at that moment.
        net_.deliver(sent, [this, target, role = peer_of(role_), bytes = sent.bytes] {
            if (!target) return;
            std::lock_guard guard(net_.links_lock);
            auto it = target->mailslots.find(role);
            if (it != target->mailslots.end()) static_cast<FakeMailslot*>(it->second)->inbox_.put(bytes);
        });
        return true;  // a remote mailslot write succeeds whether or not anyone reads
    }
    platform::Handle ping(std::string_view computer) override {
        auto* target = net_.find(std::string(computer));
        std::lock_guard guard(net_.links_lock);
        // The ping is answered only when the target has a link of the peer role at this moment.
        // The same event is returned either way, so an unanswered ping shows up as a wait on it
        // that times out.
        if (target && target->mailslots.count(peer_of(role_))) {
            self_.cache->record(target->name, 0, platform::get_tick_count());
            platform::set_event(ping_event_.get());
        }
        return ping_event_.get();
    }
    std::optional<agent::Bytes> take_message() override { return inbox_.take(); }
    platform::Handle receive_event() const override { return inbox_.event(); }
    // A no-op: the fake inbox always accepts messages.
    void set_reading(bool) override {}

private:
    FakeNetwork& net_;
    FakeNetwork::Computer& self_;
    agent::Role role_;
    Inbox<agent::Bytes> inbox_;
    platform::UniqueHandle ping_event_ = auto_event();
};

class FakeUdp final : public agent::UdpLink {
public:
    FakeUdp(FakeNetwork& net, FakeNetwork::Computer& self) : net_(net), self_(self) {}

    bool send_data(std::string_view target, std::uint32_t address, agent::Role from,
                   std::span<const std::uint8_t> packet) override {
        // Address 0 fails the send before deliver, so the attempt never appears in sent().
        if (address == 0) return false;
        auto* to = net_.find_by_address(address);
        FakeNetwork::Sent sent{self_.name, std::string(target), false, {packet.begin(), packet.end()}};
        // The receiver is found by address, not by the target name. The datagram arrives tagged
        // with the sender's own address.
        net_.deliver(sent, [to, role = peer_of(from), source = self_.address, bytes = sent.bytes] {
            if (!to || !to->has_udp) return;
            static_cast<FakeUdp*>(to->udp.get())->inbox(role).put({source, bytes});
        });
        return true;
    }
    platform::Handle name_query(std::string_view target) override {
        if (auto* to = net_.find(std::string(target)); to && to->has_udp) {
            self_.cache->record(to->name, to->address, platform::get_tick_count());
            platform::set_event(answer_event_.get());
        }
        return answer_event_.get();
    }
    std::optional<agent::ReceivedDatagram> take(agent::Role role) override { return inbox(role).take(); }
    platform::Handle receive_event(agent::Role role) const override {
        return const_cast<FakeUdp*>(this)->inbox(role).event();
    }
    // Role::Client selects client_ and any other role selects server_. receive_event casts away
    // const to reach this non-const accessor.
    Inbox<agent::ReceivedDatagram>& inbox(agent::Role role) { return role == agent::Role::Client ? client_ : server_; }

private:
    FakeNetwork& net_;
    FakeNetwork::Computer& self_;
    Inbox<agent::ReceivedDatagram> client_;
    Inbox<agent::ReceivedDatagram> server_;
    platform::UniqueHandle answer_event_ = auto_event();
};

}  // namespace

// The table key is upper-cased, so adding a name that differs only in case replaces the earlier
// computer.
void FakeNetwork::add_computer(const std::string& name, bool udp, bool mailslot) {
    auto c = std::make_unique<Computer>();
    c->name = name;
    // The address grows by one in its highest byte for each computer: the first gets 0x0100000A +
    // 0x01000000 = 0x0200000A, and the second gets 0x0300000A.
    c->address = 0x0100000A + (static_cast<std::uint32_t>(computers_.size() + 1) << 24);  // 10.0.0.n
    c->has_udp = udp;
    c->has_mailslot = mailslot;
    if (udp) c->udp = std::make_shared<FakeUdp>(*this, *c);
    computers_[platform::to_upper(name)] = std::move(c);
}

// The config's role and own name are overwritten from the arguments and the computer. `name` must
// be a computer added before, because find's result is used without a check.
std::unique_ptr<agent::PacketConnection> FakeNetwork::connect(const std::string& name, agent::Role role,
                                                              agent::ConnectionConfig config) {
    Computer* c = find(name);
    config.role = role;
    config.own_name = c->name;
    std::unique_ptr<agent::MailslotLink> mailslot;
    if (c->has_mailslot) mailslot = std::make_unique<FakeMailslot>(*this, *c, role);
    // The name cache and the UDP link are shared by every connection on the computer. The UDP link
    // is null when the computer has no UDP. The mailslot link belongs to this connection alone.
    return std::make_unique<agent::PacketConnection>(config, c->cache, std::move(mailslot), c->udp,
                                                     agent::AgentTrace());
}

void FakeNetwork::set_filter(Filter filter) {
    std::lock_guard guard(lock_);
    filter_ = std::move(filter);
}

std::vector<FakeNetwork::Sent> FakeNetwork::sent() const {
    std::lock_guard guard(lock_);
    return sent_;
}

std::shared_ptr<agent::NameCache> FakeNetwork::cache_of(const std::string& name) { return find(name)->cache; }

FakeNetwork::Computer* FakeNetwork::find(const std::string& name) {
    auto it = computers_.find(platform::to_upper(name));
    return it == computers_.end() ? nullptr : it->second.get();
}

FakeNetwork::Computer* FakeNetwork::find_by_address(std::uint32_t address) {
    for (auto& [_, c] : computers_) {
        if (c->address == address) return c.get();
    }
    return nullptr;
}

// The steps run in a fixed order: record, filter, drop, duplicate, reorder. A filtered or dropped
// packet is still in sent_ but does not release a held packet. A draw is made only when its step
// is reached, so filtering changes which numbers later packets draw.
void FakeNetwork::deliver(const Sent& sent, std::function<void()> put) {
    std::vector<std::function<void()>> now;
    {
        std::lock_guard guard(lock_);
        sent_.push_back(sent);
        if (filter_ && !filter_(sent)) return;
        std::uniform_int_distribution<int> percent(0, 99);
        // The draw is 0 to 99, so drop_percent 15 loses a packet on a draw of 0 to 14.
        if (percent(random_) < plan_.drop_percent) return;
        const int copies = percent(random_) < plan_.duplicate_percent ? 2 : 1;
        // Only one packet is held at a time. While a packet is held, no reorder draw is made at
        // all.
        if (!held_ && percent(random_) < plan_.reorder_percent) {
            held_ = put;  // goes out after the next packet
            return;
        }
        // Both copies of a duplicated packet go out before the held packet, so the held one
        // arrives after them.
        for (int i = 0; i < copies; ++i) now.push_back(put);
        if (held_) {
            now.push_back(*held_);
            held_.reset();
        }
    }
    // The closures run after lock_ is released, so lock_ is never held while links_lock or an
    // inbox lock is taken.
    for (auto& f : now) f();
}

}  // namespace twtest
