// Remote execution: on a print server, the agent executes the requests other
// computers' agents send for its shared printers against its own TWAPI2 and
// sends each result back under the message PID that carried the request.
//
// Threads: the agent's dispatcher calls serve() whenever the server
// connection or an executor has something (finished sends, received
// requests, results); each shared printer has an executor of its own, made
// with its first request, that runs the TWAPI2 calls for that printer one
// command after the other; the receive thread waits in TWReceive for the
// answers to sends, beside the executors' next commands. A printer that
// stops answering holds only its own executor (TWGetStatus and
// TWGetDeviceID wait for the printer without a bound): the other printers'
// requests go on.
//
// Per asking computer and printer at most one reply is on its way at a time,
// replies leave in the order of the requests, and a later request's result
// makes earlier requests still waiting for execution disappear without a
// reply.
//
// Nothing is kept without bound: a request whose result has not come within
// kPendingLimitMs (a printer that stopped answering) is answered with failure
// and forgotten, so it neither holds its printer's later replies back nor
// grows the lists; a result that would not fit a reply record (2048 bytes)
// is answered with failure rather than cut.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_trace.h"
#include "agent/packet_connection.h"
#include "agent/settings.h"
#include "agent/twapi_binding.h"
#include "platform/base/handle_table.h"

namespace agent {

// Result kinds of the executor.
enum ResultKind : int { kDeviceIdResult = 65, kConnectInfoResult = 66, kStatusResult = 67, kSendResult = 68,
                        kReceivedResult = 69 };

class RemoteExecution {
public:
    static constexpr std::uint32_t kPendingLimitMs = 60000;
    static constexpr std::uint32_t kCacheRefreshMs = 1000;

    // `pending_limit_ms` is kPendingLimitMs but in tests, which cannot wait a minute.
    RemoteExecution(const AgentSettings& settings, PacketConnection& server, AgentTrace trace,
                    std::uint32_t pending_limit_ms = kPendingLimitMs);
    ~RemoteExecution();
    RemoteExecution(const RemoteExecution&) = delete;
    RemoteExecution& operator=(const RemoteExecution&) = delete;

    // Binds TWAPI2 (after the agent wrote its "ProcessID", so the share
    // provider refuses to load in it) and starts the receive thread.
    void start_binding();
    bool bound() const { return twapi_ != nullptr; }
    // Set when the executor or the receive thread has results.
    platform::Handle result_event() const { return result_event_.get(); }
    // The dispatcher's work, in this order: finished sends, received
    // requests, executor results, and the pending requests past their limit.
    void serve();

private:
    struct Pending {
        std::uint32_t local_id = 0;
        std::string printer;
        std::string sender;
        std::int32_t cmd = 0;
        std::int32_t channel = 0;
        std::vector<std::uint8_t> data;
        std::int32_t result = 0;
        std::vector<std::uint8_t> result_data;
        int state = 1;  // 1 accepted, 2 result held back, 3 reply sent
        std::uint32_t message_pid = 0;
        std::uint32_t tick = 0;
    };
    struct IdEntry {
        std::int32_t request_id = 0;
        std::string sender;
        std::int32_t cmd = 0;
    };
    struct Executor;
    struct Command {
        std::uint32_t local_id = 0;
        std::int32_t cmd = 0;
        std::int32_t channel = 0;
        std::vector<std::uint8_t> data;
        std::string printer;
    };
    struct Result {
        std::uint32_t local_id = 0;
        int kind = 0;
        std::int32_t result = 0;
        std::vector<std::uint8_t> data;
    };
    struct ReceiveCommand {
        std::uint32_t local_id = 0;
        int handle = 0;
    };
    struct SharedPrinter {
        std::string share, port, printer;
    };

    // Dispatcher side.
    void handle_finished_send(std::uint32_t pid);
    void handle_request(const ReceivedMessage& message);
    void handle_result(Result result);
    void expire_pending();
    void send_reply(Pending& p);
    std::list<Pending>& list_for(std::int32_t cmd) { return cmd == 34 ? connect_list_ : other_list_; }
    std::optional<std::string> find_printer(const std::string& share);
    void refresh_printers();
    std::uint32_t new_local_id(const IdEntry& entry);

    // Executor side.
    std::uint32_t executor_main(Executor& e);
    void queue_command(Command c);
    Result execute(const Command& c);
    std::uint32_t receiver_main();
    void post_result(Result r);
    template <class Fetch>
    void fetch_twice(Fetch fetch, const char* first, const char* second, bool keep_count, Result& r);

    AgentSettings settings_;
    PacketConnection& server_;
    AgentTrace trace_;
    std::uint32_t pending_limit_ms_;

    std::vector<SharedPrinter> printers_;
    std::uint32_t printers_tick_ = 0;
    bool printers_known_ = false;

    std::mutex lists_lock_;  // the two pending lists, always taken together
    std::list<Pending> connect_list_;
    std::list<Pending> other_list_;

    std::mutex ids_lock_;
    std::map<std::uint32_t, IdEntry> ids_;
    std::uint32_t id_counter_ = 0;

    std::mutex results_lock_;
    std::deque<Result> results_;
    platform::UniqueHandle result_event_;

    struct Executor {
        std::deque<Command> commands;
        platform::UniqueHandle event;
        platform::UniqueHandle thread;
    };
    std::mutex commands_lock_;  // every executor's commands, and the map
    std::map<std::string, std::unique_ptr<Executor>> executors_;  // by printer
    std::atomic<bool> executor_running_{false};

    std::unique_ptr<TwapiBinding> twapi_;
    std::mutex receives_lock_;
    std::deque<ReceiveCommand> receives_;
    platform::UniqueHandle receive_wake_;
    platform::UniqueHandle receive_stop_;
    platform::UniqueHandle receiver_;
};

}  // namespace agent
