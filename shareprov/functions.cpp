/*
 * Implements the six functions of the provider record and the attach step behind
 * TWPGetProviderInfo. attach checks the host process and the available protocols, brings up an
 * AgentIF, and starts the provider thread before filling the record. Requests go out through
 * SendHeraldRequestPacket. TWPGetConnectInfo then blocks on its own request's done event, while
 * TWPReceive takes finished requests from the request list and waits on request_reply_event
 * between scans. Both waits also end on stop_event. TWPReceiveCancel sets that event, waits for
 * the thread and for the busy markers, and only then clears the lists and closes the agent.
 */
#include "shareprov/functions.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "common/protocol_set.h"
#include "common/queue_entries.h"
#include "contract/channel_info.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/system/process.h"
#include "shareprov/provider_state.h"
#include "shareprov/provider_thread.h"
#include "shareprov/send_step.h"

namespace shareprov {
namespace {

using namespace contract;

// Set on every channel of a shared printer: the two top bits of the mode
// word, kModeNetwork among them.
constexpr std::uint16_t kSharedChannelMarks = 0xC000;
// Poll interval used by TWPReceiveCancel while waiting for busy calls to leave the provider.
constexpr std::uint32_t kDetachPollMs = 100;

bool stopping(const ProviderState& s) {
    // A zero-time wait, true only while the stop event is set. The event is manual-reset, so it
    // stays set from detach until attach resets it.
    return platform::wait_for_single_object(s.stop_event.get(), 0) == platform::WAIT_OBJECT_0;
}

// Returns the invalid-address code, tracing which part of the name was refused and its value.
int refuse_address(ProviderState& s, const char* name, const std::string& value) {
    if (s.messages_on()) s.trace->message_text("TWPGetConnectInfo: TWPER_INVALIDADDRESS", name, value);
    return kProviderInvalidAddress;
}

// Steps 3 to 10 of TWPGetConnectInfo, inside the busy count.
int connect_info(ProviderState& s, const char* port_name, void* connection, void* channels) {
    std::string port(port_name);
    PortName parts = split_port_name(port);
    // The checks run in a fixed order: registered network printers first, then a computer name of
    // 16 bytes or more, then an empty computer or printer part. Only after all three does stopping
    // give kProviderStopping.
    if (is_network_printer(parts.computer)) return refuse_address(s, "PortName", port);
    if (parts.computer.size() >= 16) return refuse_address(s, "ComputerName", parts.computer);
    if (parts.computer.empty() || parts.printer.empty()) return refuse_address(s, "TargetComputerName", parts.computer);
    if (!s.agent || stopping(s)) return kProviderStopping;

    // The target id serves as the connection. It is passed to the send step by address and is
    // copied out to the caller only on success.
    std::int32_t id = s.targets.add(port, parts);
    Request* request = nullptr;
    int rc = SendHeraldRequestPacket(s, common::kCmdConnectInfo, 0, &id, 0, {}, &request);
    if (rc < 0) {
        s.message("TWPGetConnectInfo: SendHeraldRequestPacket error", "RC", rc);
        return rc;
    }
    // The request's own done event comes first, so WAIT_OBJECT_0 means this request finished. Any
    // other result, the stop event included, gives kProviderStopping.
    const platform::Handle handles[] = {request->done.get(), s.stop_event.get()};
    std::uint32_t woke = platform::wait_for_multiple_objects(handles, platform::kInfinite);

    // The provider thread fills in a request's state, result and data under this same lock, so
    // they are read here only while it is held.
    std::lock_guard guard(s.connect_list.lock);
    if (woke != platform::WAIT_OBJECT_0) {
        rc = kProviderStopping;
    } else if (request->state == RequestState::Replied) {
        std::size_t length = request->data.size();
        if (request->result < 0) {
            rc = request->result;
        } else if (length > kChannelTableSize) {
            rc = kProviderFailed;
        } else {
            // Whole entries only; bytes after the last one are dropped.
            std::size_t count = length / kChannelInfoSize;
            auto entries = decode_channel_table(std::span(request->data).first(count * kChannelInfoSize));
            for (auto& entry : *entries) entry.mode |= kSharedChannelMarks;
            encode_channel_table(*entries, std::span(static_cast<std::uint8_t*>(channels), kChannelTableSize));
            // The caller's connection receives the target id's bytes. The return value is the
            // channel count.
            std::memcpy(connection, &id, sizeof id);
            rc = static_cast<int>(count);
        }
    } else {
        rc = kProviderFailed;
    }
    // The request leaves the connect list on every path, stop included, while the lock is still
    // held.
    s.connect_list.remove(request);
    return rc;
}

int request(const char* name, std::int32_t cmd, int request_id, const void* connection, int channel,
            std::span<const std::uint8_t> data) {
    ProviderState& s = state();
    int rc = SendHeraldRequestPacket(s, cmd, request_id, connection, channel, data);
    // The result is traced under the function's name and returned unchanged.
    s.message(name, "RC", rc);
    return rc;
}

}  // namespace

int TWPGetConnectInfo(const char* port_name, void* connection, void* channels) {
    ProviderState& s = state();
    // Null arguments return before the busy count is raised, so detach never waits for these
    // calls.
    if (port_name == nullptr || connection == nullptr || channels == nullptr) {
        s.message("TWPGetConnectInfo: Parameter error");
        return kProviderNullArgument;
    }
    // The count brackets the whole call, so TWPReceiveCancel waits for it to reach zero before
    // clearing the lists this call uses.
    ++s.connect_busy;
    int rc = connect_info(s, port_name, connection, channels);
    --s.connect_busy;
    s.message("TWPGetConnectInfo", "RC", rc);
    return rc;
}

int TWPDeviceIDRequest(int request_id, const void* connection) {
    return request("TWPDeviceIDRequest", common::kCmdDeviceId, request_id, connection, 0, {});
}

int TWPSend(int request_id, const void* connection, int channel, const void* data, int length) {
    // A negative length, or null data with a positive length, fails before any request is made.
    if (length < 0 || (data == nullptr && length > 0)) {
        state().message("TWPSend", "RC", kProviderFailed);
        return kProviderFailed;
    }
    auto bytes = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
    int rc = request("TWPSend", common::kCmdSend, request_id, connection, channel, bytes);
    // On success the caller gets the byte count it passed in, not the send step's result.
    return rc >= 0 ? length : rc;
}

int TWPStatusRequest(int request_id, const void* connection, int channel) {
    return request("TWPStatusRequest", common::kCmdStatus, request_id, connection, channel, {});
}

int TWPReceive(int* request_id, void* buffer, int* size) {
    ProviderState& s = state();
    if (request_id == nullptr || buffer == nullptr || size == nullptr) return kProviderFailed;
    // receive_busy makes TWPReceiveCancel wait until this call has returned.
    s.receive_busy = true;
    int rc = kProviderFailed;
    // A held reply is served before any new one. *request_id is not set on this path: the earlier
    // call that returned kProviderBufferTooSmall already reported it.
    if (s.reply_held) {
        int length = static_cast<int>(s.held_reply.size());
        // A buffer that is still too small only updates *size; the reply stays held.
        if (*size < length) {
            *size = length;
            rc = kProviderBufferTooSmall;
        } else {
            if (length > 0) std::memcpy(buffer, s.held_reply.data(), s.held_reply.size());
            *size = length;
            s.held_reply.clear();
            s.reply_held = false;
            rc = length;
        }
    } else {
        for (;;) {
            // The lock is taken for each scan and released before the wait, so the provider thread
            // can finish requests in the meantime.
            std::unique_lock guard(s.request_list.lock);
            auto found = s.request_list.find_finished();
            if (found != s.request_list.items.end()) {
                Request& finished = **found;
                *request_id = finished.request_id;
                if (finished.state == RequestState::Replied) {
                    int length = static_cast<int>(finished.data.size());
                    // A negative result is returned as the result, yet *size still receives the
                    // reply's length.
                    if (finished.result < 0) {
                        rc = finished.result;
                    } else if (*size < length) {
                        // The reply is copied into held_reply before the request is erased, and
                        // *size tells the caller the length needed.
                        s.held_reply = finished.data;
                        s.reply_held = true;
                        rc = kProviderBufferTooSmall;
                    } else {
                        if (length > 0) std::memcpy(buffer, finished.data.data(), finished.data.size());
                        rc = length;
                    }
                    *size = length;
                } else {
                    rc = kProviderFailed;
                }
                // Every finished request that is found leaves the list, whatever rc it produced.
                s.request_list.items.erase(found);
                break;
            }
            guard.unlock();
            const platform::Handle handles[] = {s.request_reply_event.get(), s.stop_event.get()};
            // request_reply_event is auto-reset, so one wake leads to one rescan. A stop, a failed
            // wait or any other result ends the call with kProviderStopping.
            std::uint32_t woke = platform::wait_for_multiple_objects(handles, platform::kInfinite);
            if (woke != platform::WAIT_OBJECT_0) {
                rc = kProviderStopping;
                break;
            }
        }
    }
    s.receive_busy = false;
    s.message("TWPReceive", "RC", rc);
    return rc;
}

int TWPReceiveCancel() {
    ProviderState& s = state();
    // Detaching when not attached is a no-op that reports 0.
    if (!s.agent) {
        s.message("TWPReceiveCancel.", "RC", 0);
        return 0;
    }
    // The agent reads only the CMD of a detach entry.
    const std::uint8_t unused[10] = {};
    std::uint32_t pid = 0;
    (void)s.agent->WriteToDLLRequestQueue(common::kCmdDetach, unused, "", &pid);

    // The thread is stopped first, so it no longer touches the lists or the agent. The same event
    // wakes blocked callers, who then leave and clear the busy markers polled below.
    platform::set_event(s.stop_event.get());
    platform::wait_for_single_object(s.thread.get(), platform::kInfinite);
    s.thread.reset();
    while (s.receive_busy || s.connect_busy > 0) platform::sleep_ms(kDetachPollMs);

    {
        // Both locks are taken together, in one step, while both lists are cleared.
        std::scoped_lock both(s.connect_list.lock, s.request_list.lock);
        s.connect_list.items.clear();
        s.request_list.items.clear();
    }
    s.targets.clear();
    s.held_reply.clear();
    s.reply_held = false;
    // The queues are closed only after nothing else can use the agent.
    s.agent->close();
    s.agent.reset();
    s.message("TWPReceiveCancel.", "RC", 0);
    return 0;
}

int attach(ProviderRecord** record) {
    ProviderState& s = state();
    // A second attach returns the same record and starts no second thread.
    if (s.agent) {
        // Attached already: the same record serves.
        *record = &s.record;
        return 0;
    }
    // The tick is stored as start_tick, the starting point for the provider thread's timeout scan.
    s.start_tick = platform::get_tick_count();
    std::uint32_t process_id = platform::get_current_process_id();
    if (process_id == s.settings.agent_process_id) {
        // Loaded by the agent's own TWAPI2: the agent reaches only local printers.
        s.message("TWPGetProviderInfo: #Load by Herald2.", "ProcessID", static_cast<std::int32_t>(process_id));
        return kProviderNotAvailable;
    }
    // At least one of the mailslot and UDP protocols must be available.
    if ((s.settings.available_protocols & (common::kProtocolMailslot | common::kProtocolUdp)) == 0) {
        s.message("TWPGetProviderInfo: Abailable Protcol not found !", "AvailableProtcol",
                  static_cast<std::int32_t>(s.settings.available_protocols));
        return kProviderNotAvailable;
    }
    auto agent = std::make_unique<AgentIF>(s.trace.get());
    // A failed init keeps nothing, and s.agent stays empty.
    if (!agent->AgentIF_Init()) return kProviderNotAvailable;
    s.agent = std::move(agent);

    // Both events are reset because an earlier detach left stop_event set, and the thread would
    // otherwise exit at once.
    platform::reset_event(s.stop_event.get());
    platform::reset_event(s.request_reply_event.get());
    // The thread reads s.agent->reply_event() on start, so the agent is stored before the thread
    // is created. The thread is created suspended and resumed only after the handle has been
    // checked.
    s.thread = platform::UniqueHandle(
        platform::create_thread(provider_thread_main, 0, platform::ThreadStart::Suspended, nullptr));
    // If the thread cannot be created, the agent is undone and the call reports
    // kProviderNotAvailable.
    if (s.thread.get() == platform::kNullHandle) {
        s.agent->close();
        s.agent.reset();
        return kProviderNotAvailable;
    }
    platform::resume_thread(s.thread.get());

    s.record.number1 = 4;
    s.record.number2 = 11;
    s.record.number3 = 6;
    s.record.TWPGetConnectInfo = &TWPGetConnectInfo;
    s.record.TWPDeviceIDRequest = &TWPDeviceIDRequest;
    s.record.TWPSend = &TWPSend;
    s.record.TWPStatusRequest = &TWPStatusRequest;
    s.record.TWPReceive = &TWPReceive;
    s.record.TWPReceiveCancel = &TWPReceiveCancel;
    *record = &s.record;
    s.message("TWPGetProviderInfo.", "RC", 0);
    return 0;
}

}  // namespace shareprov
