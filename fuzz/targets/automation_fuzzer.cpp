// An automation request or reply with any bytes in it, as one process finds
// the other's file under the machine root, and the control state a reply
// carries. Each record that decodes encodes to a record that decodes the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/automation/automation.h"
#include "platform/automation/internal/automation_internal.h"

namespace {

namespace detail = platform::automation::detail;
using platform::automation::ControlState;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = twfuzz::as_text(data, size);

    if (auto request = detail::decode_request(text)) {
        auto again = detail::decode_request(detail::encode(*request));
        TWFUZZ_CHECK(again.has_value());
        TWFUZZ_CHECK(again->op == request->op && again->hwnd == request->hwnd && again->argument == request->argument);
    }

    if (auto reply = detail::decode_reply(text)) {
        auto again = detail::decode_reply(detail::encode(*reply));
        TWFUZZ_CHECK(again.has_value());
        TWFUZZ_CHECK(again->code == reply->code && again->text == reply->text);
        ControlState::from_text(reply->text);
    }

    // A state read from any text prints as lines that read back as the same
    // state, as long as its one-line fields hold no line break (the text,
    // printed last, may).
    const ControlState state = ControlState::from_text(text);
    if (state.class_name.find('\n') == std::string::npos && state.selected_text.find('\n') == std::string::npos) {
        const std::string printed = state.to_text();
        TWFUZZ_CHECK(ControlState::from_text(printed).to_text() == printed);
    }
    return 0;
}
