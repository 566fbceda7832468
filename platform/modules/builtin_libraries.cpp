/*
 * Keeps a process-wide registry of built-in libraries under one mutex. Registration adds or
 * replaces an entry by base name, and the look-ups match a name's base against it without regard
 * to letter case. Start-up functions and exports are copied out under the lock and used after it
 * is released, so a set-up or presence check that itself registers a library does not wait on the
 * held mutex.
 */
#include "platform/modules/builtin_libraries.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/modules/library.h"

namespace platform {
namespace {

struct Builtin {
    std::string base_name;
    BuiltinLibraryStart start;
    std::span<const BuiltinExport> exports;
};

struct Builtins {
    std::mutex lock;
    std::vector<Builtin> list;
};

// Reached from other libraries' static initialisers: made on first use.
Builtins& builtins() {
    // Allocated on first call and never deleted, so it exists for any static initialiser that
    // registers, and is never destroyed.
    static Builtins* b = new Builtins;
    return *b;
}

std::string base_of(std::string_view name) {
    std::string base = library_file_name(name);
    // Cuts the last three characters, the ".so" that library_file_name's result ends with, leaving
    // the base compared with registered names.
    base.resize(base.size() - 3);  // ".so"
    return base;
}

}  // namespace

void register_builtin_library(std::string_view base_name, BuiltinLibraryStart start,
                              std::span<const BuiltinExport> exports) {
    Builtins& b = builtins();
    std::lock_guard guard(b.lock);
    for (Builtin& entry : b.list) {
        // Names match without regard to letter case, so registering "comctl32" replaces "COMCTL32"
        // and keeps the first spelling.
        if (iequals(entry.base_name, base_name)) {
            entry.start = start;
            entry.exports = exports;
            return;
        }
    }
    b.list.push_back({std::string(base_name), start, exports});
}

std::string builtin_library_with_exports(std::string_view name) {
    std::string base = base_of(name);
    Builtins& b = builtins();
    std::lock_guard guard(b.lock);
    for (const Builtin& entry : b.list)
        if (iequals(entry.base_name, base) && !entry.exports.empty()) return entry.base_name;
    return {};
}

void* find_builtin_export(std::string_view base_name, std::string_view function) {
    std::span<const BuiltinExport> exports;
    {
        Builtins& b = builtins();
        std::lock_guard guard(b.lock);
        for (const Builtin& entry : b.list)
            if (iequals(entry.base_name, base_name)) exports = entry.exports;
    }
    for (const BuiltinExport& e : exports)
        if (function == e.name && (!e.present || e.present())) return e.address;
    return nullptr;
}

bool start_builtin_library(std::string_view name) {
    std::string base = base_of(name);
    BuiltinLibraryStart start = nullptr;
    bool found = false;
    {
        Builtins& b = builtins();
        std::lock_guard guard(b.lock);
        for (const Builtin& entry : b.list) {
            if (iequals(entry.base_name, base)) {
                start = entry.start;
                found = true;
            }
        }
    }
    if (!found) return false;
    // A registered library whose set-up is null still counts as found.
    if (start) start();
    return true;
}

}  // namespace platform
