// Ending a stuck worker: a thread cannot be stopped safely from outside on
// POSIX, and TWAPI2 must not be released or unloaded while a call of it is
// running. So when the worker has not ended 10 s after the end was asked
// for, the host writes its last trace line and ends the whole process at once
// (_exit, exit code 0 as after a normal end), running no destructor and no
// library code beneath the worker.
#include "host16/host_window.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "contract/result_codes.h"
#include "host16/exchange.h"
#include "host16/host_trace.h"
#include "host16/host_worker.h"
#include "platform/kernel/segment16.h"
#include "platform/kernel/tick.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace host16 {
namespace {

using platform::HWND;

// Used both as the window class name and as the window's title when run_host creates the window.
constexpr char kHostClass[] = "TWAPI2HS.EXE";
// Passed to HostWorker::stop in end(); a wait that runs out leads to _exit instead of destroying
// the window.
constexpr std::uint32_t kWorkerEndWaitMs = 10000;

// The state of the one host window, reached from host_proc through g_host. client and window16 are
// derived in create() from client16 and the created window. trace is null when tracing is off, so
// every trace helper checks it first.
struct Host {
    TwapiBinding api{};
    platform::HWND16 client16 = 0;
    HWND client = 0;
    HWND window = 0;
    platform::HWND16 window16 = 0;
    std::unique_ptr<HostTrace> trace;
    std::unique_ptr<HostWorker> worker;
    int last_result = 0;

    // Both entry helpers stamp the entry with the current tick and do nothing when no trace was
    // opened.
    void entry(TraceSwitch which, std::string_view label = {}, std::string_view data = {}) {
        if (trace) trace->entry(which, platform::get_tick_count(), label, data);
    }
    void entry(TraceSwitch which, std::string_view label, long number) {
        if (trace) trace->entry(which, platform::get_tick_count(), label, number);
    }
    // Posts to the client's 32-bit handle, so a reply never waits on the client; create() sets
    // client before any reply can be made.
    void reply(std::uint32_t message, std::uintptr_t wparam, long lparam) {
        platform::post_message(client, message, wparam, lparam);
    }

