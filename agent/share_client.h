// The share client: on a computer whose applications print to printers
// shared by other computers, it serves every share provider attached there.
// It learns of each provider from the global request queue, watches the
// provider's request queue, sends each request to the print server the entry
// names over the client connection, and writes the acknowledgement and then
// the reply into the provider's reply queue.
//
// Two threads. The control thread owns the queues and the provider list: it
// takes announcements and request entries and copies the requests to the
// request queue. The worker owns the client connection's traffic and the
// tracking table: it sends the requests and routes what comes back. The
// client connection and its worker exist exactly while a provider is
// attached.
//
// Beyond the bare service:
// - Any number of providers is served; their events are watched in groups
//   (ProviderWatch), as one wait takes at most 64 handles.
// - A provider whose process ended without detaching is dropped: when its
//   queue is found gone on an access, and by a sweep of every provider every
//   kSweepMs (a provider is given kSweepMs after its announcement to create
//   its queues). Restored providers are checked the same way at start.
// - The list is saved as "TWPID" whenever it changes, so after a crash of the
//   agent the providers that stayed attached are served again by the next
//   start, each looked at once for an entry that waited meanwhile.
// - A request entry that fails the checks is acknowledged as not delivered,
//   so its caller fails at once instead of waiting for its time-out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "agent/agent_trace.h"
#include "agent/packet_connection.h"
#include "agent/provider_watch.h"
#include "agent/settings.h"
#include "agent/tracking_table.h"
#include "common/queue_entries.h"
#include "common/shared_queue.h"
#include "platform/base/handle_table.h"

namespace agent {

class ShareClient {
public:
    static constexpr std::uint32_t kSweepMs = 5000;
    static constexpr std::uint32_t kThreadStopWaitMs = 5000;
    // The worker's longest sleep, so that records expire without traffic.
    static constexpr std::uint32_t kWorkerWakeMs = 1000;

    // Opens the global request queue, restores the saved providers and starts
    // the control thread.
    ShareClient(const AgentSettings& settings, AgentTrace trace);
    ~ShareClient();
    ShareClient(const ShareClient&) = delete;
    ShareClient& operator=(const ShareClient&) = delete;

    // Ends both threads, saves the provider list and closes the queues.
    void stop();

private:
    struct Provider {
        std::int32_t twpid = 0;
        std::uint32_t registered = 0;  // tick of its announcement or restore
    };
    struct QueuedRequest {
        std::int32_t twpid = 0;  // the provider whose queue it came from
        common::RequestEntry entry;
    };

    // Control thread.
    std::uint32_t control_main();
    bool register_provider(std::int32_t twpid);
    void drop_provider(std::int32_t twpid);
    void take_request(std::int32_t twpid);
    void sweep_providers();
    void save_list() const;
    void open_client_connection();
    void close_client_connection();

    // Worker.
    // The worker works on the connection it was started with, which
    // outlives it.
    std::uint32_t worker_main(PacketConnection& c, platform::Handle worker_stop);
    void deliver_acknowledgements(PacketConnection& c);
    void deliver_replies(PacketConnection& c);
    void send_requests(PacketConnection& c);
    void expire_records(PacketConnection& c);

    AgentSettings settings_;
    AgentTrace trace_;
    common::SharedQueue global_;
    platform::UniqueHandle stop_event_;
    platform::UniqueHandle ready_event_;
    ProviderWatch watch_;
    std::vector<Provider> providers_;  // the control thread's, and stop()'s after it ended

    std::unique_ptr<PacketConnection> connection_;
    platform::UniqueHandle worker_stop_;
    platform::UniqueHandle worker_;

    std::mutex requests_lock_;
    std::deque<QueuedRequest> requests_;
    platform::UniqueHandle request_event_;
    TrackingTable tracking_;

    platform::UniqueHandle control_;
    bool stopped_ = false;
};

}  // namespace agent
