// The agent's trace calls: each writes only when the trace exists and its
// switch has the line's bit, so callers need not check.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/debug_trace.h"

namespace agent {

class AgentTrace {
public:
    AgentTrace() = default;
    explicit AgentTrace(common::DebugTrace* trace) : trace_(trace) {}

    bool wants(std::uint32_t bits) const { return trace_ && trace_->wants(bits); }
    common::DebugTrace* get() const { return trace_; }

    void message(std::string_view text) const {
        if (wants(common::kTraceMessages)) trace_->message(text);
    }
    void message(std::string_view text, std::string_view name, std::uint32_t value,
                 std::optional<int> error_code = std::nullopt) const {
        if (wants(common::kTraceMessages)) trace_->message(text, name, value, error_code);
    }
    void message_text(std::string_view text, std::string_view name, std::string_view value) const {
        if (wants(common::kTraceMessages)) trace_->message_text(text, name, value);
    }

private:
    common::DebugTrace* trace_ = nullptr;
};

}  // namespace agent
