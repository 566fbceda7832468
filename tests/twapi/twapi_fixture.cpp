/*
 * Sets up each TWAPI2 test. SetUp loads TWAPI2 and both scripted provider libraries, reaches each
 * provider's ScriptControl through its exported entry point and resets it, binds the API exports
 * by name, then writes the routing and provider-path keys so that TWAPI2 later loads these same
 * provider files. TearDown releases TWAPI2 enough times to undo any nesting a test left, stops the
 * notification window and frees the libraries. TestWindow runs a window and its message loop on a
 * thread of its own. The window procedure appends every read and status notification to the
 * process-wide NotificationLog, which tests wait on through its mutex and condition variable.
 */
#include "tests/twapi/twapi_fixture.h"

#include <chrono>
#include <future>

#include "contract/channel_options.h"
#include "platform/kernel/thread.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace twtest {

// notify_all wakes every waiting wait_for so it can recheck the count against the new size.
void NotificationLog::add(const Notification& n) {
    std::lock_guard guard(lock_);
    log_.push_back(n);
    added_.notify_all();
}

std::vector<Notification> NotificationLog::all() {
    std::lock_guard guard(lock_);
    return log_;
}

// Counts notifications logged before the call too, so it returns true at once when enough have
// already arrived, and false if `ms` pass first.
bool NotificationLog::wait_for(std::size_t count, int ms) {
    std::unique_lock guard(lock_);
    return added_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return log_.size() >= count; });
}

void NotificationLog::clear() {
    std::lock_guard guard(lock_);
    log_.clear();
}

// One log for the whole process, since the window procedure is a free function with no fixture it
// could reach.
NotificationLog& notifications() {
    static NotificationLog log;
    return log;
}

namespace {

platform::LRESULT test_window_proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                   platform::LPARAM lparam) {
    // Only the two reply messages are logged; every other message goes to the default procedure.
    if (message == contract::WM_TWAPI_READ || message == contract::WM_TWAPI_STATUS) {
        notifications().add({hwnd, message, static_cast<std::uint32_t>(wparam), static_cast<std::int32_t>(lparam),
                             platform::current_thread_id()});
        return 0;
    }
    if (message == platform::WM_DESTROY) {
        // The quit message ends the get_message loop on the window's thread, which is what lets
        // stop's join return.
        platform::post_quit_message(0);
        return 0;
    }
    return platform::def_window_proc(hwnd, message, wparam, lparam);
}

constexpr const char* kTestWindowClass = "TwapiTestWindow";

// Gives null when the library lacks the export, which SetUp's ASSERT_NE then reports.
scriptprov::ScriptControl* control_of(platform::Handle module) {
    auto control = platform::get_proc_as<scriptprov::ScriptControl*()>(module, "ScriptProvControl");
    return control ? (*control)() : nullptr;
}

}  // namespace

void TwapiTest::SetUp() {
    auto twapi = platform::load_library(TWAPI2_PATH);
    ASSERT_TRUE(twapi.ok()) << twapi.error().describe();
    twapi_module_ = *twapi;
    auto lpt = platform::load_library(SCRIPTPROV_PATH);
    ASSERT_TRUE(lpt.ok()) << lpt.error().describe();
    lpt_module_ = *lpt;
    auto share = platform::load_library(SCRIPTSHARE_PATH);
    ASSERT_TRUE(share.ok()) << share.error().describe();
    share_module_ = *share;
    lpt_ = control_of(lpt_module_);
    share_ = control_of(share_module_);
    ASSERT_NE(lpt_, nullptr);
    ASSERT_NE(share_, nullptr);
    // Two distinct controls show that the two libraries built from one source are separate modules
    // with separate scripts.
    ASSERT_NE(lpt_, share_);
    lpt_->reset();
    share_->reset();

    auto api = contract::bind_api(twapi_module_);
    ASSERT_TRUE(api.ok()) << api.error().describe();
    api_ = *api;

    notifications().clear();

    // Runs after the libraries are loaded and points at the same files, so TWAPI2 is handed these
    // modules and their scripts.
    set_router({{"TWPLocal", "LPT"}, {"TWPShare", "SHARE"}});
    set_provider_path(0, SCRIPTPROV_PATH);
    set_provider_path(1, SCRIPTSHARE_PATH);
}

