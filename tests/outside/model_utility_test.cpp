// The model utility library stand-in: each entry point the status monitor
// calls writes its arguments to the machine root's log, and the support
// answer is what the root's file says.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/modules/library.h"
#include "tests/support/test_root.h"

namespace {

// Looks up the named export and casts it to the function-pointer type F, giving nullptr when the
// lookup fails so the test can assert that every export exists before calling any of them.
template <class F>
F entry(platform::Handle module, const char* name) {
    auto address = platform::get_proc_address(module, name);
    return address ? reinterpret_cast<F>(*address) : nullptr;
}

// Copies the whole file through its stream buffer into one string, so the log can be compared with
// its exact expected text, newlines included.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ModelUtilityTest, EveryCallIsLoggedWithItsArgumentsAndTheSupportAnswerIsTheRootsChoice) {
    twtest::TempMachineRoot root;
    ::unsetenv("TWTEST_UT_SUPPORT");
    auto module = platform::load_library(KVUTIL_PATH);
    ASSERT_TRUE(module.ok()) << module.error().describe();
    using Support = std::uint32_t (*)(std::uint32_t, const char*, std::uint32_t);
    using Four = void (*)(const char*, const char*, const char*, const char*);
    using Window = void (*)(const char*, const char*, const char*, const char*, int);
    auto support = entry<Support>(*module, "UtIsSupportType");
    auto utility = entry<Four>(*module, "UtInkReplacement");
    auto setup = entry<Four>(*module, "UtSetupfromVnt");
    auto window = entry<Window>(*module, "WndInkReplacement");
    ASSERT_TRUE(support && utility && setup && window);

    // No utility_support file exists yet in the fresh machine root, so the answer is 1.
    EXPECT_EQ(support(0, "Kestrel Driver", 0), 1u) << "supported unless the root says otherwise";
    { std::ofstream(root.path() / "utility_support") << "0\n"; }
    // The same query now answers 0 after the file was written, so the file is read on each call
    // and not once at load.
    EXPECT_EQ(support(0, "Kestrel Driver", 0), 0u);
    utility("Office", "Kestrel Driver", "SIM1:", "K800");
    setup("Office", "Kestrel Driver", "SIM1:", "K800");
    window("Office", "Kestrel Driver", "SIM1:", "K800", 3);
    // Each call adds one line, in call order: the support query logs the name and then its two
    // numbers, while the other entry points join their arguments with '|' and the window entry
    // point puts its int last.
    EXPECT_EQ(read_all(root.path() / "utility_calls.log"),
              "UtIsSupportType Kestrel Driver 0 0\n"
              "UtIsSupportType Kestrel Driver 0 0\n"
              "UtInkReplacement Office|Kestrel Driver|SIM1:|K800\n"
              "UtSetupfromVnt Office|Kestrel Driver|SIM1:|K800\n"
              "WndInkReplacement Office|Kestrel Driver|SIM1:|K800|3\n");
    (void)platform::free_library(*module);

    // The window-only build has the one entry point.
    auto window_only = platform::load_library(KVUTILW_PATH);
    // The second build loads as its own module, so its export list is checked apart from the full
    // build freed above.
    ASSERT_TRUE(window_only.ok());
    EXPECT_FALSE(platform::get_proc_address(*window_only, "UtIsSupportType").ok());
    EXPECT_TRUE(platform::get_proc_address(*window_only, "WndInkReplacement").ok());
    (void)platform::free_library(*window_only);
}

}  // namespace