    void create(HWND hwnd);
    void request(WorkerCode code, std::uint32_t message, std::uintptr_t lparam);
    void forward(std::uint32_t message);
    void time_out();
    void end();
};

// Set by run_host before the window is created, because WM_CREATE reaches host_proc inside
// create_window_ex and host_proc dereferences it without a check.
Host* g_host = nullptr;

// Runs on WM_CREATE. The trace is opened first so the Initialize "Called Function" line heads the
// file. If the worker thread cannot start, the client is told at once with kStartFailed and
// TW_NOT_INITIALISED, and kMsgEnd is posted so the end runs after WM_CREATE has returned.
// Otherwise the Initialize request is queued and its answer reaches the client through forward().
void Host::create(HWND hwnd) {
    window = hwnd;
    trace = HostTrace::open(read_trace_settings());
    if (trace) trace->called_function(call_name(WorkerCode::Initialize));
    // The client's handle is traced as a signed 16-bit number, e.g. 0xFFFE shows as -2.
    entry(kTraceStart, "g_hWnd16", std::to_string(static_cast<short>(client16)));
    worker = std::make_unique<HostWorker>(api, trace.get(), window);
    client = platform::wow_handle32(client16);
    window16 = platform::wow_handle16(window);
    if (!worker->start()) {
        reply(kMsgInitialize, kStartFailed, contract::TW_NOT_INITIALISED);
        platform::post_message(window, kMsgEnd, 0, 0);
        return;
    }
    worker->submit(Request{WorkerCode::Initialize});
}

// The record a request points to, checked for its whole size and for the
// one inner pointer the call cannot do without; traced as it arrives.
void Host::request(WorkerCode code, std::uint32_t message, std::uintptr_t lparam) {
    if (trace) trace->called_function(call_name(code));
    // The record is copied out of client memory here, so the worker works on the values the client
    // had when it posted; the inner pointers (name, send data, option value) are resolved again by
    // the worker. Release carries no record and CloseChannel passes its handle in lParam itself.
    Request r{code};
    const std::size_t size = record_size(code);
    const char* failed = nullptr;
    if (code == WorkerCode::Release) {
        entry(kTraceStart);
    } else if (code == WorkerCode::CloseChannel) {
        r.handle = static_cast<int>(lparam);
        entry(kTraceStart, "Channel Handle", static_cast<long>(r.handle));
    } else if (size > 0) {
        r.record_pointer = static_cast<Pointer16>(lparam);
        // A record that cannot be mapped for all record_size bytes is refused before any of it is
        // read.
        const void* record = platform::wow_get_vdm_pointer(r.record_pointer, static_cast<std::uint32_t>(size));
        if (!record) {
            entry(kTraceStart);
            failed = "lpExchangeData Error";
        } else {
            std::memcpy(r.record.data(), record, size);
            const std::uint8_t* b = r.record.data();
            std::string name;
            switch (code) {
                case WorkerCode::GetDeviceID:
                case WorkerCode::GetAvailableChannel: {
                    NameRecord n = NameRecord::decode(b);
                    if (read_client_name(n.name, n.name_area, &name)) entry(kTraceStart, "Printer Name", name);
                    else failed = "prnpath Error";
                    break;
                }
                case WorkerCode::OpenChannel: {
                    OpenRecord o = OpenRecord::decode(b);
                    if (read_client_name(o.name, o.name_area, &name)) entry(kTraceStart, "Printer Name", name);
                    else failed = "prnpath Error";
                    break;
                }
                case WorkerCode::Send: {
                    SendRecord s = SendRecord::decode(b);
                    entry(kTraceStart, "Channel Handle", static_cast<long>(s.handle));
                    // A negative length is traced as no data, as the worker then sends nothing.
                    const int length = s.length > 0 ? s.length : 0;
                    const auto* data = static_cast<const char*>(
                        platform::wow_get_vdm_pointer(s.data, static_cast<std::uint32_t>(length)));
                    if (data) entry(kTraceStart, "Send Data", std::string_view(data, static_cast<std::size_t>(length)));
                    else failed = "sendData Error";
                    break;
                }
                case WorkerCode::Receive:
                    entry(kTraceStart, "Channel Handle", static_cast<long>(ReceiveRecord::decode(b).handle));
                    break;
                case WorkerCode::GetStatus:
                    entry(kTraceStart, "Channel Handle", static_cast<long>(StatusRecord::decode(b).handle));
                    break;
                case WorkerCode::SetOption: {
                    SetOptionRecord s = SetOptionRecord::decode(b);
                    entry(kTraceStart, "Channel Handle", static_cast<long>(s.handle));
                    entry(kTraceStart, "Option Command", std::to_string(s.option));
                    const auto* value = static_cast<const std::uint8_t*>(
                        platform::wow_get_vdm_pointer(s.value, SetOptionRecord::kValueBytes));
                    if (value) entry(kTraceStart, "Option Data", std::to_string(wire::i16(value)));
                    else failed = "optData Error";
                    break;
                }
                case WorkerCode::GetOption: {
                    GetOptionRecord g = GetOptionRecord::decode(b);
                    entry(kTraceStart, "Channel Handle", static_cast<long>(g.handle));
                    entry(kTraceStart, "Option Command", std::to_string(g.option));
                    break;
                }
                default: break;
            }
        }
    }
    // A refused request never reaches the worker: the END entry and the TW_NULL_ARGUMENT reply are
    // made here, on the message the client used, so the client gets an answer either way.
    if (failed) {
        entry(kTraceEnd, failed, static_cast<long>(contract::TW_NULL_ARGUMENT));
        reply(message, kReplyFromHost, contract::TW_NULL_ARGUMENT);
        return;
    }
    worker->submit(r);
}

// Chooses the END label. Any negative result is an error whatever the call; otherwise
// OpenChannel's result is the new handle and Send's the byte count. For example, Send returning
// 512 gives "Send Length: 512", and a negative result gives "Error Code".
const char* end_label(WorkerCode code, int result) {
    if (result < 0) return "Error Code";
    switch (code) {
        case WorkerCode::OpenChannel: return "Channel Handle";
        case WorkerCode::Send: return "Send Length";
        default: return "Return Code";
    }
}

void Host::forward(std::uint32_t message) {
    // The result in the Finished record, not the notice's lParam, is what is traced and replied.
    std::optional<Finished> f = worker->take_finished(message);
    if (!f) return;
    last_result = f->result;
    // The start-up answer gives the client the host's 16-bit window handle to post to. A failed
    // start-up ends the host the same way a failed thread start does.
    if (f->code == WorkerCode::Initialize) {
        if (f->result == 0) {
            entry(kTraceEnd, "hWnd32_16", static_cast<long>(window16));
            reply(kMsgInitialize, kStartOk, window16);
        } else {
            entry(kTraceEnd, "Error Code", static_cast<long>(f->result));
            reply(kMsgInitialize, kStartFailed, f->result);
            platform::post_message(window, kMsgEnd, 0, 0);
        }
        return;
    }
    // The client had given up on this call through a time-out notice, so nothing is sent. The
    // trace shows how many time-outs were outstanding before this one was used up.
    if (f->swallowed) {
        entry(kTraceEnd, std::string(call_name(f->code)) + "/TimeOut Count", static_cast<long>(f->count_before));
        return;
    }
    // For the four fetches, the worker's RET entry already holds the data, so the END entry is a
    // bare header.
    switch (f->code) {
        case WorkerCode::GetDeviceID:
        case WorkerCode::GetAvailableChannel:
        case WorkerCode::Receive:
        case WorkerCode::GetStatus: entry(kTraceEnd); break;
        default: entry(kTraceEnd, end_label(f->code, f->result), static_cast<long>(f->result));
    }
    reply(message, kReplyFromHost, f->result);
}

// Each time-out notice makes the worker drop the next finished non-Initialize answer. The client
// is acknowledged at once, without waiting for the worker.
void Host::time_out() {
    entry(kTraceTimeout);
    worker->time_out();
    reply(kMsgTimeOut, 0, 0);
}

// Queued requests are dropped, and the worker gets up to kWorkerEndWaitMs to finish its current
// call. "End of TWAPI16S" is written before either path, so it is the trace's last line. If the
// worker ended, destroying the window leads through WM_DESTROY to the quit message.
void Host::end() {
    bool ended = worker->stop(kWorkerEndWaitMs);
    if (trace) trace->called_function("End of TWAPI16S");
    if (!ended) ::_exit(0);
    platform::destroy_window(window);
}

platform::LRESULT host_proc(HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                     platform::LPARAM lparam) {
    Host& host = *g_host;
    WorkerCode code;
    switch (message) {
        case platform::WM_CREATE: host.create(hwnd); return 0;
        case platform::WM_DESTROY:
            // The trace is closed on the window thread after end() has waited for the worker, so
            // on that path no entry follows.
            host.trace.reset();
            platform::post_quit_message(0);
            return 0;
        case kMsgEnd: host.end(); return 0;
        case kMsgTimeOut: host.time_out(); return 0;
        default: break;
    }
    // A request message with wParam kWorkerDone is the worker's notice; any other wParam is a
    // client request. Initialize is left out because the host starts it itself in create().
    if (code_of(message, &code) && code != WorkerCode::Initialize) {
        if (wparam == kWorkerDone)
            host.forward(message);
        else
            host.request(code, message, static_cast<std::uintptr_t>(lparam));
        return 0;
    }
    // Only the worker's notice is handled on the Initialize message; the client's own
    // kMsgInitialize with another wParam goes to the default procedure.
    if (message == kMsgInitialize && wparam == kWorkerDone) {
        host.forward(message);
        return 0;
    }
    return platform::def_window_proc(hwnd, message, wparam, lparam);
}

}  // namespace

// Host is static so g_host stays valid for every message until the process ends. Returns 0 if the
// class or window cannot be made.
int run_host(const TwapiBinding& api, platform::HWND16 client) {
    static Host host;
    host.api = api;
    host.client16 = client;
    g_host = &host;

    platform::WNDCLASS wc;
    wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = kHostClass;
    if (!platform::register_class(wc)) return 0;
    // The window has zero size and is then hidden; it exists only to receive messages.
    HWND hwnd = platform::create_window_ex(0, kHostClass, kHostClass, platform::WS_OVERLAPPEDWINDOW | platform::WS_VISIBLE,
                                           0, 0, 0, 0, 0, 0, 0, nullptr);
    if (!hwnd) return 0;
    platform::show_window(hwnd, platform::SW_HIDE);
    platform::MSG msg;
    while (platform::get_message(&msg, 0, 0, 0) > 0) platform::dispatch_message(&msg);
    // The loop ends on WM_QUIT (get_message returns 0) or on an error (negative). On the normal
    // end path, end() has already waited for the worker thread, and resetting the worker closes
    // its thread handle.
    host.worker.reset();
    // On the quit path, this is the code given to post_quit_message, 0.
    return static_cast<int>(msg.wParam);
}

}  // namespace host16
