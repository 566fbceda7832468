/*
 * Drives the 16-bit host the way a 16-bit client would. The constructor makes a window whose
 * procedure appends every message at or above WM_USER to received_, and allocates five 16-bit
 * segments once. Each request writes a 16-byte record into the record segment, with its name, data
 * or value in the other segments. call then posts the worker code with a record pointer and pumps
 * messages until the matching reply is recorded, copying the record and buffer back. start must
 * succeed first so that host_ and host_process_ are set, and g_client links the static window
 * procedure to the single live instance.
 */
#include "outside/client16/client16.h"

#include <chrono>
#include <cstring>

#include "platform/kernel/segment16.h"
#include "platform/kernel/wait.h"
#include "platform/machine/paths.h"
#include "platform/system/process.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace client16 {
namespace {

using namespace host16;
using platform::HWND;
using platform::make_pointer16;

constexpr char kClientClass[] = "TWAPI16Client";
constexpr std::uint32_t kRecordArea = 64;
constexpr std::uint32_t kNameArea = 512;
constexpr std::uint32_t kSmallArea = 4;
// Set by the constructor and cleared by the destructor. proc reaches only this one instance.
Client16* g_client = nullptr;

// A well-formed selector that is allocated last, if ever.
constexpr platform::Selector16 kNeverAllocated = static_cast<platform::Selector16>((platform::kSegment16Count << 3) | 7);

// Milliseconds since `since`, truncated to 32 bits.
std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

// Only messages at or above WM_USER are recorded. lparam is sign-extended from 32 bits, so a
// negative result in a reply reads as negative.
platform::LRESULT Client16::proc(HWND hwnd, platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) {
    if (message >= platform::WM_USER && g_client)
        g_client->received_.push_back({message, wparam, static_cast<long>(static_cast<std::int32_t>(lparam))});
    return platform::def_window_proc(hwnd, message, wparam, lparam);
}

Client16::Client16() {
    g_client = this;
    platform::WNDCLASS wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = kClientClass;
    platform::register_class(wc);
    window_ = platform::create_window_ex(0, kClientClass, "TWAPI16", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    record_seg_ = platform::allocate_segment16(kRecordArea);
    name_seg_ = platform::allocate_segment16(kNameArea);
    data_seg_ = platform::allocate_segment16(platform::kSegment16MaxSize);
    value_seg_ = platform::allocate_segment16(8);
    small_seg_ = platform::allocate_segment16(kSmallArea);
}

// Selectors and handles that are still 0 are skipped.
Client16::~Client16() {
    for (platform::Selector16 s : {record_seg_, name_seg_, data_seg_, value_seg_, small_seg_})
        if (s) platform::free_segment16(s);
    if (window_) platform::destroy_window(window_);
    if (host_process_) platform::close_handle(host_process_);
    g_client = nullptr;
}

// Each pass drains the queue, tests pred, and then sleeps until new input arrives, the host
// process ends, or the time left runs out. With wait_ms 10000 and 3000 already spent, it sleeps at
// most 7000.
template <class Pred>
bool Client16::pump_until(Pred pred, std::uint32_t wait_ms) {
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        platform::MSG msg;
        while (platform::peek_message(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::dispatch_message(&msg);
        if (pred()) return true;
        std::uint32_t spent = elapsed_ms(since);
        if (spent >= wait_ms) return false;
        platform::Handle handles[1] = {host_process_};
        // Without a host process the span is empty, so only input wakes the wait.
        std::span<const platform::Handle> waits(handles, host_process_ ? 1 : 0);
        std::uint32_t woke = platform::msg_wait_for_multiple_objects(waits, wait_ms - spent, platform::QS_ALLINPUT);
        if (host_process_ && woke == platform::WAIT_OBJECT_0 && pred()) return true;
        // The host process ended: one last drain, then the final answer.
        if (host_process_ && woke == platform::WAIT_OBJECT_0) {
            // The host ended: nothing more will come from it, but what it
            // posted before may still be waiting.
            while (platform::peek_message(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::dispatch_message(&msg);
            return pred();
        }
    }
}

bool Client16::wait_for(std::uint32_t message, std::size_t from, std::uint32_t wait_ms) {
    return pump_until(
        [&] {
            // Only entries at `from` or later count, so an earlier copy of the same message is
            // ignored.
            for (std::size_t i = from; i < received_.size(); ++i)
                if (received_[i].message == message) return true;
            return false;
        },
        wait_ms);
}

std::string Client16::start(const std::string& host_program, std::uint32_t wait_ms) {
    // An empty name lets Windows search for the default host. The command line is the quoted
    // program followed by the window's 16-bit handle in decimal.
    std::string program = host_program.empty() ? "TWAPI2HS.EXE" : platform::to_windows_path(host_program);
    std::string line = "\"" + program + "\" " + std::to_string(window16());
    auto started = platform::create_process(line);
    if (!started) return "not started: " + started.error().describe();
    host_process_ = started.value().process;
    // Messages enter received_ only while pumping, so taking the count before the first pump
    // catches the host's first answer.
    std::size_t from = received_.size();
    if (!wait_for(kMsgInitialize, from, wait_ms)) {
        // This separates a host that exited from one that is still running but silent.
        if (auto code = platform::get_exit_code_process(host_process_); code && code.value() != platform::STILL_ACTIVE)
            return "exited " + std::to_string(code.value());
        return "no answer";
    }
    for (std::size_t i = from; i < received_.size(); ++i)
        if (received_[i].message == kMsgInitialize) {
            // Only a kStartOk answer carries the host's 16-bit window in lparam. It becomes host_,
            // which every later post targets.
            if (received_[i].wparam == kStartOk) host_ = platform::wow_handle32(static_cast<platform::HWND16>(received_[i].lparam));
            return std::to_string(received_[i].wparam) + " " + std::to_string(received_[i].lparam);
        }
    return "no answer";
}

int Client16::end(std::uint32_t wait_ms) {
    // Without a host process, or if it outlives wait_ms, the result is -1.
    if (host_) platform::post_message(host_, kMsgEnd, 0, 0);
    if (!host_process_) return -1;
    if (platform::wait_for_process(host_process_, wait_ms) != platform::WAIT_OBJECT_0) return -1;
    auto code = platform::get_exit_code_process(host_process_);
    return code ? static_cast<int>(code.value()) : -1;
}

void Client16::post_raw(std::uint32_t message, std::uintptr_t wparam, long lparam) {
    platform::post_message(host_, message, wparam, lparam);
}

std::uint8_t* Client16::bytes(Pointer16 p, std::uint32_t n) const {
    return static_cast<std::uint8_t*>(platform::wow_get_vdm_pointer(p, n));
}

// RecordPastLimit with size 16 gives offset 49, so the record's last byte falls at 64, just past
// the 64-byte area.
Pointer16 Client16::record_pointer(std::size_t size) const {
    switch (bad_) {
        case BadPointer::RecordNeverAllocated: return make_pointer16(kNeverAllocated, 0);
        case BadPointer::RecordPastLimit:
            return make_pointer16(record_seg_, static_cast<std::uint16_t>(kRecordArea - size + 1));
        default: return make_pointer16(record_seg_, 0);
    }
}

// InnerPastLimit points at offset 3 of the 4-byte small segment, so anything longer than one byte
// runs past its end. The area argument is not used.
Pointer16 Client16::inner_pointer(Pointer16 good, std::uint32_t) const {
    switch (bad_) {
        case BadPointer::InnerNeverAllocated: return make_pointer16(kNeverAllocated, 0);
        case BadPointer::InnerPastLimit: return make_pointer16(small_seg_, kSmallArea - 1);
        default: return good;
    }
}

// The whole area is zeroed and at most 511 bytes are copied, so a NUL always follows the name. The
// returned length is name_area_ when set, otherwise the name's length plus 1, so a 4-character
// name gives 5.
std::int16_t Client16::put_name(const std::string& name) {
    std::uint8_t* at = bytes(make_pointer16(name_seg_, 0), kNameArea);
    std::memset(at, 0, kNameArea);
    std::size_t n = name.size() < kNameArea - 1 ? name.size() : kNameArea - 1;
    std::memcpy(at, name.data(), n);
    return static_cast<std::int16_t>(name_area_ != 0 ? name_area_ : static_cast<int>(n + 1));
}

CallResult Client16::call(WorkerCode code, std::size_t record_bytes, std::uintptr_t lparam_override, bool has_lparam) {
    const std::uint32_t message = message_of(code);
    // Release and close send a plain number in lparam instead of a record pointer.
    const std::uintptr_t lparam = has_lparam ? lparam_override : record_pointer(record_bytes);
    std::size_t from = received_.size();
    platform::post_message(host_, message, static_cast<std::uintptr_t>(code), static_cast<long>(lparam));
    CallResult r;
    std::size_t reply_at = 0;
    // The reply is the request's own message with wparam kReplyFromHost. Its lparam is the call's
    // result.
    bool got = pump_until(
        [&] {
            for (std::size_t i = from; i < received_.size(); ++i)
                if (received_[i].message == message && received_[i].wparam == kReplyFromHost) {
                    reply_at = i;
                    return true;
                }
            return false;
        },
        timeout_ms_);
    if (got) {
        r.answered = true;
        r.result = static_cast<int>(received_[reply_at].lparam);
    } else {
        // On a time-out, kMsgTimeOut is posted and its answer awaited for up to 10 seconds;
        // answered stays false.
        std::size_t before = received_.size();
        platform::post_message(host_, kMsgTimeOut, 0, 0);
        wait_for(kMsgTimeOut, before, 10000);
    }
    // The record's 16 bytes are copied even after a time-out, showing whatever the host wrote
    // there.
    const std::uint8_t* rec = bytes(make_pointer16(record_seg_, 0), 16);
    r.record.assign(rec, rec + 16);
    return r;
}

CallResult Client16::release() { return call(WorkerCode::Release, 0, 1, true); }

CallResult Client16::close_channel(int handle) {
    return call(WorkerCode::CloseChannel, 0, static_cast<std::uint32_t>(handle), true);
}

namespace {
template <class Record>
void write_record(std::uint8_t* area, const Record& r) {
    // Zeroing first leaves every byte the encoder skips at 0.
    std::memset(area, 0, 16);
    r.encode(area);
}
}  // namespace

// The name record of a device ID or channel request, written to the record
// segment; its buffer is the data segment, emptied first.
NameRecord Client16::put_name_record(int kind, const std::string& name, int size) {
    NameRecord rec;
    rec.kind = static_cast<std::int16_t>(kind);
    rec.name_area = put_name(name);
    // The name pointer may be spoiled, depending on bad_.
    rec.name = inner_pointer(make_pointer16(name_seg_, 0), rec.name_area);
    rec.buffer = make_pointer16(data_seg_, 0);
    rec.size = static_cast<std::int16_t>(size);
    // The data segment is emptied so that the returned bytes can come only from the host.
    std::memset(bytes(rec.buffer, platform::kSegment16MaxSize), 0, platform::kSegment16MaxSize);
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    return rec;
}

CallResult Client16::get_device_id(int kind, const std::string& name, int size) {
    const NameRecord rec = put_name_record(kind, name, size);
    CallResult r = call(WorkerCode::GetDeviceID, NameRecord::kSize);
    NameRecord out = NameRecord::decode(r.record.data());
    r.size = out.size;
    // Bytes are kept only for an answered call with result 0 or 1 and a positive size written
    // back. A size of 12 returns 12 bytes.
    int n = r.answered && (r.result == 0 || r.result == 1) && out.size > 0 ? out.size : 0;
    r.data.assign(bytes(rec.buffer, 1), bytes(rec.buffer, 1) + n);
    return r;
}

CallResult Client16::get_available_channel(int kind, const std::string& name, int size) {
    const NameRecord rec = put_name_record(kind, name, size);
    CallResult r = call(WorkerCode::GetAvailableChannel, NameRecord::kSize);
    r.size = NameRecord::decode(r.record.data()).size;
    // Each channel takes 8 bytes, capped at the requested size. A result of 3 with size 20 gives
    // 24, cut to 20.
    int n = r.answered && r.result > 0 ? r.result * 8 : 0;
    if (n > size) n = size > 0 ? size : 0;
    r.data.assign(bytes(rec.buffer, 1), bytes(rec.buffer, 1) + n);
    return r;
}

CallResult Client16::open_channel(int kind, const std::string& name, int channel) {
    OpenRecord rec;
    rec.kind = static_cast<std::int16_t>(kind);
    rec.name_area = put_name(name);
    rec.name = inner_pointer(make_pointer16(name_seg_, 0), rec.name_area);
    rec.channel = channel;
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    return call(WorkerCode::OpenChannel, OpenRecord::kSize);
}

CallResult Client16::send(int handle, const std::string& data) {
    SendRecord rec;
    rec.handle = handle;
    rec.length = static_cast<std::int16_t>(data.size());
    Pointer16 good = make_pointer16(data_seg_, 0);
    // The data is copied before the pointer is chosen, so a spoiled pointer still leaves the real
    // bytes in place.
    std::memcpy(bytes(good, platform::kSegment16MaxSize), data.data(), data.size());
    rec.data = inner_pointer(good, static_cast<std::uint32_t>(data.size()));
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    return call(WorkerCode::Send, SendRecord::kSize);
}

CallResult Client16::receive(int handle, int size, int timeout) {
    ReceiveRecord rec;
    rec.handle = handle;
    rec.buffer = inner_pointer(make_pointer16(data_seg_, 0), static_cast<std::uint32_t>(size));
    rec.size = static_cast<std::int16_t>(size);
    rec.timeout = timeout;
    std::memset(bytes(make_pointer16(data_seg_, 0), platform::kSegment16MaxSize), 0, platform::kSegment16MaxSize);
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    CallResult r = call(WorkerCode::Receive, ReceiveRecord::kSize);
    r.size = ReceiveRecord::decode(r.record.data()).size;
    // A positive result is the number of bytes received.
    int n = r.answered && r.result > 0 ? r.result : 0;
    const std::uint8_t* at = bytes(make_pointer16(data_seg_, 0), 1);
    r.data.assign(at, at + n);
    return r;
}

CallResult Client16::get_status(int handle, int size) {
    StatusRecord rec;
    rec.handle = handle;
    rec.buffer = inner_pointer(make_pointer16(data_seg_, 0), static_cast<std::uint32_t>(size));
    rec.size = static_cast<std::int16_t>(size);
    std::memset(bytes(make_pointer16(data_seg_, 0), platform::kSegment16MaxSize), 0, platform::kSegment16MaxSize);
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    CallResult r = call(WorkerCode::GetStatus, StatusRecord::kSize);
    r.size = StatusRecord::decode(r.record.data()).size;
    int n = r.answered && r.result > 0 ? r.result : 0;
    const std::uint8_t* at = bytes(make_pointer16(data_seg_, 0), 1);
    r.data.assign(at, at + n);
    return r;
}

CallResult Client16::set_option(int handle, int option, int value) {
    SetOptionRecord rec;
    rec.handle = handle;
    rec.option = static_cast<std::int16_t>(option);
    Pointer16 good = make_pointer16(value_seg_, 0);
    // The value is stored as 32 bits at the start of the value segment.
    wire::put32(bytes(good, 4), static_cast<std::uint32_t>(value));
    rec.value = inner_pointer(good, 4);
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    return call(WorkerCode::SetOption, SetOptionRecord::kSize);
}

CallResult Client16::get_option(int handle, int option) {
    GetOptionRecord rec;
    rec.handle = handle;
    rec.option = static_cast<std::int16_t>(option);
    Pointer16 good = make_pointer16(value_seg_, 0);
    // The slot is cleared first, so an untouched value reads 0.
    std::memset(bytes(good, 8), 0, 8);
    rec.value = inner_pointer(good, 2);
    rec.value_area = 2;
    write_record(bytes(make_pointer16(record_seg_, 0), 16), rec);
    CallResult r = call(WorkerCode::GetOption, GetOptionRecord::kSize);
    // The 16-bit value is read back as unsigned, so -1 becomes 65535.
    r.value = static_cast<std::uint16_t>(wire::i16(bytes(good, 2)));
    return r;
}

}  // namespace client16
