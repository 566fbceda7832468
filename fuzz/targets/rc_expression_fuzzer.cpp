// An expression with any bytes in it, in the three places a resource script
// evaluates one: an #if line (after `defined` and names are resolved), an
// item of a data block, and a dialog's style list (where NOT may follow |).
// Line breaks become blanks, so the whole input stays one #if line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/modules/resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string expression(twfuzz::as_text(data, size));
    for (char& c : expression)
        if (c == '\n' || c == '\r') c = ' ';

    static const std::filesystem::path script = twfuzz::scratch_folder("rc_expression") / "FUZZ.RC";
    const std::string scripts[] = {
        "#define ONE 1\n#if " + expression +
            "\n#define TAKEN 1\n#else\n#define TAKEN 0\n#endif\n"
            "1 RCDATA BEGIN TAKEN END\n",
        "1 RCDATA BEGIN " + expression + " END\n",
        "1 DIALOG 0, 0, 10, 10\nSTYLE " + expression + "\nBEGIN\nEND\n",
    };
    for (const std::string& text : scripts) {
        auto result = platform::parse_resource_script_text(text, script);
        if (!result) TWFUZZ_CHECK(result.error().code == platform::ERROR_BAD_EXE_FORMAT);
    }
    return 0;
}
