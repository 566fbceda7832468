/*
 * Answers the questions a caller asks of a SimError by looking at which of its two variant
 * alternatives it holds: a system error or the printer's refusal.
 */
#include "outside/printer_sim/sim_result.h"

namespace twsim {

std::optional<WireResult> SimError::refusal() const {
    if (const auto* refused = std::get_if<Refusal>(&what_)) return refused->result;
    return std::nullopt;
}

bool SimError::printer_gone() const {
    const platform::Error* error = system();
    // Both codes count as gone: the simulator stopped after connecting, or never ran under that
    // name.
    return error && (error->code == platform::ERROR_BROKEN_PIPE || error->code == platform::ERROR_FILE_NOT_FOUND);
}

std::string SimError::describe() const {
    if (const auto* system_error = system()) return system_error->describe();
    const auto& refused = std::get<Refusal>(what_);
    std::string text(twsim::describe(refused.result));
    // A refusal reads as the described WireResult, with the printer's own text after a colon only
    // when there is some.
    if (!refused.text.empty()) text += ": " + refused.text;
    return text;
}

}  // namespace twsim
