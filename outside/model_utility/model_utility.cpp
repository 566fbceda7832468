// The model's utility library, as a printer driver would install it beside
// its programs: the four entry points the status monitor looks for, each
// writing one line with its arguments to "utility_calls.log" in the machine
// root, so a person or a test sees what the monitor asked. UtIsSupportType
// answers what the machine root's "utility_support" file says (a number;
// 1 when there is none), and the TWTEST_UT_SUPPORT variable overrides it.
//
// The full library is KVUTIL; built with WINDOW_ONLY it holds only
// WndInkReplacement, as a model without the ink replacement utility has.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/machine/machine_root.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* text(const char* s) { return s ? s : "(null)"; }

void log_call(const std::string& line) {
    const auto path = platform::machine_root_path() / "utility_calls.log";
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

[[maybe_unused]] std::uint32_t support_answer() {
    if (const char* answer = std::getenv("TWTEST_UT_SUPPORT")) {
        return static_cast<std::uint32_t>(std::strtoul(answer, nullptr, 0));
    }
    std::ifstream in(platform::machine_root_path() / "utility_support");
    std::string value;
    if (in >> value) return static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 0));
    return 1;
}

}  // namespace

#ifndef WINDOW_ONLY
EXPORT std::uint32_t UtIsSupportType(std::uint32_t first, const char* driver, std::uint32_t third) {
    log_call("UtIsSupportType " + std::string(text(driver)) + " " + std::to_string(first) + " " +
             std::to_string(third));
    // Only the low 16 bits are the answer; the high half is whatever it is.
    return support_answer();
}

EXPORT void UtInkReplacement(const char* printer, const char* driver, const char* port, const char* model) {
    log_call("UtInkReplacement " + std::string(text(printer)) + "|" + text(driver) + "|" + text(port) + "|" +
             text(model));
}

EXPORT void UtSetupfromVnt(const char* printer, const char* driver, const char* port, const char* model) {
    log_call("UtSetupfromVnt " + std::string(text(printer)) + "|" + text(driver) + "|" + text(port) + "|" +
             text(model));
}
#endif

EXPORT void WndInkReplacement(const char* printer, const char* driver, const char* port, const char* model,
                              int ink_slot) {
    log_call("WndInkReplacement " + std::string(text(printer)) + "|" + text(driver) + "|" + text(port) + "|" +
             text(model) + "|" + std::to_string(ink_slot));
}
