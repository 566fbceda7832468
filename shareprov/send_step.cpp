/*
 * Sends share requests to the status agent's request queue and lets each connection have only one
 * request outstanding at a time. A new request joins the list of its kind: connect-info requests
 * have one list and every other command shares a second. It is written at once only when the
 * connection's last request in that list is neither Queued nor Written; otherwise it waits as
 * Queued. write_next_queued takes the list's queued requests that follow a given one, in the order
 * next_queued yields them, and writes or fails them. A request that fails is woken through its own
 * manual-reset event when it has one, or else through the provider's shared reply event.
 */
#include "shareprov/send_step.h"

#include <cstring>

#include "common/queue_entries.h"
#include "contract/result_codes.h"
#include "platform/kernel/event.h"
#include "platform/kernel/tick.h"
#include "common/share_records.h"

namespace shareprov {

// Connect-info requests get a list of their own, so their order and their one-at-a-time rule are
// kept apart from every other command.
RequestList& list_for(ProviderState& s, std::int32_t cmd) {
    return cmd == common::kCmdConnectInfo ? s.connect_list : s.request_list;
}

// Only connect-info requests are given their own event, in SendHeraldRequestPacket. Every other
// request wakes whoever waits on the provider's shared reply event.
void wake(ProviderState& s, Request& request) {
    if (request.done.get() != platform::kNullHandle) {
        platform::set_event(request.done.get());
    } else {
        platform::set_event(s.request_reply_event.get());
    }
}

// The tick is stamped before anything can fail, so even a failed attempt records when it was made.
// The call returns false without writing when the connection id has left the target table, when no
// agent is attached, or when the record cannot be encoded. The record carries the target's
// printer, and the computer name goes to the agent's call separately, which may also store a pid
// in the request.
bool write_request(ProviderState& s, Request& request) {
    request.tick = platform::get_tick_count();
    auto target = s.targets.find(request.connection);
    if (!target || !s.agent) return false;
    auto record = common::encode_record({request.request_id, target->printer, request.cmd, request.channel, request.data});
    if (!record) return false;
    return s.agent->WriteToDLLRequestQueue(request.cmd, *record, target->computer, &request.pid);
}

// The walk stops at the first queued request that writes, or that got a nonzero pid even though
// the write returned false; that request becomes Written. A request that got neither is failed
// with kProviderFailed and woken, and the walk goes on from it.
void write_next_queued(ProviderState& s, RequestList& list, const Request& request) {
    const Request* after = &request;
    while (Request* next = list.next_queued(*after)) {
        bool written = write_request(s, *next);
        if (written || next->pid != 0) {
            next->state = RequestState::Written;
            return;
        }
        // Not even an entry could be made of it (the record is too long):
        // it fails now and the connection goes on with the next one.
        next->state = RequestState::Failed;
        next->result = contract::kProviderFailed;
        wake(s, *next);
        after = next;
    }
}

// Returns 0 once the request is in a list, whether it was written, queued or already failed. Only
// a null or unknown connection gives kProviderInvalidAddress, and in that case nothing is created.
// `created` receives a pointer to the request while the list keeps owning it.
int SendHeraldRequestPacket(ProviderState& s, std::int32_t cmd, std::int32_t request_id, const void* connection,
                            std::int32_t channel, std::span<const std::uint8_t> data, Request** created) {
    if (connection == nullptr) return contract::kProviderInvalidAddress;
    std::int32_t id = 0;
    // `connection` points at the connection id as raw bytes. memcpy reads them without needing any
    // alignment.
    std::memcpy(&id, connection, sizeof id);
    if (!s.targets.find(id)) return contract::kProviderInvalidAddress;

    auto request = std::make_unique<Request>();
    request->request_id = request_id;
    request->cmd = cmd;
    request->channel = channel;
    request->connection = id;
    request->data.assign(data.begin(), data.end());
    if (cmd == common::kCmdConnectInfo) {
        // The event starts unset and is manual-reset, so once it is set it stays set for every
        // waiter until it is reset.
        request->done = platform::UniqueHandle(platform::create_event("", platform::EventReset::Manual, false));
    }
    if (created) *created = request.get();

    RequestList& list = list_for(s, cmd);
    // The lock is held until return, so looking at the connection's last request and appending the
    // new one form a single step for any other sender using the same list.
    std::lock_guard guard(list.lock);
    Request* last = list.last_of(id);
    // Example: connection 3 already has a Written request, so a new request for 3 is appended as
    // Queued and nothing is written. If the last request had Failed, or there was none, the new
    // request is written now.
    if (last && (last->state == RequestState::Queued || last->state == RequestState::Written)) {
        request->state = RequestState::Queued;
        list.items.push_back(std::move(request));
        return 0;
    }
    if (write_request(s, *request)) {
        request->state = RequestState::Written;
    } else {
        request->state = RequestState::Failed;
        request->result = contract::kProviderFailed;
        wake(s, *request);
    }
    // This stamp replaces the one write_request made, so it records when the outcome was known,
    // whether the request was written or failed.
    request->tick = platform::get_tick_count();
    list.items.push_back(std::move(request));
    return 0;
}

}  // namespace shareprov
