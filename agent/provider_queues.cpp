/*
 * Carries entries between the agent and the shared-memory queues of the providers on this
 * computer. The global queue, which the caller keeps open, yields a provider's TWPID. That TWPID
 * then names the provider's request queue, from which GetDLLRequest takes one entry, and its reply
 * queue, into which acknowledgements and replies are written. A detach entry is read for its
 * command and PID alone, while every other request entry must pass request_refusal before it is
 * decoded.
 */
#include "agent/provider_queues.h"

#include <cstdio>
#include <string_view>

#include "platform/kernel/file_mapping.h"

namespace agent {

namespace {

// Little-endian whatever the host's order, read byte by byte so the offset may be unaligned: the
// bytes 01 02 00 00 give 0x201, which is 513.
std::uint32_t get_u32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Lets a negative TWPID print through %x as its 32-bit pattern: -1 prints as ffffffff.
unsigned hex_of(std::int32_t twpid) { return static_cast<unsigned>(twpid); }

bool queue_trace(AgentTrace trace) { return trace.wants(common::kTraceQueues); }
bool data_trace(AgentTrace trace) { return trace.wants(common::kTraceQueues | common::kTraceQueueData); }

// Nothing is written without queue tracing. The bytes themselves are added only when data_trace
// holds.
void traffic_line(AgentTrace trace, const char* label, int length, const std::string& detail,
                  std::span<const std::uint8_t> data) {
    if (!queue_trace(trace)) return;
    if (data_trace(trace)) {
        trace.get()->data_line(label, length, detail, data);
    } else {
        trace.get()->data_line(label, length, detail);
    }
}

// A computer name as the network knows it; the provider took it from a port
// name, but the entry is another process's memory.
std::string computer_name_refusal(std::string_view name) {
    // Returns an empty string when the name is acceptable. Bytes from 0x80 up pass; "PC-01"
    // passes, while "MY PC" fails on its space.
    if (name.empty()) return "no computer name";
    if (name.size() > 15) return "computer name longer than 15 characters";
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::string_view("\\/:*?\"<>|,;=+[] ").find(c) != std::string_view::npos) {
            return "computer name holds a character no computer name has";
        }
    }
    return {};
}

}  // namespace

std::optional<std::int32_t> GetGlobalRequest(common::SharedQueue& global, AgentTrace trace) {
    common::GlobalSlot slot{};
    std::uint32_t length = 0;
    const int rc = global.read_all(slot.data(), static_cast<std::uint32_t>(slot.size()), &length);
    // A failed read, or one shorter than the slot, is not decoded, so only a whole slot can yield
    // an announcement.
    auto entry = rc == 0 && length == slot.size() ? common::decode_global_request(slot) : std::nullopt;
    // The read is traced whatever its outcome, with an empty writer and TWPID 0 when nothing
    // decoded.
    if (queue_trace(trace)) {
        const std::string writer = entry ? entry->writer : std::string();
        std::string detail = common::trace_text("%s Wt=%s TWPID=0x%x", "\\GlobalIn\\", writer.c_str(),
                                    hex_of(entry ? entry->twpid : 0));
        if (rc == 0) {
            trace.get()->data_line("\\GlobalIn\\", static_cast<int>(length), detail);
        } else {
            trace.get()->error_data_line("\\GlobalIn\\", static_cast<int>(length), detail, rc);
        }
    }
    // A slot written by anyone but a provider gives nothing.
    if (!entry || entry->writer != common::kProviderWriter) return std::nullopt;
    return entry->twpid;
}

std::string request_refusal(std::span<const std::uint8_t> slot) {
    // The size is checked first, so the offsets below stay inside the slot.
    if (slot.size() != common::kEntrySlotSize) return "entry of the wrong size";
    const std::uint32_t length = get_u32(slot.data() + common::kOffsetLength);
    if (length < 1 || length > common::kMaxEntryData) return common::trace_text("data length %u outside 1 to 2048", length);
    const auto field = slot.subspan(common::kOffsetComputer, common::kComputerNameSize);
    std::size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    // n stops at the first zero byte. Reaching the field's end means there is no terminator, so
    // the name is refused before anything could read past the field.
    if (n == field.size()) return "computer name not terminated";
    return computer_name_refusal(std::string_view(reinterpret_cast<const char*>(field.data()), n));
}

