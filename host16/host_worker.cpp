/*
 * Runs the client's TWAPI2 calls one at a time on a thread of its own, so the window thread stays
 * free for time-out and end notices while a call blocks. The window thread queues Requests with
 * submit, run_thread takes them in order, and run picks the call. finish then applies the
 * Outcome's writes to client memory, queues a Finished record and posts a kWorkerDone notice that
 * take_finished answers. Writes are gathered first and applied only in finish, so an answer the
 * client has timed out on leaves its memory untouched. pending_, finished_, timeout_count_ and
 * stopping_ are shared under lock_; kept_ is touched only by the worker thread.
 */
#include "host16/host_worker.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/segment16.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"
#include "platform/kernel/wait.h"
#include "platform/window/message_queue.h"
#include "platform/window/window16.h"
#include "contract/channel_options.h"
#include "contract/result_codes.h"

namespace host16 {
namespace {

// Only the first 260 characters of a printer name take part in matching a kept reply.
constexpr std::size_t kMaxNameKey = 260;

// Kept-reply flags, one per kind of fetch.
std::uint32_t kept_flag(WorkerCode code) {
    switch (code) {
        case WorkerCode::GetDeviceID: return 1;
        case WorkerCode::GetAvailableChannel: return 2;
        case WorkerCode::Receive: return 8;
        case WorkerCode::GetStatus: return 16;
        default: return 0;
    }
}

// Label of the RET entry made when a pointer in the record cannot be mapped.
const char* pointer_error_text(WorkerCode code) {
    switch (code) {
        case WorkerCode::GetDeviceID: return "Pointer Error(TWCmd_GetDeviceID)";
        case WorkerCode::GetAvailableChannel: return "Pointer Error(TWCmd_GetAvailableChannel)";
        case WorkerCode::OpenChannel: return "Pointer Error(TWCmd_OpenChannel)";
        case WorkerCode::Send: return "Pointer Error(TWCmd_Send)";
        case WorkerCode::Receive: return "Pointer Error(TWCmd_Receive)";
        case WorkerCode::GetStatus: return "Pointer Error(TWCmd_GetStatus)";
        case WorkerCode::SetOption: return "Pointer Error(TWCmd_SetOption)";
        case WorkerCode::GetOption: return "Pointer Error(TWCmd_GetOption)";
        default: return "Pointer Error";
    }
}

// What the call's RET entry calls its data on success.
const char* data_label(WorkerCode code) {
    switch (code) {
        case WorkerCode::GetDeviceID: return "DeviceID";
        case WorkerCode::GetAvailableChannel: return "AvailableChannel";
        case WorkerCode::Receive: return "Receive";
        case WorkerCode::GetStatus: return "GetStatus";
        default: return "";
    }
}

// Label of the LOCAL entry made when a kept reply is handed out without calling TWAPI2.
const char* local_label(WorkerCode code) {
    switch (code) {
        case WorkerCode::GetDeviceID: return "Local DeviceID";
        case WorkerCode::GetAvailableChannel: return "Local ChannelInfo";
        case WorkerCode::Receive: return "Local ReceiveData";
        case WorkerCode::GetStatus: return "Local StatusInfo";
        default: return "";
    }
}

// Whether the second call of a fetch failed.
bool fetch_failed(WorkerCode code, int result) {
    // Success differs per call. GetDeviceID succeeds only with 0 or 1, GetStatus only with a
    // positive result, and the other two with any non-negative one; e.g. GetStatus returning 0
    // counts as failed. fetch also applies this test to the first call.
    switch (code) {
        case WorkerCode::GetDeviceID: return result != 0 && result != 1;
        case WorkerCode::GetStatus: return result <= 0;
        default: return result < 0;
    }
}

// These two options carry a window handle that must be converted between the client's 16-bit form
// and TWAPI2's 32-bit form.
bool is_window_option(int option) {
    return option == contract::kOptionReadWindow || option == contract::kOptionStatusWindow;
}

}  // namespace

// area is the size of the client's name buffer. At most that many bytes are read, stopping at the
// first NUL, so a name without a NUL is the whole area; e.g. area 8 holding "LPT1" and a NUL gives
// "LPT1". A non-positive area or an unmappable buffer gives false.
bool read_client_name(Pointer16 name, std::int16_t area, std::string* out) {
    if (area <= 0) return false;
    const auto* text = static_cast<const char*>(platform::wow_get_vdm_pointer(name, static_cast<std::uint32_t>(area)));
    if (!text) return false;
    out->assign(text, ::strnlen(text, static_cast<std::size_t>(area)));
    return true;
}

// The value is put into bytes now and written to client memory only in finish, and only if the
// answer is not swallowed.
void HostWorker::Outcome::write16(Pointer16 at, int value) {
    Write w{at, std::vector<std::uint8_t>(2)};
    wire::put16(w.bytes.data(), value);
    writes.push_back(std::move(w));
}

void HostWorker::Outcome::write32(Pointer16 at, std::uint32_t value) {
    Write w{at, std::vector<std::uint8_t>(4)};
    wire::put32(w.bytes.data(), value);
    writes.push_back(std::move(w));
}

HostWorker::HostWorker(const TwapiBinding& api, HostTrace* trace, platform::HWND host_window)
    : api_(api), trace_(trace), host_window_(host_window) {}

// Only the handle is closed; the thread itself is stopped only through stop().
HostWorker::~HostWorker() {
    if (thread_) platform::close_handle(thread_);
}

// The thread runs at once; a zero handle means it could not be created, and start returns false.
bool HostWorker::start() {
    thread_ = platform::create_thread([this] { return run_thread(); }, 0, platform::ThreadStart::Running, nullptr);
    return thread_ != 0;
}

// The waiter is woken after the lock is released, so it can take the request without blocking
// again.
void HostWorker::submit(Request request) {
    {
        std::lock_guard guard(lock_);
        pending_.push_back(request);
    }
    wake_.notify_one();
}

// Counts time-outs not yet matched to an answer; finish uses one up on each following
// non-Initialize result.
void HostWorker::time_out() {
    std::lock_guard guard(lock_);
    ++timeout_count_;
}

// Only the oldest Finished record is looked at, and it is removed only when it belongs to this
// message. finish queues and posts in the same order, so the notices arrive in queue order.
std::optional<Finished> HostWorker::take_finished(std::uint32_t message) {
    std::lock_guard guard(lock_);
    if (finished_.empty() || message_of(finished_.front().code) != message) return std::nullopt;
    Finished f = finished_.front();
    finished_.pop_front();
    return f;
}

// Queued requests are dropped. A call already running goes on to its end, and its answer is still
// queued and posted. Returns true only when the thread returned within wait_ms.
bool HostWorker::stop(std::uint32_t wait_ms) {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        pending_.clear();
    }
    wake_.notify_one();
    return platform::wait_for_single_object(thread_, wait_ms) == platform::WAIT_OBJECT_0;
}

