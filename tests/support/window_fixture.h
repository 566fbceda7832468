// The set-up the window tests share: a machine root of the test's own, the
// message recorder cleared, the window classes the test registers removed
// after it, and the windows it made destroyed (and their last messages
// dispatched) before that.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/window/window.h"
#include "tests/support/test_root.h"
#include "tests/support/window_recorder.h"

namespace twtest {

// Dispatches every message waiting for this thread, translating keys first.
void pump_messages();

// Whether make_window names a window in the recorder's sequences after the
// name it was given (otherwise the name is only its title).
enum class RecordAs { Name, Handle };

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override { Recorder::instance().clear(); }
    void TearDown() override;

    // Registers a class for this test only; fails the test when it cannot.
    void register_test_class(const platform::WNDCLASS& wc);

    // Creates a window titled `name`, kept for TearDown; 0 when creation fails.
    platform::HWND make_window(const char* name, const char* cls, std::uint32_t style, int x, int y, int cx, int cy,
                               platform::HWND parent = 0, std::uint32_t ex_style = 0, std::uintptr_t id = 0,
                               platform::Handle instance = 0, RecordAs record = RecordAs::Name);

    TempMachineRoot root_;
    std::vector<platform::HWND> made_;

private:
    std::vector<std::pair<std::string, platform::Handle>> classes_;
};

}  // namespace twtest
