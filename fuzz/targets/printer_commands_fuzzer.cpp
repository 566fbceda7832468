// Bytes sent on a printer's command channel. The decoder must split them into
// whole commands that encode back to the bytes they came from, stopping only
// where the rest is not a whole command; every model of simulated printer then
// answers them and goes on giving status replies.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.h"
#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/printer_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const twsim::DecodedCommands decoded = twsim::decode_commands(bytes);
    std::size_t at = 0;
    for (const auto& command : decoded.commands) {
        const char letters[3] = {command.letters[0], command.letters[1], 0};
        const twsim::Bytes encoded = twsim::encode_command(letters, command.parameter);
        TWFUZZ_CHECK(encoded.size() <= size - at);
        TWFUZZ_CHECK(std::equal(encoded.begin(), encoded.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
        at += encoded.size();
    }
    TWFUZZ_CHECK((decoded.tail == twsim::CommandTail::None) == (at == size));

    for (const auto& model : twsim::printer_models()) {
        twsim::Printer printer(model);
        printer.handle_commands(bytes);
        for (const auto& channel : printer.channels())
            printer.status_reply(static_cast<std::uint32_t>(channel.channel));
        printer.device_id();
    }
    return 0;
}