std::uint32_t HostWorker::run_thread() {
    for (;;) {
        Request request;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
            // stopping_ is checked before a request is taken, so after stop() no further call
            // starts.
            if (stopping_) return 0;
            request = pending_.front();
            pending_.pop_front();
        }
        // The call runs without the lock, so submit, time_out and take_finished are not held up by
        // a slow TWAPI2 call.
        finish(request, run(request));
    }
}

void HostWorker::finish(const Request& request, Outcome outcome) {
    {
        std::lock_guard guard(lock_);
        // count_before records the time-outs outstanding before this answer. A swallowed answer
        // still gets a Finished record and a notice, so the window thread can trace it, but none
        // of its writes reach client memory. A write whose address cannot be mapped is skipped on
        // its own.
        Finished f{request.code, outcome.result, false, timeout_count_};
        // The start-up answer is not a reply the client can give up on.
        if (timeout_count_ > 0 && request.code != WorkerCode::Initialize) {
            f.swallowed = true;
            --timeout_count_;
        } else {
            for (const Write& w : outcome.writes)
                if (void* at = platform::wow_get_vdm_pointer(w.at, static_cast<std::uint32_t>(w.bytes.size())))
                    std::memcpy(at, w.bytes.data(), w.bytes.size());
        }
        finished_.push_back(f);
    }
    // Posted after the lock is released; lParam carries the result.
    platform::post_message(host_window_, message_of(request.code), kWorkerDone, outcome.result);
}

void HostWorker::trace(TraceSwitch which, std::string_view label, std::string_view data) {
    if (trace_) trace_->entry(which, platform::get_tick_count(), label, data);
}

void HostWorker::trace(TraceSwitch which, std::string_view label, long number) {
    if (trace_) trace_->entry(which, platform::get_tick_count(), label, number);
}

