/*
 * Connects this provider to the agent through shared queues. AgentIF_Init first checks that the
 * agent already holds the global request queue and announces this thread's id there. It then
 * creates a request queue and a reply queue of its own, both keyed by that id.
 * WriteToDLLRequestQueue stamps each entry with a PID from next_pid, take_reply pulls
 * acknowledgements or replies of one kind off the reply queue, and delete_request reads from the
 * request queue by PID. AgentIF_Init must succeed before the other methods use the queues, and
 * close releases both.
 */
#include "shareprov/agent_if.h"

#include <cstdio>
#include <string>

#include "platform/kernel/thread.h"
#include "platform/kernel/tick.h"

namespace shareprov {
void AgentIF::message(std::string_view text) {
    // Output appears only when a trace object exists and asks for message-level output.
    if (trace_ && trace_->wants(common::kTraceMessages)) trace_->message(text);
}

bool AgentIF::AgentIF_Init() {
    common::SharedQueue global;
    // The global queue is shared by all instances, so it is opened with id 0 rather than this
    // instance's id.
    global.open(common::QueueKind::GlobalRequest, 0);
    if (global.created() || !global.mapped()) {
        // Nobody held the global queue: the agent is not running. Closing it
        // releases what this open made.
        message("AgentIF_Init: #GlobalRequestQueue Created.");
        return false;
    }
    // The thread id names this instance's request and reply queues and is written into every entry
    // this instance sends.
    twpid_ = static_cast<std::int32_t>(platform::current_thread_id());
    auto slot = common::encode_global_request({common::kProviderWriter, twpid_});
    // A result of 0 means the announcement was written. Any other result is traced as an error and
    // fails the whole init once the global queue is closed.
    int rc = global.write(slot.data(), static_cast<std::uint32_t>(slot.size()));
    if (queue_trace()) {
        std::string detail = common::trace_text("%s Wt=%s TWPID=0x%x", "\\GlobalOut\\", common::kProviderWriter,
                                    static_cast<unsigned>(twpid_));
        if (rc == 0) {
            trace_->data_line("\\GlobalOut\\", static_cast<int>(slot.size()), detail);
        } else {
            trace_->error_data_line("\\GlobalOut\\", static_cast<int>(slot.size()), detail, rc);
        }
    }
    // The global queue is closed on both outcomes, before rc is checked, so no failure path keeps
    // it open.
    global.close();
    if (rc != 0) {
        message("AgentIF_Init: #GlobalRequest failed.");
        return false;
    }
    // A queue of this instance's name that already exists belongs to someone
    // else (or to a dead instance the agent still holds): not ours to use.
    request_queue_.open(common::QueueKind::Request, twpid_);
    // This check is the reverse of the one on the global queue: here this open must have created
    // the queue.
    if (!request_queue_.created() || !request_queue_.mapped()) {
        message("AgentIF_Init: #DLLRequestQueue Failed.");
        request_queue_.close();
        return false;
    }
    reply_queue_.open(common::QueueKind::Reply, twpid_);
    // Both queues are closed so that a failed init holds neither.
    if (!reply_queue_.created() || !reply_queue_.mapped()) {
        message("AgentIF_Init: #DLLReplyQueue Failed.");
        reply_queue_.close();
        request_queue_.close();
        return false;
    }
    return true;
}

// Worked example with last = 1000: a tick of 1000 or 999 gives 1001, and a tick of 1005 is used as
// it is. If another thread stores a PID first, compare_exchange_weak reloads last and the loop
// computes again from the new value.
std::uint32_t AgentIF::next_pid() {
    // The PID is the tick count, but it is also the key that pairs an
    // acknowledgement or reply with its request: two entries written within
    // one millisecond must not share it, so a repeat moves on by one.
    std::uint32_t last = last_pid_.load();
    std::uint32_t pid;
    do {
        pid = platform::get_tick_count();
        // Zero is never handed out, because last_pid_ == 0 stands for no PID issued yet.
        if (pid == 0) pid = 1;
        // The signed difference keeps working across a wrap of the tick counter. With last =
        // 0xFFFFFFF0 and tick 5, the difference is +21, so 5 is accepted. The last + 1 step skips
        // 0 in the same way.
        if (last != 0 && static_cast<std::int32_t>(pid - last) <= 0) pid = last + 1 == 0 ? 1 : last + 1;
    } while (!last_pid_.compare_exchange_weak(last, pid));
    return pid;
}

bool AgentIF::WriteToDLLRequestQueue(std::int32_t cmd, std::span<const std::uint8_t> data, std::string_view computer,
                                     std::uint32_t* pid) {
    // Empty data, data over kMaxEntryData or a null pid fail at once, and *pid is left untouched.
    if (data.empty() || data.size() > common::kMaxEntryData || pid == nullptr) {
        if (trace_ && trace_->wants(common::kTraceMessages)) {
            trace_->message("WriteToDLLRequestQueue: Parameter Err.", "SendDataLen",
                            static_cast<std::uint32_t>(data.size()));
        }
        return false;
    }
    *pid = next_pid();
    common::RequestEntry entry{common::kProviderWriter, *pid, twpid_, cmd, std::string(computer),
                               std::vector<std::uint8_t>(data.begin(), data.end())};
    auto slot = common::encode_request(entry);
    // When the entry cannot be encoded, rc is -1 and nothing is written.
    int rc = slot ? request_queue_.write(slot->data(), static_cast<std::uint32_t>(slot->size())) : -1;
    if (queue_trace()) {
        std::string detail = common::trace_text("TWPID=0x%x PID=0x%x CMD=%d NM=%s", static_cast<unsigned>(twpid_), *pid, cmd,
                                    entry.computer.c_str());
        int length = static_cast<int>(data.size());
        // The data bytes themselves are traced only when data tracing is on as well.
        if (rc != 0) {
            trace_->error_data_line("\\ReqOut\\", length, detail, rc);
        } else if (data_trace()) {
            trace_->data_line("\\ReqOut\\", length, detail, data);
        } else {
            trace_->data_line("\\ReqOut\\", length, detail);
        }
    }
    if (rc != 0) return false;
    if (cmd == common::kCmdDetach) {
        // The agent must have taken the detach entry before the queues go.
        int wait_rc = request_queue_.write(nullptr, 0);
        if (queue_trace()) {
            std::string detail = common::trace_text("Wait Read. TWPID=0x%x", static_cast<unsigned>(twpid_));
            if (wait_rc == 0) {
                trace_->data_line("\\ReqOut\\", 0, detail);
            } else {
                trace_->error_data_line("\\ReqOut\\", 0, detail, wait_rc);
            }
        }
        return wait_rc == 0;
    }
    return true;
}

// Returns 1 when there is nothing of this kind, or when the entry came from a writer other than
// the agent. Returns 0 with *entry filled. Returns a negative value on a read or decode error.
int AgentIF::take_reply(std::uint32_t kind, common::ReplyQueueEntry* entry) {
    common::EntrySlot slot{};
    std::uint32_t length = 0;
    int rc = reply_queue_.read_matching(slot.data(), static_cast<std::uint32_t>(slot.size()), &length, kind,
                                        static_cast<std::uint32_t>(common::kOffsetKind));
    if (rc == 1) return 1;
    const bool ack = kind == common::kAcknowledgement;
    const char* label = ack ? "\\AckIn\\" : "\\RplyIn\\";
    std::optional<common::ReplyQueueEntry> decoded;
    // Only a read that fills the whole slot is decoded. A shorter read counts as unreadable and
    // gives -1 unless rc was already negative.
    if (rc == 0 && length == slot.size()) decoded = common::decode_reply_queue_entry(slot);
    if (!decoded) {
        if (queue_trace()) {
            std::string detail = ack ? common::trace_text("%s TWPID=0x%x", label, static_cast<unsigned>(twpid_))
                                     : common::trace_text("TWPID=0x%x", static_cast<unsigned>(twpid_));
            trace_->error_data_line(label, static_cast<int>(length), detail, rc);
        }
        return rc < 0 ? rc : -1;
    }
    // An entry from any writer other than the agent is reported as nothing found, and *entry is
    // left untouched.
    if (decoded->writer != common::kAgentWriter) return 1;
    if (queue_trace()) {
        if (ack) {
            trace_->data_line(label, static_cast<int>(length),
                              common::trace_text("%s TWPID=0x%x PID=0x%x Send=%s", label, static_cast<unsigned>(twpid_),
                                     decoded->pid, decoded->send_flag != 0 ? "OK" : "**NG**"));
        } else {
            std::string detail = common::trace_text("TWPID=0x%x PID=0x%x NM=%s", static_cast<unsigned>(twpid_), decoded->pid,
                                        decoded->computer.c_str());
            int data_length = static_cast<int>(decoded->data.size());
            if (data_trace()) {
                trace_->data_line(label, data_length, detail, decoded->data);
            } else {
                trace_->data_line(label, data_length, detail);
            }
        }
    }
    *entry = std::move(*decoded);
    return 0;
}

void AgentIF::delete_request(std::uint32_t pid) {
    std::uint32_t length = 0;
    // The null buffer and zero length mean no bytes are copied out. Only a result of 0 is traced.
    int rc = request_queue_.read_matching(nullptr, 0, &length, pid, static_cast<std::uint32_t>(common::kOffsetKind));
    if (rc == 0 && queue_trace()) {
        trace_->data_line("\\ReqDel\\", static_cast<int>(length),
                          common::trace_text("%s TWPID=0x%x PID=0x%x", "\\ReqDel\\", static_cast<unsigned>(twpid_), pid));
    }
}

// Closes both of this instance's queues; the provider's detach and the state destructor call it.
void AgentIF::close() {
    request_queue_.close();
    reply_queue_.close();
}

}  // namespace shareprov