TakenRequest GetDLLRequest(std::int32_t twpid, AgentTrace trace) {
    TakenRequest taken;
    common::SharedQueue queue;
    queue.open(common::QueueKind::Request, twpid);
    // created() being true means no queue of this TWPID existed, which is taken as the provider
    // being gone.
    if (queue.created() || !queue.mapped()) {
        trace.message("GetDLLRequest: #DLLRequestQueue Failed.");
        taken.outcome = TakeOutcome::Gone;
        return taken;
    }
    common::EntrySlot slot{};
    std::uint32_t length = 0;
    const int rc = queue.read_all(slot.data(), static_cast<std::uint32_t>(slot.size()), &length);
    // The queue is closed right after the read, so the checks below work on the local copy only.
    queue.close();
    if (rc != 0 || length != slot.size()) {
        if (queue_trace(trace)) {
            trace.get()->error_data_line("\\ReqIn\\", static_cast<int>(length), common::trace_text("TWPID=0x%x", hex_of(twpid)),
                                         rc);
        }
        // The outcome stays Nothing.
        return taken;
    }
    // The outcome is also Nothing here, because a provider did not write the entry.
    if (common::writer_name(slot) != common::kProviderWriter) return taken;
    // A detaching provider's entry carries nothing the agent reads but its
    // command; every other entry is checked whole.
    const bool detach = get_u32(slot.data() + common::kOffsetWord24) == static_cast<std::uint32_t>(common::kCmdDetach);
    // A detach entry skips request_refusal, so its length and name fields are never looked at. Its
    // PID is read from the kOffsetKind word, and it is traced with length 0 and no data.
    if (detach) {
        taken.entry = {common::kProviderWriter, get_u32(slot.data() + common::kOffsetKind), twpid, common::kCmdDetach,
                       {}, {}};
        traffic_line(trace, "\\ReqIn\\", 0,
                     common::trace_text("TWPID=0x%x PID=0x%x CMD=%d NM=", hex_of(twpid), taken.entry.pid, common::kCmdDetach), {});
        taken.outcome = TakeOutcome::Taken;
        return taken;
    }
    taken.why = request_refusal(slot);
    // Decoding is tried only on an entry that passed every check.
    auto entry = taken.why.empty() ? common::decode_request(slot) : std::nullopt;
    if (!entry) {
        if (taken.why.empty()) taken.why = "entry does not decode";
        // The PID from the slot is kept in `entry` even on refusal.
        taken.entry.pid = get_u32(slot.data() + common::kOffsetKind);
        if (queue_trace(trace)) {
            trace.get()->error_data_line("\\ReqIn\\", static_cast<int>(length), common::trace_text("TWPID=0x%x", hex_of(twpid)),
                                         -1);
        }
        taken.outcome = TakeOutcome::Refused;
        return taken;
    }
    traffic_line(trace, "\\ReqIn\\", static_cast<int>(entry->data.size()),
                 common::trace_text("TWPID=0x%x PID=0x%x CMD=%d NM=%s", hex_of(entry->twpid), entry->pid, entry->cmd,
                        entry->computer.c_str()),
                 entry->data);
    taken.entry = std::move(*entry);
    taken.outcome = TakeOutcome::Taken;
    return taken;
}

bool SetSendCompResult(std::int32_t twpid, std::uint32_t pid, bool delivered, AgentTrace trace) {
    // Encoded before the queue is opened, with delivered written as 1 or 0.
    common::ReplyQueueEntry ack{common::kAgentWriter, common::kAcknowledgement, pid, delivered ? 1u : 0u, {}, {}};
    auto slot = common::encode_reply_queue_entry(ack);
    common::SharedQueue queue;
    queue.open(common::QueueKind::Reply, twpid);
    if (queue.created() || !queue.mapped()) {
        trace.message("SetSendCompResult: #DLLReplyQueue Failed.");
        return false;
    }
    // A failed write is only traced and true still comes back; only a queue that is gone gives
    // false.
    const int rc = queue.write(slot->data(), static_cast<std::uint32_t>(slot->size()));
    if (queue_trace(trace)) {
        std::string detail = common::trace_text("%s TWPID=0x%x PID=0x%x Send=%s", "\\AckOut\\", hex_of(twpid), pid,
                                    delivered ? "OK" : "**NG**");
        if (rc == 0) {
            trace.get()->data_line("\\AckOut\\", static_cast<int>(slot->size()), detail);
        } else {
            trace.get()->error_data_line("\\AckOut\\", static_cast<int>(slot->size()), detail, rc);
        }
    }
    return true;
}

bool WriteReceiveResultToDLLReplyQueue(std::int32_t twpid, std::uint32_t pid, std::string_view sender,
                                       std::span<const std::uint8_t> data, AgentTrace trace) {
    // Empty data is traced and gives true rather than false, because false is kept for a vanished
    // queue.
    if (data.empty()) {
        trace.message("WriteReceiveResultToDLLReplyQueue: Parameter Err.");
        return true;
    }
    common::ReplyQueueEntry reply{common::kAgentWriter, common::kReply, pid, 0, std::string(sender),
                                  std::vector<std::uint8_t>(data.begin(), data.end())};
    auto slot = common::encode_reply_queue_entry(reply);
    if (!slot) {
        // Longer than a reply entry holds: the caller must not get a cut
        // record; the packet layer never delivers such a message.
        trace.message("WriteReceiveResultToDLLReplyQueue: Parameter Err.", "DataLen",
                      static_cast<std::uint32_t>(data.size()));
        return true;
    }
    common::SharedQueue queue;
    queue.open(common::QueueKind::Reply, twpid);
    if (queue.created() || !queue.mapped()) {
        trace.message("WriteReceiveResultToDLLReplyQueue: #DLLReplyQueue Failed.");
        return false;
    }
    // As in SetSendCompResult, a failed write is traced but still returns true.
    const int rc = queue.write(slot->data(), static_cast<std::uint32_t>(slot->size()));
    const std::string detail = common::trace_text("TWPID=0x%x PID=0x%x NM=%s", hex_of(twpid), pid, reply.computer.c_str());
    if (rc == 0) {
        traffic_line(trace, "\\RplyOut\\", static_cast<int>(data.size()), detail, data);
    } else if (queue_trace(trace)) {
        trace.get()->error_data_line("\\RplyOut\\", static_cast<int>(data.size()), detail, rc);
    }
    return true;
}

bool provider_alive(std::int32_t twpid) {
    const auto names = common::queue_object_names(common::QueueKind::Request, twpid);
    // Opens the request queue's mapping by name without creating it and closes the handle at once,
    // because only whether it exists matters.
    platform::Handle mapping = platform::open_file_mapping(names.mapping);
    if (mapping == platform::kNullHandle) return false;
    platform::close_handle(mapping);
    return true;
}

}  // namespace agent
