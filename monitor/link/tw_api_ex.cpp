#include "monitor/link/tw_api_ex.h"

#include <new>

#include "contract/result_codes.h"
#include "monitor/trace/monitor_trace.h"

namespace monitor {

// Replies larger than this are refused as a buffer that cannot be had: the
// API's size is the printer's word, and no reply of the family comes near it.
constexpr int kMaxReply = 1 << 20;

CTwApiEx::CTwApiEx(int kind, const char* name, std::uint32_t channel)
    : CTwApiChannel(kind, name, channel, kCommandModeRequired) {}

CTwApiEx::CTwApiEx(CTwApiBase& base, int kind, const char* name, std::uint32_t channel)
    : CTwApiChannel(base, kind, name, channel, kCommandModeRequired) {}

CTwApiEx::~CTwApiEx() { CloseChannel(); }

int CTwApiEx::CommonTWSend(std::span<const std::uint8_t> command, Reply& reply) {
    reply.reset();
    if (!IsOpen()) return kChannelNotOpen;
    trace("TWSend : before\n");
    int sent = Send(command.data(), static_cast<int>(command.size()));
    trace("TWSend : after\n");
    if (sent < 0) return sent;
    return ReceiveReply(reply);
}

int CTwApiEx::ReceiveReply(Reply& reply) {
    reply.reset();
    int size = 0;
    int result = Receive(nullptr, &size, kReplyWaitMs);
    if (result == contract::TW_PENDING_READ) return 0;
    if (result < 0 && result != contract::TW_BUFFER_TOO_SMALL) return result;
    if (size < 0 || size > kMaxReply) return contract::TW_BUFFER_TOO_SMALL;
    std::string buffer;
    try {
        buffer.assign(static_cast<std::size_t>(size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        return contract::TW_BUFFER_TOO_SMALL;
    }
    int got = size;
    result = Receive(buffer.data(), &got, kReplyWaitMs);
    if (result == contract::TW_PENDING_READ) return 0;
    if (result < 0) return result;
    // The API's size says what it wrote; never more than the buffer.
    if (got < 0 || got > size) got = size;
    buffer.resize(static_cast<std::size_t>(got));
    reply = std::move(buffer);
    return got;
}

}  // namespace monitor
