// Every tool says its name and version with --version, and exits 0.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace {

TEST(ToolVersionTest, EveryToolPrintsItsNameAndVersion) {
    twtest::TempMachineRoot root;
    const std::pair<const char*, const char*> tools[] = {
        {"twclient", TWCLIENT_PATH}, {"twspool", TWSPOOL_PATH}, {"twmachine", TWMACHINE_PATH},
        {"twreg", TWREG_PATH},       {"twsc", TWSC_PATH},       {"twnet", TWNET_PATH},
        {"twui", TWUI_PATH},         {"twprinter-sim", TWPRINTER_SIM_PATH},
    };
    for (const auto& [name, path] : tools) {
        auto child = twtest::spawn_program(path, {"--version"}, twtest::ErrorOutput::Merged);
        const std::string line = child.read_line();
        EXPECT_EQ(child.wait(), 0) << name;
        EXPECT_EQ(line.rfind(std::string(name) + " 0.", 0), 0u) << name << ": " << line;
    }
}

}  // namespace
