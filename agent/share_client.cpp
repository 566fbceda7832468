/*
 * Runs ShareClient's two threads. The control thread waits on the stop event, the provider watch's
 * ready event and the global queue's event. It registers announced providers, takes request
 * entries, sweeps dead providers and saves the list after each change, opening the client
 * connection with the first provider and closing it with the last. Requests reach the worker
 * through requests_ under requests_lock_, with request_event_ as the wake-up. The worker sends
 * them, tracks each one, and routes acknowledgements and replies back into the provider queues.
 */
#include "agent/share_client.h"

#include <algorithm>

#include "agent/network.h"
#include "agent/provider_queues.h"
#include "agent/saved_providers.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"

namespace agent {

namespace {

platform::UniqueHandle start_thread(std::function<std::uint32_t()> body) {
    // The thread is created suspended and resumed once its handle is held. A failed create yields
    // an empty handle and no thread.
    platform::UniqueHandle thread(platform::create_thread(std::move(body), 0, platform::ThreadStart::Suspended, nullptr));
    if (thread) platform::resume_thread(thread.get());
    return thread;
}

// Unnamed event, created unsignalled.
platform::UniqueHandle event(platform::EventReset reset) {
    return platform::UniqueHandle(platform::create_event("", reset, false));
}

}  // namespace

ShareClient::ShareClient(const AgentSettings& settings, AgentTrace trace)
    : settings_(settings),
      trace_(trace),
      stop_event_(event(platform::EventReset::Manual)),
      ready_event_(event(platform::EventReset::Auto)),
      watch_(ready_event_.get()),
      request_event_(event(platform::EventReset::Auto)) {
    global_.open(common::QueueKind::GlobalRequest, 0);
    // created() is false when another process made the queue first; that case is only traced.
    if (!global_.created()) trace_.message("ShareIF_Init: #GlobalRequestQueue existed.");
    for (std::int32_t twpid : take_saved_twpids()) {
        // A restored provider whose process ended is skipped, so it drops out of the list saved
        // below.
        if (!provider_alive(twpid)) {
            trace_.message("ShareIF_Init: saved provider gone.", "TWPID", static_cast<std::uint32_t>(twpid));
            continue;
        }
        // An entry may have been written while no agent ran.
        if (register_provider(twpid)) watch_.mark_ready(twpid);
    }
    // Saved at once because take_saved_twpids deleted the value; this writes back only the
    // survivors.
    save_list();
    if (!providers_.empty()) open_client_connection();
    // Started last, so the constructor finishes with providers_ and the connection before the
    // control thread touches them.
    control_ = start_thread([this] { return control_main(); });
}

ShareClient::~ShareClient() { stop(); }

void ShareClient::stop() {
    // The destructor calls stop too, so a second call does nothing.
    if (stopped_) return;
    stopped_ = true;
    platform::set_event(stop_event_.get());
    // The control thread first: it is the one that makes and ends workers.
    if (control_) platform::wait_for_single_object(control_.get(), kThreadStopWaitMs);
    control_.reset();
    // The connection is closed only after the control thread has ended, so the two never change
    // connection_ at once.
    if (connection_) close_client_connection();
    watch_.stop();
    // Writes the list as it stands, so providers still attached are restored by the next start.
    save_list();
    global_.close();
}

// ---- control thread ----

std::uint32_t ShareClient::control_main() {
    std::uint32_t last_sweep = platform::get_tick_count();
    for (;;) {
        // Busy providers must not keep the sweep from ever running.
        if (platform::get_tick_count() - last_sweep >= kSweepMs) {
            sweep_providers();
            last_sweep = platform::get_tick_count();
        }
        // The order fixes the wait results: 0 is stop, 1 is ready, and 2 is the global queue,
        // present only when it is mapped.
        std::vector<platform::Handle> waits{stop_event_.get(), ready_event_.get()};
        if (global_.mapped()) waits.push_back(global_.event());
        const std::uint32_t r = platform::wait_for_multiple_objects(waits, kSweepMs);
        if (r == platform::WAIT_OBJECT_0) {
            trace_.message("ShareClientControlThread:Thread stop request");
            return 0;
        }
        if (r == platform::WAIT_FAILED) {
            trace_.message("Wait_TwpRequest:error.", "RC", r);
            // Pauses after a failed wait so the loop does not spin.
            platform::sleep_ms(100);
            continue;
        }
        if (r == platform::WAIT_TIMEOUT) continue;
        if (r == platform::WAIT_OBJECT_0 + 2) {
            if (auto twpid = GetGlobalRequest(global_, trace_)) {
                if (register_provider(*twpid)) {
                    // The save and the connection follow only a new registration; a repeated
                    // announcement changes nothing.
                    save_list();
                    if (!connection_) open_client_connection();
                }
            }
            continue;
        }
        // Any other result is the ready event: each provider the watch marked is read once.
        for (std::int32_t twpid : watch_.take_ready()) take_request(twpid);
    }
}

bool ShareClient::register_provider(std::int32_t twpid) {
    // A TWPID already listed is not registered again; false tells the caller nothing changed.
    if (std::any_of(providers_.begin(), providers_.end(), [&](const Provider& p) { return p.twpid == twpid; })) {
        return false;
    }
    // The provider creates its queue after announcing itself; the event is
    // made here when the announcement comes first, and shared afterwards.
    const auto names = common::queue_object_names(common::QueueKind::Request, twpid);
    platform::Handle request_event = platform::create_event(names.event, platform::EventReset::Auto, false);
    // If the event cannot be made or the watch refuses it, the provider is not recorded.
    if (request_event == platform::kNullHandle) return false;
    if (!watch_.add(twpid, request_event)) return false;
    // This tick starts its grace period before the sweep may check it.
    providers_.push_back({twpid, platform::get_tick_count()});
    return true;
}

void ShareClient::drop_provider(std::int32_t twpid) {
    const auto before = providers_.size();
    std::erase_if(providers_, [&](const Provider& p) { return p.twpid == twpid; });
    // An unknown TWPID leaves everything untouched, so dropping the same provider twice is
    // harmless.
    if (providers_.size() == before) return;
    watch_.remove(twpid);
    save_list();
    // Dropping the last provider ends the connection and its worker.
    if (providers_.empty() && connection_) close_client_connection();
}

void ShareClient::take_request(std::int32_t twpid) {
    // Ignores a provider that was dropped after the watch marked it.
    if (std::none_of(providers_.begin(), providers_.end(), [&](const Provider& p) { return p.twpid == twpid; })) {
        return;
    }
    TakenRequest taken = GetDLLRequest(twpid, trace_);
    switch (taken.outcome) {
    case TakeOutcome::Nothing:
        return;
    case TakeOutcome::Gone:
        trace_.message("ShareClientControlThread: provider gone.", "TWPID", static_cast<std::uint32_t>(twpid));
        drop_provider(twpid);
        return;
    case TakeOutcome::Refused:
        trace_.message_text("ShareClientControlThread: request refused.", "Why", taken.why);
        SetSendCompResult(twpid, taken.entry.pid, false, trace_);
        return;
    case TakeOutcome::Taken:
        break;
    }
    // A detach entry removes the provider instead of going to the worker.
    if (taken.entry.cmd == common::kCmdDetach) {
        drop_provider(twpid);
        return;
    }
    {
        std::lock_guard guard(requests_lock_);
        requests_.push_back({twpid, std::move(taken.entry)});
    }
    // Auto-reset wake-up: several pushes before the worker runs still lead to one pass that
    // empties the deque.
    platform::set_event(request_event_.get());
}

void ShareClient::sweep_providers() {
    const std::uint32_t now = platform::get_tick_count();
    // TWPIDs are collected first and dropped afterwards, because drop_provider erases from
    // providers_.
    std::vector<std::int32_t> gone;
    for (const Provider& p : providers_) {
        // A provider younger than kSweepMs is not checked yet, giving it time to create its
        // queues.
        if (now - p.registered >= kSweepMs && !provider_alive(p.twpid)) gone.push_back(p.twpid);
    }
    for (std::int32_t twpid : gone) {
        trace_.message("ShareClientControlThread: provider gone.", "TWPID", static_cast<std::uint32_t>(twpid));
        drop_provider(twpid);
    }
}

void ShareClient::save_list() const {
    std::vector<std::int32_t> twpids;
    twpids.reserve(providers_.size());
    for (const Provider& p : providers_) twpids.push_back(p.twpid);
    save_twpids(twpids);
}

void ShareClient::open_client_connection() {
    trace_.message("ShareClient: client connection made.");
    connection_ = open_connection(Role::Client, settings_, trace_);
    // Each connection gets a fresh manual-reset stop event, so stopping one worker leaves the next
    // unaffected.
    worker_stop_ = event(platform::EventReset::Manual);
    worker_ = start_thread(
        [this, c = connection_.get(), stop = worker_stop_.get()] { return worker_main(*c, stop); });
}

void ShareClient::close_client_connection() {
    platform::set_event(worker_stop_.get());
    if (worker_ && platform::wait_for_single_object(worker_.get(), kThreadStopWaitMs) != platform::WAIT_OBJECT_0) {
        // A worker stuck on a provider's full reply slot still uses its
        // connection and stop event: they are left to it, never freed
        // under it. It ends at its next wait.
        trace_.message("ShareClient: worker did not stop; abandoned.");
        (void)connection_.release();
        (void)worker_stop_.release();
    }
    worker_.reset();
    worker_stop_.reset();
    connection_.reset();
    trace_.message("ShareClient: client connection ended.");
    // Tracking records and queued requests belong to the closed connection; a new one starts
    // empty.
    tracking_.clear();
    std::lock_guard guard(requests_lock_);
    requests_.clear();
}

// ---- worker ----

std::uint32_t ShareClient::worker_main(PacketConnection& c, platform::Handle worker_stop) {
    // Results 0 and 1 end the worker. Result 2, and 3 and 4 once the connection has started, only
    // wake it.
    std::vector<platform::Handle> waits{stop_event_.get(), worker_stop, request_event_.get()};
    if (c.started()) {
        waits.push_back(c.send_state_event());
        waits.push_back(c.receive_event());
    }
    for (;;) {
        const std::uint32_t r = platform::wait_for_multiple_objects(waits, kWorkerWakeMs);
        if (r == platform::WAIT_OBJECT_0 || r == platform::WAIT_OBJECT_0 + 1 || r == platform::WAIT_FAILED) return 0;
        // Every wake, including the kWorkerWakeMs timeout, runs all four passes in this order.
        deliver_acknowledgements(c);
        deliver_replies(c);
        send_requests(c);
        expire_records(c);
    }
}

void ShareClient::deliver_acknowledgements(PacketConnection& c) {
    for (const FinishedSend& done : c.take_finished_sends()) {
        auto record = tracking_.find(done.pid);
        if (!record) continue;
        // A failed write marks the provider ready, so the control thread reads its queue and drops
        // the provider if the queue is gone.
        if (!SetSendCompResult(record->twpid, record->pid, done.delivered, trace_)) watch_.mark_ready(record->twpid);
    }
}

void ShareClient::deliver_replies(PacketConnection& c) {
    for (const ReceivedMessage& message : c.take_received()) {
        auto record = tracking_.find(message.pid);
        // Replies are matched by the agent_id sent with the request.
        if (!record) continue;  // expired, or never ours
        if (!WriteReceiveResultToDLLReplyQueue(record->twpid, record->pid, message.sender, message.data, trace_)) {
            watch_.mark_ready(record->twpid);
        }
        if (tracking_.remove(message.pid)) c.set_mailslot_reading(false);
    }
}

void ShareClient::send_requests(PacketConnection& c) {
    for (;;) {
        QueuedRequest request;
        {
            std::lock_guard guard(requests_lock_);
            if (requests_.empty()) return;
            // Requests are taken one at a time under the lock, so the control thread can push
            // while this thread sends.
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        c.set_mailslot_reading(true);
        // The record's agent_id, not the provider's pid, travels in the packet, and
        // acknowledgements and replies are looked up by it.
        const TrackingRecord record = tracking_.add(request.twpid, request.entry.pid, platform::get_tick_count());
        // A send that does not return 1 leaves no record behind.
        if (c.send(request.entry.data, request.entry.computer, record.agent_id) != 1) {
            if (tracking_.remove(record.agent_id)) c.set_mailslot_reading(false);
        }
    }
}

void ShareClient::expire_records(PacketConnection& c) {
    // Drops records older than the mailslot table's read-data timeout, 120000 ms by default; a
    // reply arriving later finds no record.
    auto expired = tracking_.expire(platform::get_tick_count(), settings_.mailslot.read_data_timeout_ms);
    if (!expired.empty() && tracking_.empty()) c.set_mailslot_reading(false);
}

}  // namespace agent