// The result field of the request's record gets the -15 as any result would.
HostWorker::Outcome HostWorker::pointer_error(const Request& request) {
    // No TWAPI2 call is made. OpenChannel's result field is 32 bits wide and the others are 16;
    // codes without a record get no write.
    const int code = contract::TW_NULL_ARGUMENT;
    trace(kTraceRet, pointer_error_text(request.code), static_cast<long>(code));
    Outcome o{code, {}};
    const Pointer16 base = request.record_pointer;
    switch (request.code) {
        case WorkerCode::GetDeviceID:
        case WorkerCode::GetAvailableChannel: o.write16(base + NameRecord::kResultOffset, code); break;
        case WorkerCode::OpenChannel: o.write32(base + OpenRecord::kResultOffset, static_cast<std::uint32_t>(code)); break;
        case WorkerCode::Send: o.write16(base + SendRecord::kResultOffset, code); break;
        case WorkerCode::Receive: o.write16(base + ReceiveRecord::kResultOffset, code); break;
        case WorkerCode::GetStatus: o.write16(base + StatusRecord::kResultOffset, code); break;
        case WorkerCode::SetOption: o.write16(base + SetOptionRecord::kResultOffset, code); break;
        case WorkerCode::GetOption: o.write16(base + GetOptionRecord::kResultOffset, code); break;
        default: break;
    }
    return o;
}

HostWorker::Outcome HostWorker::run(const Request& request) {
    // Initialize, Release and CloseChannel take nothing from client memory, so their Outcome has
    // no writes. End returns TW_NULL_ARGUMENT with no call and no trace.
    switch (request.code) {
        case WorkerCode::Initialize: {
            trace(kTraceCall);
            int r = api_.TWInitialize();
            trace(kTraceRet, "Return Code", static_cast<long>(r));
            return {r, {}};
        }
        case WorkerCode::Release: {
            trace(kTraceCall);
            int r = api_.TWRelease();
            trace(kTraceRet, "Return Code", static_cast<long>(r));
            return {r, {}};
        }
        case WorkerCode::CloseChannel: {
            trace(kTraceCall, "Channel Handle", static_cast<long>(request.handle));
            int r = api_.TWCloseChannel(request.handle);
            trace(kTraceRet, r < 0 ? "Error Code" : "Return Code", static_cast<long>(r));
            return {r, {}};
        }
        case WorkerCode::GetDeviceID:
        case WorkerCode::GetAvailableChannel:
        case WorkerCode::Receive:
        case WorkerCode::GetStatus: return fetch(request);
        case WorkerCode::OpenChannel: return open_channel(request);
        case WorkerCode::Send: return send(request);
        case WorkerCode::SetOption: return set_option(request);
        case WorkerCode::GetOption: return get_option(request);
        case WorkerCode::End: break;
    }
    return {contract::TW_NULL_ARGUMENT, {}};
}

