/*
 * Runs the agent's UDP side: open starts Winsock 1.1, binds a receiving socket to the first
 * address of this computer's name, makes a broadcasting sending socket and the events, then starts
 * the receiving thread. That thread passes each datagram to handle, which answers name queries,
 * records answers in the shared name cache, replies "not here" to data for another name and queues
 * data per role. Callers drain those queues with take once the role's event is set. Sends from
 * both threads share send_lock_, and the queues share queue_lock_.
 */
#include "agent/udp_ip_io.h"

#include <cstdio>
#include <vector>

#include "agent/traffic_trace.h"
#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"

namespace agent {

namespace {

constexpr std::size_t kMaxName = 259;
constexpr std::size_t kReceiveBuffer = 64 * 1024;
// How long the stop datagram may take to end the receiving thread before the
// socket is closed under it (the fault plan may lose even that datagram).
constexpr std::uint32_t kStopDatagramWaitMs = 1000;

// The address is used as given; only the port is converted to network order.
platform::SockAddrIn agent_port(std::uint32_t address) { return {address, platform::hton16(kAgentPort)}; }

// Cutting before upper-casing makes every name compare and travel in the same form.
std::string datagram_name(std::string_view name) {
    return platform::to_upper(name.substr(0, kMaxDatagramName));
}

}  // namespace

UdpIpIO::UdpIpIO(std::shared_ptr<NameCache> cache, AgentTrace trace) : cache_(std::move(cache)), trace_(trace) {}

// The constructor is private, so an object that failed to open is destroyed here, and its
// destructor releases what open had acquired.
std::shared_ptr<UdpIpIO> UdpIpIO::create(std::string_view computer_name, std::shared_ptr<NameCache> cache,
                                         AgentTrace trace) {
    if (computer_name.size() > kMaxName) {
        trace.message("CUdpIpIO: Param Err.");
        return nullptr;
    }
    std::shared_ptr<UdpIpIO> io(new UdpIpIO(std::move(cache), trace));
    if (!io->open(computer_name)) return nullptr;
    return io;
}

bool UdpIpIO::open(std::string_view computer_name) {
    name_ = platform::to_upper(computer_name);
    auto wsa = platform::wsa_startup(platform::make_word(1, 1));
    if (!wsa) {
        trace_.message("CUdpIpIO: WSAStartup Err.", "RC", wsa.error().code);
        return false;
    }
    // Set before the version check, so the destructor still calls wsa_cleanup when the version is
    // refused.
    started_winsock_ = true;
    if (wsa->version != platform::make_word(1, 1)) {
        trace_.message("CUdpIpIO: WSAStartup Err.", "wVersion", wsa->version);
        return false;
    }
    auto addresses = platform::get_host_by_name(computer_name);
    if (!addresses || addresses->empty()) {
        // An empty address list is traced with RC 0.
        trace_.message("CUdpIpIO: gethostbyname Err.", "RC", addresses ? 0 : addresses.error().code);
        return false;
    }
    own_ = agent_port(addresses->front());
    auto receiver = platform::create_udp_socket();
    if (!receiver) {
        trace_.message("CUdpIpIO: socket create Err.", "RC", receiver.error().code);
        return false;
    }
    receiver_ = *receiver;
    if (auto bound = platform::bind_socket(receiver_, own_); !bound) {
        trace_.message("CUdpIpIO: socket bind Err.", "RC", bound.error().code);
        return false;
    }
    auto sender = platform::create_udp_socket();
    if (!sender) {
        trace_.message("CUdpIpIO: socket create Err.", "RC", sender.error().code);
        return false;
    }
    sender_ = *sender;
    // Broadcast must be allowed for name_query to send to kAddressBroadcast.
    if (auto set = platform::set_sock_opt(sender_, platform::SocketOption::Broadcast, true); !set) {
        trace_.message("CUdpIpIO: setsockopt Err.", "RC", set.error().code);
        return false;
    }
    // The events exist before the thread starts, since handle sets them.
    for (Queue* q : {&server_, &client_}) {
        q->event.reset(platform::create_event("", platform::EventReset::Auto, false));
    }
    answer_event_.reset(platform::create_event("", platform::EventReset::Auto, false));
    // running_ is true before the thread runs, or its loop would end at once; the thread is
    // resumed only after thread_ holds it.
    running_ = true;
    thread_.reset(platform::create_thread([this] { return receiver_main(); }, 0, platform::ThreadStart::Suspended,
                                          nullptr));
    if (!thread_) {
        running_ = false;
        return false;
    }
    platform::resume_thread(thread_.get());
    return true;
}

UdpIpIO::~UdpIpIO() {
    if (thread_) {
        // Clearing running_ first makes the thread leave after its current receive without
        // handling it; the stop datagram sent to its own address is what wakes that receive.
        running_ = false;
        UdpDatagram stop;
        stop.kind = kDatagramStop;
        stop.function = kDataFunction;
        send_datagram(stop, own_.address);
        // If the thread has not ended after a second, the socket is closed under it and receiver_
        // is cleared, so the later close is skipped.
        if (platform::wait_for_single_object(thread_.get(), kStopDatagramWaitMs) == platform::WAIT_TIMEOUT) {
            (void)platform::close_socket(receiver_);  // wakes the receive with an error
            receiver_ = platform::INVALID_SOCKET;
            platform::wait_for_single_object(thread_.get(), platform::kInfinite);
        }
    }
    if (receiver_ != platform::INVALID_SOCKET) (void)platform::close_socket(receiver_);
    if (sender_ != platform::INVALID_SOCKET) (void)platform::close_socket(sender_);
    if (started_winsock_) (void)platform::wsa_cleanup();
}

void UdpIpIO::trace_datagram(std::string_view label, std::span<const std::uint8_t> bytes, std::uint32_t address) {
    if (!trace_.wants(common::kTraceUdp)) return;
    auto d = decode_datagram(bytes);
    char detail[96];
    // An undecodable datagram shows T=0 F=0 and no name.
    std::snprintf(detail, sizeof detail, "T=%d F=%d IP=%s N=", d ? d->kind : 0, d ? d->function : 0,
                  dotted(address).c_str());
    std::string line = detail;
    if (d) {
        line += d->name;
        if (d->kind == kDatagramToServer || d->kind == kDatagramToClient) line += packet_detail(d->data);
    }
    trace_traffic(trace_, common::kTraceUdp, common::kTraceUdpData, label, bytes, line);
}

bool UdpIpIO::send_datagram(const UdpDatagram& datagram, std::uint32_t address) {
    auto bytes = encode_datagram(datagram);
    // A datagram that cannot be encoded is neither sent nor traced.
    if (!bytes) return false;
    // Both the receiving thread (answers and "not here" replies) and the callers send, so sends
    // are serialised.
    std::lock_guard guard(send_lock_);
    auto sent = platform::send_to(sender_, std::as_bytes(std::span(*bytes)), agent_port(address));
    // The line is traced whether or not the send worked; a failure adds an error line with its
    // code.
    trace_datagram("\\IpOut\\", *bytes, address);
    if (!sent && trace_.wants(common::kTraceUdp)) {
        trace_.get()->error_data_line("\\IpOut\\", static_cast<int>(bytes->size()), "",
                                      static_cast<int>(sent.error().code));
    }
    return sent.ok();
}

bool UdpIpIO::send_data(std::string_view target, std::uint32_t address, Role from,
                        std::span<const std::uint8_t> packet) {
    // Address 0 is refused, as are names and data too long for one datagram.
    if (address == 0 || target.size() > kMaxDatagramName || packet.size() > kMaxDatagramData) return false;
    UdpDatagram d;
    // A client sends toward the server role, and a server toward the client role.
    d.kind = from == Role::Client ? kDatagramToServer : kDatagramToClient;
    d.function = kDataFunction;
    d.name = datagram_name(target);
    d.data.assign(packet.begin(), packet.end());
    return send_datagram(d, address);
}

platform::Handle UdpIpIO::name_query(std::string_view target) {
    // A name already resolved in the cache sets the event at once and sends nothing.
    if (auto known = cache_->find(target); known && known->resolved && known->address != 0) {
        platform::set_event(answer_event_.get());
        return answer_event_.get();
    }
    UdpDatagram query;
    query.kind = kDatagramName;
    query.function = kNameQuery;
    query.name = datagram_name(target);
    // One event serves every query, so a wake does not say which name answered; handle sets it
    // after recording the answer in the cache.
    send_datagram(query, platform::kAddressBroadcast);
    return answer_event_.get();
}

std::optional<ReceivedDatagram> UdpIpIO::take(Role role) {
    std::lock_guard guard(queue_lock_);
    auto& items = queue(role).items;
    if (items.empty()) return std::nullopt;
    // Items leave in arrival order, one per call.
    ReceivedDatagram d = std::move(items.front());
    items.pop_front();
    return d;
}

platform::Handle UdpIpIO::receive_event(Role role) const {
    return (role == Role::Server ? server_ : client_).event.get();
}

int UdpIpIO::handle(std::span<const std::uint8_t> bytes, const platform::SockAddrIn& source) {
    auto d = decode_datagram(bytes);
    if (!d) return -1;
    trace_datagram("\\IpIn\\", bytes, source.address);
    // Names travel cut to 15 characters, in upper case.
    const bool for_me = d->name == datagram_name(name_);
    const std::uint32_t now = platform::get_tick_count();
    if (d->kind == kDatagramName) {
        switch (d->function) {
        case kNameQuery: {
            if (!for_me) return 11;
            // The answer echoes the query, still naming this computer, with only the function
            // changed, and goes back to the asker.
            UdpDatagram answer = *d;
            answer.function = kNameAnswer;
            return send_datagram(answer, source.address) ? 10 : -10;
        }
        case kNameAnswer:
            // The source address of the answer becomes the name's address.
            cache_->record(d->name, source.address, now);
            platform::set_event(answer_event_.get());
            return 12;
        case kNameNotHere:
            return cache_->mark_unresolved(d->name, now) ? 14 : -14;
        default:
            return -15;
        }
    }
    if (d->kind != kDatagramToServer && d->kind != kDatagramToClient) return -2;
    if (!for_me) {
        // The reply keeps the target name, which the other side's handle then marks unresolved.
        UdpDatagram not_here = *d;
        not_here.kind = kDatagramName;
        not_here.function = kNameNotHere;
        send_datagram(not_here, source.address);
        return 21;
    }
    const Role role = d->kind == kDatagramToServer ? Role::Server : Role::Client;
    const int queued = role == Role::Server ? 30 : 20;
    {
        std::lock_guard guard(queue_lock_);
        auto& items = queue(role).items;
        // A full queue drops the datagram and leaves the event unset: a data datagram for the
        // server role with 1024 already queued returns -30.
        if (items.size() >= kMaxQueued) return -queued;
        items.push_back({source.address, std::move(d->data)});
    }
    // The event is set outside the lock; take then drains the queue under it.
    platform::set_event(queue(role).event.get());
    return queued;
}

std::uint32_t UdpIpIO::receiver_main() {
    std::vector<std::byte> buffer(kReceiveBuffer);
    while (running_) {
        platform::SockAddrIn source;
        auto n = platform::recv_from(receiver_, buffer, &source);
        // After the destructor clears running_, whatever woke the receive is discarded.
        if (!running_) break;
        if (!n) {
            if (trace_.wants(common::kTraceUdp)) {
                trace_.get()->error_data_line("\\IpIn\\", 0, "", static_cast<int>(n.error().code));
            }
            // A socket that keeps failing must not spin the processor.
            platform::sleep_ms(100);
            continue;
        }
        const int rc = handle({reinterpret_cast<const std::uint8_t*>(buffer.data()), *n}, source);
        if (trace_.wants(common::kTraceMessages)) {
            char text[48];
            std::snprintf(text, sizeof text, "\\IpIn\\ ReadFunc RC=%d%s", rc, rc < 0 ? " ***" : "");
            trace_.message(text);
        }
    }
    return 0;
}

}  // namespace agent
