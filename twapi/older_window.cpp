/*
 * Runs the notification window on its own thread and relays the older library's read and status
 * notices to callers' windows. start() creates the thread and blocks until the thread hands back
 * the window handle through a promise. stop() posts WM_CLOSE; destroying the window posts WM_QUIT,
 * which ends the message loop. forward() maps the older library's channel handle to the caller's
 * record through the global channel list.
 */
#include "twapi/older_window.h"

#include <future>

#include "contract/channel_options.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "twapi/globals.h"
#include "twapi/notification.h"

namespace twapi {

using contract::WM_TWAPI_READ;
using contract::WM_TWAPI_STATUS;

namespace {

// The window's creation goes through the platform's queue and window tables,
// whose frames outgrow 16 KiB in instrumented builds; 64 KiB leaves room.
constexpr std::size_t kThreadStack = 65536;
// How long stop() waits for the thread before closing its handle anyway.
constexpr std::uint32_t kStopWait = 5000;

// Turns the older library's notice into the caller's.
void forward(platform::UINT message, platform::LPARAM older_handle) {
    // Null once the channel list is gone; the notice is then dropped.
    CChnlList* channels = globals().channels.get();
    if (channels == nullptr) return;
    auto channel = channels->find_by_older_handle(static_cast<int>(older_handle));
    if (!channel) return;
    const bool status = message == WM_TWAPI_STATUS;
    // Any message other than WM_TWAPI_STATUS arrives here only as WM_TWAPI_READ, so it goes to the
    // read window.
    const std::uint32_t window = status ? channel->status_window : channel->read_window;
    if (window == 0) return;
    post_notification(window, status ? channel->status_message : channel->read_message, channel->handle);
}

platform::LRESULT window_proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                              platform::LPARAM lparam) {
    switch (message) {
        case platform::WM_CREATE: return 0;
        // WM_QUIT ends the get_message loop, so the thread can unregister its class and finish.
        case platform::WM_DESTROY: platform::post_quit_message(0); return 0;
        case WM_TWAPI_READ:
        case WM_TWAPI_STATUS: forward(message, lparam); return 0;
        default: return platform::def_window_proc(hwnd, message, wparam, lparam);
    }
}

}  // namespace

bool NotificationWindow::start() {
    if (running()) return true;
    // The thread holds the promise through its capture, so it stays alive for set_value whichever
    // side finishes first.
    auto made = std::make_shared<std::promise<std::uint32_t>>();
    auto made_future = made->get_future();
    platform::Handle thread = platform::create_thread(
        [made]() -> std::uint32_t {
            platform::WNDCLASS wc;
            wc.style = platform::CS_HREDRAW | platform::CS_VREDRAW;
            wc.lpfnWndProc = window_proc;
            wc.lpszClassName = kNotificationWindowClass;
            platform::register_class(wc);
            platform::HWND hwnd = platform::create_window_ex(0, kNotificationWindowClass, "",
                                                             platform::WS_OVERLAPPED | platform::WS_VISIBLE, 0, 0, 0,
                                                             0, 0, 0, 0, nullptr);
            if (hwnd != 0) platform::show_window(hwnd, platform::SW_HIDE);
            made->set_value(hwnd);
            // The loop runs only when a window exists; get_message returns 0 on WM_QUIT and a
            // negative value on failure, and either ends it.
            if (hwnd != 0) {
                platform::MSG msg;
                while (platform::get_message(&msg, 0, 0, 0) > 0) platform::dispatch_message(&msg);
            }
            // The class names this library's procedure: it must not outlive
            // the library, which may be unloaded after the last TWRelease.
            platform::unregister_class(kNotificationWindowClass, 0);
            return 0;
        },
        kThreadStack, platform::ThreadStart::Running, nullptr);
    if (thread == platform::kNullHandle) return false;
    std::uint32_t hwnd = made_future.get();
    // With no window the thread runs straight to its end, so it is joined and its handle closed,
    // and running() stays false.
    if (hwnd == 0) {
        platform::wait_for_single_object(thread, platform::kInfinite);
        platform::close_handle(thread);
        return false;
    }
    thread_ = thread;
    hwnd_ = hwnd;
    return true;
}

void NotificationWindow::stop() {
    if (!running()) return;
    // The default procedure destroys the window on WM_CLOSE, which brings WM_DESTROY and the quit
    // message.
    platform::post_message(hwnd_, platform::WM_CLOSE, 0, 0);
    platform::wait_for_single_object(thread_, kStopWait);
    platform::close_handle(thread_);
    thread_ = platform::kNullHandle;
    hwnd_ = 0;
}

}  // namespace twapi
