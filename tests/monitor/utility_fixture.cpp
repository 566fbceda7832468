// A model utility library for the status model's tests: the entry points the
// monitor looks for, each built in or left out by compile definitions, so one
// source gives a full library and one with the ink replacement window alone.
// UtIsSupportType answers what TWTEST_UT_SUPPORT says (default 1) and writes
// its driver name to <root>/utility_calls.log.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

#ifdef WITH_SUPPORT_QUERY
EXPORT std::uint32_t UtIsSupportType(std::uint32_t, const char* driver, std::uint32_t) {
    if (const char* root = std::getenv("TWPRINTER_ROOT")) {
        std::string log = std::string(root) + "/utility_calls.log";
        if (std::FILE* f = std::fopen(log.c_str(), "a")) {
            std::fprintf(f, "UtIsSupportType %s\n", driver ? driver : "(null)");
            std::fclose(f);
        }
    }
    const char* answer = std::getenv("TWTEST_UT_SUPPORT");
    // The high half is not part of the answer.
    return answer ? static_cast<std::uint32_t>(std::strtoul(answer, nullptr, 0)) : 1u;
}
EXPORT void UtInkReplacement(const char*, const char*, const char*, const char*) {}
EXPORT void UtSetupfromVnt(const char*, const char*, const char*, const char*) {}
#endif

EXPORT void WndInkReplacement(const char*, const char*, const char*, const char*, int) {}
