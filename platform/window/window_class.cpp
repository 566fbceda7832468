// Window classes: registration per module, and what a class keeps.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/kernel/thread.h"
#include "platform/window/internal/window_internal.h"
#include "platform/window/internal/window_objects.h"
#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_table.h"

namespace platform {

using namespace window_objects;

// --- Classes ------------------------------------------------------------------

ATOM register_class(const WNDCLASS& wc) {
    // A null or empty class name, a missing window procedure or a negative extra-byte count is
    // rejected before the lock is taken. A count of zero is allowed.
    if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc || wc.cbWndExtra < 0 || wc.cbClsExtra < 0) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard guard(state().lock);
    // The duplicate check matches on both module and name. It passes false as the third argument,
    // while get_class_info passes true.
    if (find_class_locked(wc.hInstance, wc.lpszClassName, false)) {
        set_last_error(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc.lpszClassName;
    c->menu_name = wc.lpszMenuName ? wc.lpszMenuName : "";
    // The whole WNDCLASS is copied. Its two string pointers are then pointed at the class's own
    // std::string copies, so the caller's strings need not outlive the call. A null menu name
    // stays null rather than pointing at the empty copy.
    c->info = wc;
    c->info.lpszClassName = c->name.c_str();
    c->info.lpszMenuName = wc.lpszMenuName ? c->menu_name.c_str() : nullptr;
    // The class extra bytes start zeroed and are sized by cbClsExtra, which class_data's index
    // checks rely on.
    c->extra.assign(static_cast<std::size_t>(wc.cbClsExtra), 0);
    // Atoms come from a counter that is advanced under the lock, so each registration gets a new
    // value. Nothing here hands an unregistered atom out again.
    c->atom = state().next_atom++;
    state().classes.push_back(c);
    set_last_error(ERROR_SUCCESS);
    return c->atom;
}

bool unregister_class(const char* class_name, Handle instance) {
    std::lock_guard guard(state().lock);
    auto c = class_name ? find_class_locked(instance, class_name, false) : nullptr;
    if (!c) {
        set_last_error(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    // A class cannot be removed while its window count is above zero.
    if (c->windows > 0) {
        set_last_error(ERROR_CLASS_HAS_WINDOWS);
        return false;
    }
    // The class is erased by pointer identity, so only this module's class of that name goes.
    std::erase(state().classes, c);
    return true;
}

bool get_class_info(Handle instance, const char* class_name, WNDCLASS* out) {
    std::lock_guard guard(state().lock);
    auto c = class_name ? find_class_locked(instance, class_name, true) : nullptr;
    // A null out pointer gets the same error as a missing class.
    if (!c || !out) {
        set_last_error(ERROR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    *out = c->info;
    return true;
}

int get_class_name(HWND hwnd, char* buffer, int size) {
    std::string name;
    {
        std::lock_guard guard(state().lock);
        // The class name of a window from this process comes from its class record.
        if (Window* w = find_locked(hwnd)) name = w->cls->name;
    }
    // A handle this process does not hold falls back to the computer-wide window table record. A
    // local window never leaves name empty, because registration rejects empty names.
    if (name.empty()) {
        auto r = detail::table_get(hwnd, true);
        if (!r) {
            set_last_error(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        name = r->class_name;
    }
    return copy_text_out(name, buffer, size);
}

namespace {

// Reads (and writes, when `value` is given) one item of a window's class.
bool class_data(HWND hwnd, int index, const std::intptr_t* value, std::intptr_t* previous) {
    auto w = local_window(hwnd);
    if (!w) return false;
    std::lock_guard guard(state().lock);
    WindowClass& c = *w->cls;
    if (index >= 0) {
        // This bounds check covers the whole pointer-sized item. For example, with 16 extra bytes
        // and an 8-byte intptr_t, index 8 passes and index 9 fails, because 9 + 8 > 16.
        if (static_cast<std::size_t>(index) + sizeof(std::intptr_t) > c.extra.size()) {
            set_last_error(ERROR_INVALID_INDEX);
            return false;
        }
        // memcpy lets an item start at any byte offset without alignment concerns. The old value
        // is read before the write, so the setter can return it.
        std::memcpy(previous, c.extra.data() + index, sizeof *previous);
        if (value) std::memcpy(c.extra.data() + index, value, sizeof *value);
        return true;
    }
    // A field's value is widened to intptr_t for reading. A written value is converted back to the
    // field's own type, so narrower fields keep only what fits.
    auto field = [&](auto& f) {
        *previous = static_cast<std::intptr_t>(f);
        if (value) f = static_cast<std::remove_reference_t<decltype(f)>>(*value);
        return true;
    };
    // Sizes and the menu name can be read. An attempt to set them fails with ERROR_INVALID_INDEX,
    // and the setter then returns 0.
    auto read_only = [&](std::intptr_t v) {
        *previous = v;
        if (!value) return true;
        set_last_error(ERROR_INVALID_INDEX);
        return false;
    };
    switch (index) {
    case GCL_HBRBACKGROUND: return field(c.info.hbrBackground);
    case GCL_HCURSOR: return field(c.info.hCursor);
    case GCL_HICON: return field(c.info.hIcon);
    case GCL_HMODULE: return field(c.info.hInstance);
    case GCL_STYLE: return field(c.info.style);
    // A function pointer needs reinterpret_cast to and from an integer, so the shared field lambda
    // cannot be used here.
    case GCL_WNDPROC:
        *previous = reinterpret_cast<std::intptr_t>(c.info.lpfnWndProc);
        if (value) c.info.lpfnWndProc = reinterpret_cast<WNDPROC>(*value);
        return true;
    case GCL_CBWNDEXTRA: return read_only(c.info.cbWndExtra);
    case GCL_CBCLSEXTRA: return read_only(c.info.cbClsExtra);
    case GCL_MENUNAME: return read_only(reinterpret_cast<std::intptr_t>(c.info.lpszMenuName));
    default: set_last_error(ERROR_INVALID_INDEX); return false;
    }
}

}  // namespace

std::intptr_t get_class_long_ptr(HWND hwnd, int index) {
    std::intptr_t v = 0;
    // Failure yields 0, the same as a stored 0. Only the last error tells the two apart.
    return class_data(hwnd, index, nullptr, &v) ? v : 0;
}

std::intptr_t set_class_long_ptr(HWND hwnd, int index, std::intptr_t value) {
    std::intptr_t old = 0;
    // On success this returns the value that was there before the write.
    return class_data(hwnd, index, &value, &old) ? old : 0;
}

namespace {

struct SystemClassLoaders {
    std::mutex lock;
    std::vector<SystemClassLoader> list;
};

// Reached from other libraries' static initialisers: made on first use.
SystemClassLoaders& system_class_loaders() {
    // The loader list is allocated on first use and never freed. It therefore exists whenever
    // another library's static initialiser reaches it, and it outlives static destruction. A
    // function-local static is initialised once, even when threads race.
    static SystemClassLoaders* loaders = new SystemClassLoaders;
    return *loaders;
}

}  // namespace

void add_system_class_loader(SystemClassLoader loader) {
    SystemClassLoaders& l = system_class_loaders();
    std::lock_guard guard(l.lock);
    l.list.push_back(loader);
}

void detail::load_system_class(const char* class_name) {
    std::vector<SystemClassLoader> loaders;
    {
        SystemClassLoaders& l = system_class_loaders();
        std::lock_guard guard(l.lock);
        // The list is copied under the lock and the loaders run after it is released. A loader may
        // therefore add loaders or register classes without blocking on this mutex. Loaders added
        // during the loop are not run this time.
        loaders = l.list;
    }
    // Every loader is called with the name, and the loop does not stop when one of them succeeds.
    for (SystemClassLoader loader : loaders) loader(class_name);
}

}  // namespace platform
