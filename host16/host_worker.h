// The host's worker: the one thread that calls into TWAPI2, since any call
// may block for as long as the printer takes.
//
// Requests wait in a queue and run one at a time, each on the worker's own
// copy of its record, taken when the request arrived: a client that sends its
// next request after giving up on one (1144) never has the running call's
// record replaced, and a client that breaks the one-at-a-time rule gets its
// requests served in order, each with its own answer.
//
// Results reach client memory only through the write-back, which runs under
// the same lock as the time-out notice. A call finishing while the time-out
// count is above 0 is swallowed there: it writes nothing into client memory
// and lowers the count. So once a 1144 is taken, the call it gave up on
// writes nothing, and the count means what it always meant: the number of
// finished calls still to be swallowed.
//
// Every finished call is announced by posting (request message, kWorkerDone,
// result) to the host window; the window thread then takes its Finished
// record (same order) with take_finished() to trace and forward it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host16/exchange.h"
#include "host16/host_trace.h"
#include "host16/twapi_binding.h"
#include "platform/base/handle_table.h"
#include "platform/base/win_types.h"

namespace host16 {

// A name from client memory, for the area's length: false when the area
// does not lie inside its segment or holds no byte (0 or less); a name not
// terminated inside its area is cut at the area's end.
bool read_client_name(Pointer16 name, std::int16_t area, std::string* out);

struct Request {
    WorkerCode code = WorkerCode::Initialize;
    Pointer16 record_pointer = 0;               // 0 for requests without a record
    std::array<std::uint8_t, 16> record{};      // the record as it was when the request arrived
    int handle = 0;                             // TWCloseChannel's channel handle
};

struct Finished {
    WorkerCode code = WorkerCode::Initialize;
    int result = 0;
    bool swallowed = false;
    std::uint32_t count_before = 0;  // the time-out count before a swallow lowered it
};

class HostWorker {
public:
    // `trace` may be null. The worker posts its notices to `host_window`.
    HostWorker(const TwapiBinding& api, HostTrace* trace, platform::HWND host_window);
    ~HostWorker();  // the thread must have ended (stop returned true)
    HostWorker(const HostWorker&) = delete;
    HostWorker& operator=(const HostWorker&) = delete;

    bool start();
    // Queues a request; it runs after those before it.
    void submit(Request request);
    // The client gave up on a call: one more finished call is to be swallowed.
    void time_out();
    // The record of the next announced call (in the order they were posted),
    // when it is a call of `message`; a notice the worker did not post finds
    // nothing and takes nothing.
    std::optional<Finished> take_finished(std::uint32_t message);
    // Worker code 12: the worker ends after its current call; requests still
    // waiting are dropped. True when it ended within `wait_ms`.
    bool stop(std::uint32_t wait_ms);

private:
    // What the worker will write into client memory for a call, applied only
    // if the call is not swallowed.
    struct Write {
        Pointer16 at;
        std::vector<std::uint8_t> bytes;
    };
    struct Outcome {
        int result = 0;
        std::vector<Write> writes;
        void write16(Pointer16 at, int value);
        void write32(Pointer16 at, std::uint32_t value);
    };
    // The reply kept after a buffer too small, for the client's next fetch.
    struct KeptReply {
        std::uint32_t flag = 0;  // 0: none
        std::string name_key;
        int handle_key = 0;
        std::vector<std::uint8_t> bytes;
        int result = 0;
    };

    std::uint32_t run_thread();
    Outcome run(const Request& request);
    Outcome fetch(const Request& request);
    Outcome open_channel(const Request& request);
    Outcome send(const Request& request);
    Outcome set_option(const Request& request);
    Outcome get_option(const Request& request);
    void finish(const Request& request, Outcome outcome);
    Outcome pointer_error(const Request& request);
    void trace(TraceSwitch which, std::string_view label = {}, std::string_view data = {});
    void trace(TraceSwitch which, std::string_view label, long number);

    const TwapiBinding api_;
    HostTrace* const trace_;
    const platform::HWND host_window_;
    platform::Handle thread_ = 0;

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Request> pending_;      // guarded by lock_
    std::deque<Finished> finished_;    // guarded by lock_
    std::uint32_t timeout_count_ = 0;  // guarded by lock_
    bool stopping_ = false;            // guarded by lock_

    KeptReply kept_;  // the worker's alone
};

}  // namespace host16