// Handles the four calls that fill a client buffer. A first call with no buffer learns the needed
// size, and a second fills a host buffer. When the client's buffer is too small, the reply is kept
// and the client is told TW_BUFFER_TOO_SMALL with the size. The next call of the same kind and key
// whose buffer is big enough is then served from the kept reply without calling TWAPI2.
HostWorker::Outcome HostWorker::fetch(const Request& request) {
    const WorkerCode code = request.code;
    const bool by_name = code == WorkerCode::GetDeviceID || code == WorkerCode::GetAvailableChannel;
    Pointer16 buffer = 0;
    std::int16_t size = 0;
    Pointer16 size_field = 0, result_field = 0;
    std::string name;
    int handle = 0, timeout = 0, kind = 0;
    const Pointer16 base = request.record_pointer;
    if (by_name) {
        NameRecord r = NameRecord::decode(request.record.data());
        buffer = r.buffer, size = r.size, kind = r.kind;
        size_field = base + NameRecord::kSizeOffset, result_field = base + NameRecord::kResultOffset;
        // An unreadable printer name ends the fetch as a pointer error before any call.
        if (!read_client_name(r.name, r.name_area, &name)) return pointer_error(request);
    } else if (code == WorkerCode::Receive) {
        ReceiveRecord r = ReceiveRecord::decode(request.record.data());
        buffer = r.buffer, size = r.size, handle = r.handle, timeout = r.timeout;
        size_field = base + 8, result_field = base + ReceiveRecord::kResultOffset;
    } else {
        StatusRecord r = StatusRecord::decode(request.record.data());
        buffer = r.buffer, size = r.size, handle = r.handle;
        size_field = base + 8, result_field = base + StatusRecord::kResultOffset;
    }
    // The buffer is needed only for a positive size; a negative size is
    // "too small for anything", never a length.
    const int room = std::max<int>(size, 0);
    // For example, size -5 gives room 0 and skips the check, while size 16 needs 16 mappable bytes
    // at buffer.
    if (room > 0 && !platform::wow_get_vdm_pointer(buffer, static_cast<std::uint32_t>(room))) return pointer_error(request);

    auto call_trace = [&] {
        if (by_name)
            trace(kTraceCall, "Printer Name", name);
        else
            trace(kTraceCall, "Channel Handle", static_cast<long>(handle));
    };
    auto call = [&](void* to, int* bytes) {
        call_trace();
        switch (code) {
            case WorkerCode::GetDeviceID: return api_.TWGetDeviceID(kind, name.c_str(), to, bytes);
            case WorkerCode::GetAvailableChannel: return api_.TWGetAvailableChannel(kind, name.c_str(), to, bytes);
            case WorkerCode::Receive: return api_.TWReceive(handle, to, bytes, timeout);
            default: return api_.TWGetStatus(handle, to, bytes);
        }
    };
    auto copy_out = [&](Outcome& o, const std::uint8_t* bytes, std::size_t n) {
        if (n > 0) o.writes.push_back({buffer, std::vector<std::uint8_t>(bytes, bytes + n)});
    };

    const std::uint32_t flag = kept_flag(code);
    // Handle fetches have an empty name and so an empty key. Name fetches compare by name and
    // handle fetches by handle, each ignoring the other key.
    const std::string key = name.substr(0, kMaxNameKey);
    if (kept_.flag == flag) {
        bool same = by_name ? kept_.name_key == key : kept_.handle_key == handle;
        // A kept reply still larger than the new buffer is thrown away and fetched anew below.
        if (same && kept_.bytes.size() <= static_cast<std::size_t>(room)) {
            Outcome o{kept_.result, {}};
            copy_out(o, kept_.bytes.data(), kept_.bytes.size());
            // Of the four fetches, only GetDeviceID reports the length of the data handed out in
            // its size field.
            if (code == WorkerCode::GetDeviceID) o.write16(size_field, static_cast<int>(kept_.bytes.size()));
            o.write16(result_field, kept_.result);
            if (trace_) {
                std::string data(kept_.bytes.begin(), kept_.bytes.end());
                trace(kTraceLocal, local_label(code), data);
                // A second, bare LOCAL header follows the data entry.
                trace(kTraceLocal);
            }
            // A kept reply serves one call only.
            kept_ = {};
            return o;
        }
    }
    // Any other kind of fetch, another key, or a buffer still too small.
    kept_ = {};

    int needed = 0;
    // The first call passes no buffer only to learn the needed size. Any result other than
    // TW_BUFFER_TOO_SMALL is returned as it is, with no data written.
    int first = call(nullptr, &needed);
    if (first == contract::TW_BUFFER_TOO_SMALL || fetch_failed(code, first))
        trace(kTraceRet, "Error Code", static_cast<long>(first));
    else
        trace(kTraceRet, data_label(code), std::string_view());
    Outcome o{first, {}};
    // A negative needed skips the second call and returns TW_BUFFER_TOO_SMALL with no data.
    if (first == contract::TW_BUFFER_TOO_SMALL && needed >= 0) {
        // The host buffer is the larger of the two sizes. got carries the buffer size in and the
        // byte count out.
        std::vector<std::uint8_t> reply(static_cast<std::size_t>(std::max(room, needed)));
        int got = static_cast<int>(reply.size());
        int second = call(reply.data(), &got);
        if (fetch_failed(code, second)) {
            trace(kTraceRet, "Error Code", static_cast<long>(second));
            o.result = second;
        } else {
            // got is held within the host buffer, whatever the call reported.
            got = std::clamp(got, 0, static_cast<int>(reply.size()));
            trace(kTraceRet, data_label(code), std::string_view(reinterpret_cast<const char*>(reply.data()), got));
            // For example, with room 16 and needed 40, the 40-byte reply is kept and the client
            // gets TW_BUFFER_TOO_SMALL with 40 in its size field. With room 64, at most 64 bytes
            // are copied now and the second call's result is returned.
            if (needed > room) {
                kept_.flag = flag;
                kept_.name_key = key;
                kept_.handle_key = handle;
                kept_.bytes.assign(reply.begin(), reply.begin() + got);
                kept_.result = second;
                o.result = contract::TW_BUFFER_TOO_SMALL;
                o.write16(size_field, needed);
            } else {
                copy_out(o, reply.data(), static_cast<std::size_t>(std::min(got, room)));
                o.result = second;
                if (code == WorkerCode::GetDeviceID) o.write16(size_field, got);
            }
        }
    }
    // The record's result field is written on every path through here, failures included.
    o.write16(result_field, o.result);
    return o;
}

