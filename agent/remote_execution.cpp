/*
 * Carries requests received from other agents through TWAPI2 calls on this computer's shared
 * printers and sends the results back. On the dispatcher, serve() decodes each request and
 * registers its local ID in ids_. It puts the request in a pending list and queues a Command to
 * the printer's executor thread. Executors and the receiver thread hand Results back through
 * results_ and result_event_, and the next serve() applies them. A send (cmd 35) leaves its
 * channel open for the receiver thread, which calls TWReceive and posts a kReceivedResult. The
 * pending states 1 (accepted), 2 (held) and 3 (sent) let handle_result() and
 * handle_finished_send() keep one reply in flight per sender and printer.
 */
#include "agent/remote_execution.h"

#include <algorithm>

#include "common/share_records.h"
#include "platform/base/text.h"
#include "platform/kernel/event.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/system/spooler.h"

namespace agent {

namespace {

// fetch_twice() takes only this return as the signal to allocate the reported size and call again.
constexpr int kBufferTooSmall = -4;
constexpr int kPrinterName = 1;  // the name argument is a printer name
// Also the total bound for all executors together in the destructor.
constexpr std::uint32_t kThreadStopWaitMs = 5000;

// Auto-reset and initially unset: each set wakes one wait and clears itself, so a set made before
// the wait begins is not lost.
platform::UniqueHandle auto_event() {
    return platform::UniqueHandle(platform::create_event("", platform::EventReset::Auto, false));
}

int kind_of(std::int32_t cmd) {
    switch (cmd) {
    case 33: return kDeviceIdResult;
    case 34: return kConnectInfoResult;
    case 35: return kSendResult;
    case 36: return kStatusResult;
    default: return 0;
    }
}

// Started suspended, then resumed; a failed creation returns an empty handle that callers test.
platform::UniqueHandle start_thread(std::function<std::uint32_t()> body) {
    platform::UniqueHandle thread(platform::create_thread(std::move(body), 0, platform::ThreadStart::Suspended, nullptr));
    if (thread) platform::resume_thread(thread.get());
    return thread;
}


}  // namespace

RemoteExecution::RemoteExecution(const AgentSettings& settings, PacketConnection& server, AgentTrace trace,
                                 std::uint32_t pending_limit_ms)
    : settings_(settings),
      server_(server),
      trace_(trace),
      pending_limit_ms_(pending_limit_ms),
      result_event_(auto_event()),
      receive_wake_(auto_event()),
      receive_stop_(auto_event()) {
    // Set before any executor exists, so each executor_main() loop runs until the destructor
    // clears it.
    executor_running_ = true;
}

// The executors are stopped before the binding goes.
void RemoteExecution::start_binding() {
    twapi_ = TwapiBinding::bind(settings_.twapi_path, trace_);
    // The receiver starts only with a binding, because receiver_main() uses twapi_ without
    // checking it.
    if (twapi_) receiver_ = start_thread([this] { return receiver_main(); });
}

RemoteExecution::~RemoteExecution() {
    // Cleared first, so each woken executor stops between commands instead of draining its queue.
    executor_running_ = false;
    std::map<std::string, std::unique_ptr<Executor>> executors;
    {
        std::lock_guard guard(commands_lock_);
        executors.swap(executors_);
    }
    // One bound for all of them together.
    const std::uint32_t start = platform::get_tick_count();
    bool all_ended = true;
    for (auto& [printer, e] : executors) platform::set_event(e->event.get());
    for (auto& [printer, e] : executors) {
        const std::uint32_t spent = platform::get_tick_count() - start;
        // If the first executor took 3000 ms, the next gets 2000 ms. Once 5000 ms are spent, each
        // remaining wait is a poll with 0.
        const std::uint32_t left = spent < kThreadStopWaitMs ? kThreadStopWaitMs - spent : 0;
        if (platform::wait_for_single_object(e->thread.get(), left) != platform::WAIT_OBJECT_0) {
            trace_.message_text("RemoteExecution: executor did not stop; abandoned.", "Printer", printer);
            all_ended = false;
            (void)e.release();  // its commands and event stay with it
        }
    }
    platform::set_event(receive_stop_.get());
    if (receiver_ && platform::wait_for_single_object(receiver_.get(), kThreadStopWaitMs) != platform::WAIT_OBJECT_0) {
        all_ended = false;
    }
    receiver_.reset();
    // A thread still inside TWAPI2 keeps the binding: it is never unloaded under it.
    if (all_ended) {
        twapi_.reset();
    } else {
        (void)twapi_.release();
    }
}

void RemoteExecution::queue_command(Command c) {
    std::lock_guard guard(commands_lock_);
    // std::map nodes do not move, and the Executor sits behind a unique_ptr, so `mine` stays valid
    // for the thread.
    auto& e = executors_[c.printer];
    if (!e) {
        e = std::make_unique<Executor>();
        e->event = auto_event();
        Executor* mine = e.get();
        e->thread = start_thread([this, mine] { return executor_main(*mine); });
    }
    e->commands.push_back(std::move(c));
    // Set after the push, so the executor either sees the command while draining or wakes for it.
    platform::set_event(e->event.get());
}

// ---- the dispatcher's side ----

void RemoteExecution::serve() {
    // Finished sends come first, so a held reply they release can leave before new results are
    // applied.
    for (const auto& f : server_.take_finished_sends()) handle_finished_send(f.pid);
    for (const auto& m : server_.take_received()) handle_request(m);
    std::deque<Result> ready;
    {
        std::lock_guard guard(results_lock_);
        // Swapped out under the lock, so handle_result() runs without holding results_lock_ while
        // executors post.
        ready.swap(results_);
    }
    for (auto& r : ready) handle_result(std::move(r));
    expire_pending();
}

std::uint32_t RemoteExecution::new_local_id(const IdEntry& entry) {
    std::lock_guard guard(ids_lock_);
    // Skips 0 and every ID still registered, so a wrapped counter never reuses a live ID.
    do {
        ++id_counter_;
    } while (id_counter_ == 0 || ids_.count(id_counter_));
    ids_[id_counter_] = entry;
    return id_counter_;
}

void RemoteExecution::refresh_printers() {
    printers_.clear();
    auto list = platform::enum_printers(platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_SHARED, 2);
    // On a failed enumeration the list stays empty, but the tick and the known flag are still set.
    if (!list) {
        // A spooler that is busy is asked once more.
        platform::sleep_ms(50);
        list = platform::enum_printers(platform::PRINTER_ENUM_LOCAL | platform::PRINTER_ENUM_SHARED, 2);
    }
    if (list) {
        for (const auto& p : *list) {
            if (!p.share_name.empty()) printers_.push_back({p.share_name, p.port_name, p.printer_name});
        }
    }
    printers_tick_ = platform::get_tick_count();
    printers_known_ = true;
}

std::optional<std::string> RemoteExecution::find_printer(const std::string& share) {
    auto look = [&]() -> std::optional<std::string> {
        for (const auto& p : printers_) {
            if (platform::iequals(p.share, share)) return p.printer;
        }
        return std::nullopt;
    };
    // The cache is reused for kCacheRefreshMs. A miss forces one more enumeration, so a share
    // added since then is still found.
    if (!printers_known_ || platform::get_tick_count() - printers_tick_ > kCacheRefreshMs) refresh_printers();
    if (auto found = look()) return found;
    refresh_printers();
    return look();
}

void RemoteExecution::handle_request(const ReceivedMessage& message) {
    auto record = common::decode_record(message.data);
    if (!record) {
        trace_.message("ReceivePacket Decoder Err.", "PID", message.pid);
        return;
    }
    Pending p;
    // Registered before the printer lookup, because send_reply() answers only IDs found in ids_.
    p.local_id = new_local_id({record->request_id, message.sender, record->cmd});
    p.cmd = record->cmd;
    p.channel = record->channel_or_result;
    if (record->cmd == 35) p.data = record->data;
    p.message_pid = message.pid;
    p.sender = message.sender;
    p.tick = platform::get_tick_count();
    auto printer = find_printer(record->printer);
    // An unknown share is answered at once with -1, and its ID is dropped, since no pending entry
    // holds it.
    if (!printer) {
        p.result = -1;
        send_reply(p);
        std::lock_guard guard(ids_lock_);
        ids_.erase(p.local_id);
        return;
    }
    p.printer = *printer;
    Command command{p.local_id, p.cmd, p.channel, p.data, p.printer};
    {
        std::lock_guard guard(lists_lock_);
        list_for(p.cmd).push_back(std::move(p));
    }
    queue_command(std::move(command));
}

void RemoteExecution::send_reply(Pending& p) {
    IdEntry id;
    {
        std::lock_guard guard(ids_lock_);
        auto it = ids_.find(p.local_id);
        if (it == ids_.end()) return;
        id = it->second;
    }
    auto bytes = common::encode_record({id.request_id, "", p.cmd, p.result, p.result_data});
    // A result too large for a reply record is a failure, never a cut reply.
    if (!bytes) bytes = common::encode_record({id.request_id, "", p.cmd, -1, {}});
    server_.send(*bytes, id.sender, p.message_pid);
}

void RemoteExecution::handle_result(Result r) {
    // A successful send gets no reply of its own: the kReceivedResult with the same local ID
    // answers it later.
    if (r.kind == kSendResult && r.result >= 0) return;  // its received data completes it
    std::lock_guard guard(lists_lock_);
    std::list<Pending>* list = &connect_list_;
    auto it = std::find_if(list->begin(), list->end(), [&](const Pending& p) { return p.local_id == r.local_id; });
    if (it == list->end()) {
        list = &other_list_;
        it = std::find_if(list->begin(), list->end(), [&](const Pending& p) { return p.local_id == r.local_id; });
        if (it == list->end()) return;
    }
    // A state-1 entry is needed; expired entries that were already answered ignore their late
    // result.
    if (it->state != 1) return;  // answered already (its time ran out)
    it->result = r.result;
    it->result_data = std::move(r.data);
    bool held = false;
    // Only entries before this one from the same sender and printer matter. Those still in state 1
    // are dropped with their IDs and never answered. One in state 3 holds this reply back. With
    // A(3), B(1) and a result for C, B is erased and C becomes state 2.
    for (auto before = list->begin(); before != it;) {
        const bool same = before->sender == it->sender && before->printer == it->printer;
        if (same && before->state == 1) {
            std::lock_guard ids(ids_lock_);
            ids_.erase(before->local_id);
            before = list->erase(before);
            continue;
        }
        held |= same && before->state == 3;
        ++before;
    }
    if (held) {
        it->state = 2;
        trace_.message("TWAPIReply Suspended", "PID", it->message_pid);
        return;
    }
    send_reply(*it);
    it->state = 3;
}

void RemoteExecution::handle_finished_send(std::uint32_t pid) {
    std::lock_guard guard(lists_lock_);
    // Each reply in state 3 was sent under its request's message PID, which is how the finished
    // send is matched here.
    for (std::list<Pending>* list : {&connect_list_, &other_list_}) {
        auto it = std::find_if(list->begin(), list->end(),
                               [&](const Pending& p) { return p.message_pid == pid && p.state == 3; });
        if (it == list->end()) continue;
        // Held replies come after the one in flight, so the search starts past it. The first held
        // one for the same sender and printer goes next, which keeps request order.
        auto next = std::find_if(std::next(it), list->end(), [&](const Pending& p) {
            return p.sender == it->sender && p.printer == it->printer && p.state == 2;
        });
        if (next != list->end()) {
            send_reply(*next);
            next->state = 3;
        }
        {
            std::lock_guard ids(ids_lock_);
            ids_.erase(it->local_id);
        }
        list->erase(it);
        return;
    }
    trace_.message("ProcessSendCompPacket not found", "PID", pid);
}

void RemoteExecution::expire_pending() {
    const std::uint32_t now = platform::get_tick_count();
    std::vector<std::uint32_t> late;
    {
        std::lock_guard guard(lists_lock_);
        for (auto* list : {&connect_list_, &other_list_}) {
            for (const auto& p : *list) {
                if (p.state == 1 && now - p.tick > pending_limit_ms_) late.push_back(p.local_id);
            }
        }
    }
    // Collected under the lock and applied after it, because handle_result() takes lists_lock_
    // itself.
    for (auto id : late) {
        trace_.message("TWAPIReply Timeout", "ID", id);
        // Kind 0 is not kSendResult, so the early return never applies, and the entry is answered
        // with -1.
        handle_result({id, 0, -1, {}});
    }
}

// ---- the executor's side ----

void RemoteExecution::post_result(Result r) {
    {
        std::lock_guard guard(results_lock_);
        results_.push_back(std::move(r));
    }
    // Signalled after the lock is released, so serve() does not wake and then block on
    // results_lock_.
    platform::set_event(result_event_.get());
}

template <class Fetch>
void RemoteExecution::fetch_twice(Fetch fetch, const char* first, const char* second, bool keep_count, Result& r) {
    int size = 0;
    // The first call passes no buffer and only learns the size. Any other return, or a size of 0
    // or less, ends the fetch with that code.
    const int query = fetch(nullptr, &size);
    trace_.message(first, "RC", static_cast<std::uint32_t>(query));
    if (query != kBufferTooSmall || size <= 0) {
        r.result = to_provider_code(query);
        return;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    const int got = fetch(buffer.data(), &size);
    trace_.message(second, "RC", static_cast<std::uint32_t>(got));
    if (got < 0) {
        r.result = to_provider_code(got);
        return;
    }
    // With keep_count a non-negative return is kept as it is; otherwise only 0 stays 0 and every
    // other value goes through to_provider_code().
    r.result = keep_count ? got : (got == 0 ? 0 : to_provider_code(got));
    // The reported size is clamped to the allocation: 100 bytes allocated with 120 reported keeps
    // 100, and -1 keeps 0.
    buffer.resize(static_cast<std::size_t>(std::clamp(size, 0, static_cast<int>(buffer.size()))));
    r.data = std::move(buffer);
}

RemoteExecution::Result RemoteExecution::execute(const Command& c) {
    Result r{c.local_id, kind_of(c.cmd), 0, {}};
    // Every command fails with -1 while monitoring is off or TWAPI2 is unbound.
    if (!settings_.allow_monitoring || !twapi_) {
        trace_.message("Not AllowMonitoring!");
        r.result = -1;
        return r;
    }
    const char* name = c.printer.c_str();
    auto& api = twapi_->api;
    switch (c.cmd) {
    case 33:
        fetch_twice([&](void* b, int* s) { return api.TWGetDeviceID(kPrinterName, name, b, s); }, "TWGetDeviceID",
                    "TWGetDeviceID(2)", false, r);
        break;
    case 34:
        fetch_twice([&](void* b, int* s) { return api.TWGetAvailableChannel(kPrinterName, name, b, s); },
                    "TWGetAvailableChannel", "TWGetAvailableChannel(2)", true, r);
        break;
    case 35: {
        const int handle = api.TWOpenChannel(kPrinterName, name, c.channel);
        trace_.message("TWOpenChannel", "hChannel", static_cast<std::uint32_t>(handle));
        if (handle <= 0) {
            r.result = to_provider_code(handle);
            break;
        }
        const int sent = api.TWSend(handle, c.data.data(), static_cast<int>(c.data.size()));
        trace_.message("TWSend", "RC", static_cast<std::uint32_t>(sent));
        // On a failed send the channel is closed here. On success it stays open and passes to the
        // receiver thread, which closes it.
        if (sent < 0) {
            api.TWCloseChannel(handle);
            r.result = to_provider_code(sent);
            break;
        }
        {
            std::lock_guard guard(receives_lock_);
            receives_.push_back({c.local_id, handle});
        }
        trace_.message("TWSend: AddNewObj & SetEvent to RcvCmdList.");
        platform::set_event(receive_wake_.get());
        r.result = sent;
        break;
    }
    case 36: {
        const int handle = api.TWOpenChannel(kPrinterName, name, c.channel);
        trace_.message("TWOpenChannel", "hChannel", static_cast<std::uint32_t>(handle));
        if (handle < 1) {
            r.result = to_provider_code(handle);
            break;
        }
        // TWGetStatus may be absent from the binding; the channel is closed after either branch.
        if (api.TWGetStatus) {
            fetch_twice([&](void* b, int* s) { return api.TWGetStatus(handle, b, s); }, "TWGetStatus",
                        "TWGetStatus(2)", true, r);
        } else {
            r.result = -1;
        }
        api.TWCloseChannel(handle);
        trace_.message("TWCloseChannel", "hChannel", static_cast<std::uint32_t>(handle));
        break;
    }
    default:
        break;
    }
    return r;
}

std::uint32_t RemoteExecution::executor_main(Executor& e) {
    while (executor_running_) {
        for (;;) {
            std::optional<Command> next;
            {
                std::lock_guard guard(commands_lock_);
                if (!e.commands.empty()) {
                    next = std::move(e.commands.front());
                    e.commands.pop_front();
                }
            }
            // Checked between commands, so the destructor stops an executor after its current
            // TWAPI2 call.
            if (!next || !executor_running_) break;
            post_result(execute(*next));
        }
        // A set made while the queue was being drained wakes one extra pass that finds the queue
        // empty.
        platform::wait_for_single_object(e.event.get(), platform::kInfinite);
    }
    return 0;
}

std::uint32_t RemoteExecution::receiver_main() {
    const platform::Handle waits[] = {receive_stop_.get(), receive_wake_.get()};
    for (;;) {
        const std::uint32_t r = platform::wait_for_multiple_objects(waits, platform::kInfinite);
        // The stop event is first in the wait array, so its index is WAIT_OBJECT_0.
        if (r == platform::WAIT_OBJECT_0) return 0;
        if (r == platform::WAIT_FAILED) {
            // A failed wait is retried after 100 ms rather than ending the thread.
            platform::sleep_ms(100);
            continue;
        }
        for (;;) {
            std::optional<ReceiveCommand> next;
            {
                std::lock_guard guard(receives_lock_);
                if (!receives_.empty()) {
                    next = receives_.front();
                    receives_.pop_front();
                }
            }
            if (!next) break;
            Result result{next->local_id, kReceivedResult, 0, {}};
            if (next->handle < 1) {
                // A bad handle is answered with -3, with no TWAPI2 call.
                result.result = -3;
            } else {
                auto& api = twapi_->api;
                const int timeout = static_cast<int>(settings_.receive_timeout_ms);
                fetch_twice([&](void* b, int* s) { return api.TWReceive(next->handle, b, s, timeout); }, "TWReceive",
                            "TWReceive(2)", true, result);
                // The channel opened by the send is closed after the receive, whatever TWReceive
                // returned.
                api.TWCloseChannel(next->handle);
                trace_.message("TWCloseChannel", "hChannel", static_cast<std::uint32_t>(next->handle));
            }
            post_result(std::move(result));
        }
    }
}

}  // namespace agent
