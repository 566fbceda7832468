// Control assignments as a ControlSet frame carries them, one per line, set on
// a simulated printer of each model. A refused set changes nothing; an
// accepted one leaves a state that the printer describes as assignments it
// takes back unchanged, and in which it answers the monitor's commands and
// status requests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "outside/printer_sim/printer.h"
#include "outside/printer_sim/printer_command.h"

namespace {

// The lines of a ControlSet payload, as the simulator's server splits them.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> assignments = lines_of(twfuzz::as_text(data, size));
    for (const auto& model : twsim::printer_models()) {
        twsim::Printer printer(model);
        const std::string before = printer.describe();
        if (printer.apply(assignments)) {
            TWFUZZ_CHECK(printer.describe() == before);
            continue;
        }
        const std::string described = printer.describe();
        TWFUZZ_CHECK(!printer.apply(lines_of(described)).has_value());
        TWFUZZ_CHECK(printer.describe() == described);

        for (const auto& channel : printer.channels())
            printer.status_reply(static_cast<std::uint32_t>(channel.channel));
        printer.device_id();
        for (const twsim::Bytes& command :
             {twsim::command_ink_information(), twsim::command_ink_remain(), twsim::command_cartridge_check(),
              twsim::command_paper_out_return(), twsim::command_paper_jam_return(), twsim::command_reset()})
            printer.handle_commands(command);
    }
    return 0;
}