HostWorker::Outcome HostWorker::open_channel(const Request& request) {
    OpenRecord r = OpenRecord::decode(request.record.data());
    std::string name;
    if (!read_client_name(r.name, r.name_area, &name)) return pointer_error(request);
    trace(kTraceCall, "Printer Name", name);
    int result = api_.TWOpenChannel(r.kind, name.c_str(), r.channel);
    trace(kTraceRet, result < 0 ? "Error Code" : "Channel Handle", static_cast<long>(result));
    Outcome o{result, {}};
    // The result, a handle or a negative error, goes into the record's 32-bit result field.
    o.write32(request.record_pointer + OpenRecord::kResultOffset, static_cast<std::uint32_t>(result));
    return o;
}

HostWorker::Outcome HostWorker::send(const Request& request) {
    SendRecord r = SendRecord::decode(request.record.data());
    // A negative length sends nothing.
    const int length = std::max<int>(r.length, 0);
    const auto* data = static_cast<const std::uint8_t*>(platform::wow_get_vdm_pointer(r.data, static_cast<std::uint32_t>(length)));
    if (!data) return pointer_error(request);
    // The call and the trace both use these copied host bytes, not the client's memory.
    std::vector<std::uint8_t> copy(data, data + length);
    trace(kTraceCall, "Channel Handle", static_cast<long>(r.handle));
    trace(kTraceCall, "Send Data", std::string_view(reinterpret_cast<const char*>(copy.data()), copy.size()));
    int result = api_.TWSend(r.handle, copy.data(), length);
    trace(kTraceRet, result < 0 ? "Error Code" : "Send Length", static_cast<long>(result));
    Outcome o{result, {}};
    o.write16(request.record_pointer + SendRecord::kResultOffset, result);
    return o;
}

HostWorker::Outcome HostWorker::set_option(const Request& request) {
    SetOptionRecord r = SetOptionRecord::decode(request.record.data());
    const auto* at = static_cast<const std::uint8_t*>(platform::wow_get_vdm_pointer(r.value, SetOptionRecord::kValueBytes));
    if (!at) return pointer_error(request);
    // The value is read as 32 bits and passed to TWAPI2 by address; e.g. for a window option,
    // 0x12340056 keeps only 0x0056 before conversion.
    int value = wire::i32(at);
    // A window option carries the client's 16-bit window handle.
    if (is_window_option(r.option))
        value = static_cast<int>(platform::wow_handle32(static_cast<platform::HWND16>(value & 0xFFFF)));
    trace(kTraceCall, "Option Data", static_cast<long>(value));
    int result = api_.TWSetOption(r.handle, r.option, &value);
    trace(kTraceRet, result < 0 ? "Error Code" : "Return Code", static_cast<long>(result));
    Outcome o{result, {}};
    o.write16(request.record_pointer + SetOptionRecord::kResultOffset, result);
    return o;
}

HostWorker::Outcome HostWorker::get_option(const Request& request) {
    GetOptionRecord r = GetOptionRecord::decode(request.record.data());
    if (!platform::wow_get_vdm_pointer(r.value, GetOptionRecord::kValueBytes)) return pointer_error(request);
    trace(kTraceCall, "Option Command", static_cast<long>(r.option));
    // TWAPI2 is given room for 4 bytes. The client's value field gets only 16 bits, and only when
    // the call returned 0; a window handle returned is first converted back to the client's 16-bit
    // form.
    int value = 0;
    unsigned int size = 4;
    int result = api_.TWGetOption(r.handle, r.option, &value, &size);
    if (result == 0 && is_window_option(r.option)) value = platform::wow_handle16(static_cast<platform::HWND>(value));
    if (result == 0)
        trace(kTraceRet, "Option Data", static_cast<long>(value));
    else if (result < 0)
        trace(kTraceRet, "Error Code", static_cast<long>(result));
    Outcome o{result, {}};
    if (result == 0) o.write16(r.value, value);
    o.write16(request.record_pointer + GetOptionRecord::kResultOffset, result);
    return o;
}

}  // namespace host16
