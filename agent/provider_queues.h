// The share client's accesses to the shared-memory queues of the providers
// on its computer: announcements from the global request queue, request
// entries from each provider's request queue, and acknowledgements and
// replies into each provider's reply queue. Every access but the global
// queue's opens the provider's queue afresh and closes it again; an open
// that has to create the queue finds the provider gone.
//
// Request entries come from other processes and are checked before anything
// is copied or sent: the data length must be 1 to 2048, the target computer
// name must be terminated inside its field and be a name a computer can have
// (1 to 15 characters, none of them a control character or one of
// \ / : * ? " < > | , ; = + [ ] or a space).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/agent_trace.h"
#include "common/queue_entries.h"
#include "common/shared_queue.h"

namespace agent {

// The TWPID a provider announced, when the global slot held an announcement
// from a provider ("TWPSHARE2").
std::optional<std::int32_t> GetGlobalRequest(common::SharedQueue& global, AgentTrace trace);

enum class TakeOutcome {
    Taken,    // `entry` holds a checked request
    Nothing,  // no entry of a provider there, or the read failed
    Refused,  // an entry was there but failed the checks; `why` says which
    Gone,     // the provider's queue no longer exists
};

struct TakenRequest {
    TakeOutcome outcome = TakeOutcome::Nothing;
    common::RequestEntry entry;
    std::string why;
};

TakenRequest GetDLLRequest(std::int32_t twpid, AgentTrace trace);

// Why a request entry's slot cannot be sent; empty when it can.
std::string request_refusal(std::span<const std::uint8_t> slot);

// Both false when the provider's reply queue no longer exists.
bool SetSendCompResult(std::int32_t twpid, std::uint32_t pid, bool delivered, AgentTrace trace);
bool WriteReceiveResultToDLLReplyQueue(std::int32_t twpid, std::uint32_t pid, std::string_view sender,
                                       std::span<const std::uint8_t> data, AgentTrace trace);

// Whether the provider still holds its request queue (it exists while the
// provider's process does).
bool provider_alive(std::int32_t twpid);

}  // namespace agent
