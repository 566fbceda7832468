// What a call that reaches a simulated printer gives back: its value, or why
// it failed. A call fails in one of two ways, and a caller asks which:
// - the system failed it (platform::Error): no simulated printer of that
//   name runs (ERROR_FILE_NOT_FOUND), it went away (ERROR_BROKEN_PIPE), the
//   request does not fit a frame (ERROR_INVALID_PARAMETER), its answer was
//   malformed (ERROR_INVALID_DATA);
// - the printer refused it: the WireResult its answer carried, with the
//   printer's own words when it gave any.
// The two vocabularies never share a number.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "outside/printer_sim/wire.h"
#include "platform/base/win_error.h"

namespace twsim {

class SimError {
public:
    // Implicit: a failed system call's error passes through as it is.
    SimError(platform::Error system) : what_(std::move(system)) {}
    static SimError refused(WireResult result, std::string text) { return SimError(Refusal{result, std::move(text)}); }

    // The printer's refusal; nothing when the system failed the call.
    std::optional<WireResult> refusal() const;
    // The system's error; null when the printer refused.
    const platform::Error* system() const { return std::get_if<platform::Error>(&what_); }
    // The printer is not there (any more): its simulator went away or does
    // not run. A link to it is worth making anew.
    bool printer_gone() const;
    // One line for people.
    std::string describe() const;

private:
    struct Refusal {
        WireResult result;
        std::string text;
    };
    explicit SimError(Refusal refusal) : what_(std::move(refusal)) {}

    std::variant<platform::Error, Refusal> what_;
};

// A value or a SimError.
template <class T>
class [[nodiscard]] SimResult {
public:
    SimResult(T value) : state_(std::move(value)) {}
    SimResult(SimError error) : state_(std::move(error)) {}
    SimResult(platform::Error error) : state_(SimError(std::move(error))) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const SimError& error() const& { return std::get<1>(state_); }
    SimError&& error() && { return std::get<1>(std::move(state_)); }

private:
    std::variant<T, SimError> state_;
};

// Nothing, or a SimError.
template <>
class [[nodiscard]] SimResult<void> {
public:
    SimResult() = default;
    SimResult(SimError error) : error_(std::move(error)) {}
    SimResult(platform::Error error) : error_(SimError(std::move(error))) {}

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return ok(); }
    const SimError& error() const& { return *error_; }

private:
    std::optional<SimError> error_;
};

using SimStatus = SimResult<void>;

}  // namespace twsim
