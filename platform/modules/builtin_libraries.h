// Libraries the platform provides itself, such as the common controls
// ("COMCTL32") and the rich-text display ("RICHED32", "RICHED20"). Loading one
// of them by name (any extension, any folder, letter case ignored) runs its
// set-up (registering its window classes) and gives the executable's module
// handle, as a program that links them in would see; freeing it does nothing,
// as for the executable.
//
// A built-in library may also export functions by name, as KERNEL32 does:
// such a library has a module handle of its own (permanent, like the
// executable's), get_proc_address() on it finds only its own exports, and an
// export can be present on some computers only (RegisterServiceProcess
// exists on Windows 95/98 alone).
//
// The loader knows none of them by itself: the layer that implements one
// registers it when its library is loaded, so a process that does not link
// the windowing part of the platform has no built-in libraries at all.
// Registration is safe from static initialisers and from any thread.
#pragma once

#include <span>
#include <string_view>

namespace platform {

// Set-up of a built-in library; called on every load, so it must be harmless
// when run again.
using BuiltinLibraryStart = void (*)();

// A function a built-in library exports. `present` says whether this
// computer has it (null: always); it is asked on every look-up.
struct BuiltinExport {
    const char* name;
    void* address;
    bool (*present)();
};

// Makes `base_name` (no extension, e.g. "COMCTL32") a built-in library.
// Registering a name again replaces its set-up and exports. `start` may be
// null; `exports` must live as long as the process.
void register_builtin_library(std::string_view base_name, BuiltinLibraryStart start,
                              std::span<const BuiltinExport> exports = {});

// The registered base name of the built-in library `name` when it has
// exports (the loader gives it a module of its own); empty otherwise.
std::string builtin_library_with_exports(std::string_view name);

// The export `function` of the built-in library `base_name`, present on this
// computer; null when there is none. Export names compare with letter case,
// as GetProcAddress does.
void* find_builtin_export(std::string_view base_name, std::string_view function);

// Runs the set-up of the built-in library `name` (any extension or folder);
// false when the name is not one of them.
bool start_builtin_library(std::string_view name);

}  // namespace platform
