// A client's connection to one simulated printer: what the local-port
// provider uses to carry its requests, and what the control tool and tests
// use to read and change the printer.
//
// Requests (device ID, send, status) never wait for the printer: they are
// checked against the printer's channel table (read once, on channels() or
// the first request that names a channel), refused at once when the printer
// would refuse them, and otherwise written and accepted. The printer's reply
// comes later through the connection's reply queue, carrying the request id
// the caller chose, in the order the printer answered. The other calls wait
// for the printer's answer, which comes at once.
//
// Several connections may share one ReplyQueue (one receiving thread for all
// printers); a connection made without one has its own. When a printer goes
// away, every request it had taken and not answered yet gets a reply with
// error ERROR_BROKEN_PIPE, so that a receiver waiting for it learns it failed;
// a request the printer refuses although the check let it through gets a
// reply with error ERROR_NOT_SUPPORTED and the printer's refusal.
//
// Threads: every call may be made from any thread at the same time; one or
// more threads may block in receive() while others make requests.
// cancel_receive() cancels the reply queue (see reply_queue.h).
//
// Errors: connecting and receiving fail only in the system, with
// platform::Error:
//   ERROR_FILE_NOT_FOUND   no simulated printer of that name is running
//   ERROR_BROKEN_PIPE      the printer went away (it was stopped or died)
//   kReceiveCancelled      cancel_receive() was called
//   ERROR_TIMEOUT          receive() with a time limit found nothing
// The calls that reach the printer may also be refused by it, so they give a
// SimResult (sim_result.h), which tells the printer's refusal (a WireResult)
// from the system's error.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outside/printer_sim/reply_queue.h"
#include "outside/printer_sim/sim_result.h"
#include "outside/printer_sim/wire.h"
#include "platform/base/win_error.h"

namespace twsim {

// Requests remembered as waiting for their reply; beyond this the oldest are
// forgotten (a silent printer polled for ever must not grow the process).
inline constexpr std::size_t kMaxOutstanding = 4096;

class SimulatorConnection {
public:
    // Connects to the running simulator of printer `name` on this computer;
    // its replies go to `replies`, or to a queue of its own when null.
    static platform::Result<std::unique_ptr<SimulatorConnection>> connect(
        std::string_view name, std::shared_ptr<ReplyQueue> replies = nullptr);
    static platform::Result<std::unique_ptr<SimulatorConnection>> connect_path(
        const std::filesystem::path& socket, std::shared_ptr<ReplyQueue> replies = nullptr);
    // Closes the socket and joins the reader; cancels the queue only when it
    // is the connection's own.
    ~SimulatorConnection();
    SimulatorConnection(const SimulatorConnection&) = delete;
    SimulatorConnection& operator=(const SimulatorConnection&) = delete;

    SimResult<std::vector<ChannelInfo>> channels();
    SimStatus open_channel(std::uint32_t channel);
    SimStatus close_channel(std::uint32_t channel);

    // Asynchronous requests: the reply comes through receive(). They block
    // only to read the channel table the first time.
    SimStatus request_device_id(std::uint32_t request_id);
    // Returns the number of bytes the printer took: all of them.
    SimResult<std::int32_t> send(std::uint32_t request_id, std::uint32_t channel, std::span<const std::uint8_t> bytes);
    SimStatus request_status(std::uint32_t request_id, std::uint32_t channel);

    // Print data, as the port carries a job to the printer: sent in frames
    // of at most kMaxPayload bytes, each waited for until the printer took
    // it. Returns the number of bytes taken: all of them.
    SimResult<std::int64_t> print(std::span<const std::uint8_t> data);

    // The reply queue's receive() and cancel().
    platform::Result<PrinterReply> receive(std::optional<std::chrono::milliseconds> limit = std::nullopt);
    void cancel_receive();
    const std::shared_ptr<ReplyQueue>& replies() const { return replies_; }

    // Control of the simulated printer (see printer.h for the assignments).
    SimStatus set(const std::vector<std::string>& assignments);
    SimResult<std::string> show();
    SimStatus stop();

private:
    struct Inner;
    SimulatorConnection(std::unique_ptr<Inner> inner, std::shared_ptr<ReplyQueue> replies, bool own_queue);
    // A request answered at once: waits for its Answer.
    SimResult<Frame> call(FrameKind kind, std::uint32_t channel, std::span<const std::uint8_t> payload);
    // A request replied to later: checked, written, not waited for.
    SimStatus post(FrameKind kind, std::uint32_t request_id, std::uint32_t channel,
                   std::span<const std::uint8_t> payload);
    // One whole frame under the write mutex; false when the socket failed.
    bool write_frame(const FrameHeader& header, std::span<const std::uint8_t> payload);

    std::unique_ptr<Inner> inner_;
    std::shared_ptr<ReplyQueue> replies_;
    bool own_queue_;
};

}  // namespace twsim