void TwapiTest::TearDown() {
    // Balance whatever the test left initialised; extra calls do nothing.
    if (api_.TWRelease != nullptr)
        for (int i = 0; i < 8; ++i) api_.TWRelease();
    window_.stop();
    if (twapi_module_) (void)platform::free_library(twapi_module_);
    if (lpt_module_) (void)platform::free_library(lpt_module_);
    if (share_module_) (void)platform::free_library(share_module_);
}

std::uint32_t TestWindow::start() {
    // A second start returns the existing window and makes no new thread.
    if (hwnd_ != 0) return hwnd_;
    std::promise<std::pair<std::uint32_t, std::uint32_t>> made;
    auto made_future = made.get_future();
    // Capturing `made` by reference is fine because start blocks on the future until the thread
    // has set it.
    thread_ = std::thread([&made] {
        platform::WNDCLASS wc;
        wc.lpfnWndProc = test_window_proc;
        wc.lpszClassName = kTestWindowClass;
        platform::register_class(wc);  // already registered by an earlier test: fine
        platform::HWND hwnd = platform::create_window_ex(0, kTestWindowClass, "notifications", 0, 0, 0, 0, 0, 0, 0,
                                                         0, nullptr);
        made.set_value({hwnd, platform::current_thread_id()});
        // If creation failed, the thread ends without a loop; start's EXPECT_NE reports it, and
        // stop still joins the thread.
        if (hwnd == 0) return;
        platform::MSG msg;
        while (platform::get_message(&msg, 0, 0, 0) > 0) platform::dispatch_message(&msg);
    });
    auto [hwnd, thread_id] = made_future.get();
    hwnd_ = hwnd;
    thread_id_ = thread_id;
    EXPECT_NE(hwnd_, 0u) << "test window";
    return hwnd_;
}

void TestWindow::stop() {
    if (!thread_.joinable()) return;
    // WM_CLOSE leads to WM_DESTROY, whose quit message ends the loop. Without a window the thread
    // has already ended, and the join returns.
    if (hwnd_ != 0) platform::post_message(hwnd_, platform::WM_CLOSE, 0, 0);
    thread_.join();
    hwnd_ = 0;
}

void TwapiTest::set_router(const RouterValues& values, bool present) {
    // Failures of both deletions are ignored, so a routing key that is absent is not an error.
    auto software = platform::RegKey::create(platform::RootKey::LocalMachine, "SOFTWARE\\KAVRO\\TWPrinter");
    ASSERT_TRUE(software.ok());
    (void)software->key.delete_tree("TWRequestRouter");
    (void)software->key.delete_key("TWRequestRouter");
    // With `present` false, the routing key stays absent.
    if (!present) return;
    auto router = software->key.create("TWRequestRouter");
    ASSERT_TRUE(router.ok());
    for (const auto& [name, data] : values) ASSERT_TRUE(router->key.set_string(name, data).ok());
}

void TwapiTest::set_provider_path(int slot, const std::string& path) {
    // Slot 1 is the "SHARE2" key, while the routing value names "SHARE".
    const char* key_path = slot == 0 ? "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\LPT"
                                     : "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\SHARE2";
    auto key = platform::RegKey::create(platform::RootKey::LocalMachine, key_path);
    ASSERT_TRUE(key.ok());
    (void)key->key.delete_value("Path");
    if (!path.empty()) {
        ASSERT_TRUE(key->key.set_string("Path", path).ok());
    }
}

void TwapiTest::add_local_printer(const std::string& name, const std::vector<int>& channels,
                                  const std::string& connection) {
    // The connect result is the channel count, for example {1, 2} gives 2, answered for the
    // address "UFName:" + name.
    lpt_->set_connect_answer("UFName:" + name, static_cast<int>(channels.size()), connection, channel_table(channels));
}

// A failed initialise or open is only an EXPECT, so the test goes on with whatever handle came
// back.
int TwapiTest::open_local(const std::string& name, int channel) {
    add_local_printer(name, {channel}, "LPT-" + name);
    EXPECT_EQ(api_.TWInitialize(), 0);
    int handle = api_.TWOpenChannel(1, name.c_str(), channel);
    EXPECT_GT(handle, 0);
    return handle;
}

std::vector<scriptprov::Call> TwapiTest::calls_of(scriptprov::ScriptControl* provider, const std::string& what) {
    std::vector<scriptprov::Call> selected;
    for (auto& call : provider->calls())
        if (call.what == what) selected.push_back(call);
    return selected;
}

}  // namespace twtest
