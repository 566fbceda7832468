/*
 * Shuts down a test's windows in a fixed order in TearDown: each window still alive is destroyed,
 * the queue is drained so their procedures get their final messages, and only then is every class
 * the test registered removed. make_window and register_test_class fill the two lists that
 * TearDown walks.
 */
#include "tests/support/window_fixture.h"

#include "platform/window/input.h"
#include "platform/window/message_queue.h"

namespace twtest {

void pump_messages() {
    platform::MSG msg;
    while (platform::peek_message(&msg, 0, 0, 0, platform::PM_REMOVE)) {
        platform::translate_message(&msg);
        platform::dispatch_message(&msg);
    }
}

void WindowFixture::TearDown() {
    // is_window skips handles that are already gone, such as children destroyed along with their
    // parent or windows the test destroyed itself.
    for (platform::HWND h : made_)
        if (platform::is_window(h)) platform::destroy_window(h);
    pump_messages();
    for (const auto& [name, instance] : classes_) EXPECT_TRUE(platform::unregister_class(name.c_str(), instance)) << name;
}

void WindowFixture::register_test_class(const platform::WNDCLASS& wc) {
    ASSERT_NE(platform::register_class(wc), 0) << wc.lpszClassName;
    classes_.emplace_back(wc.lpszClassName, wc.hInstance);
}

platform::HWND WindowFixture::make_window(const char* name, const char* cls, std::uint32_t style, int x, int y, int cx,
                                          int cy, platform::HWND parent, std::uint32_t ex_style, std::uintptr_t id,
                                          platform::Handle instance, RecordAs record) {
    platform::HWND h =
        platform::create_window_ex(ex_style, cls, name, style, x, y, cx, cy, parent, id, instance, nullptr);
    if (h) {
        made_.push_back(h);
        if (record == RecordAs::Name) Recorder::instance().name(h, name);
    }
    return h;
}

}  // namespace twtest
