// Libraries the platform provides itself, such as the common controls
// ("COMCTL32") and the rich-text display ("RICHED32", "RICHED20"). Loading one
// of them by name (any extension, any folder, letter case ignored) runs its
// set-up (registering its window classes) and gives the executable's module
// handle, as a program that links them in would see; freeing it does nothing,
// as for the executable.
//
// The loader knows none of them by itself: the layer that implements one
// registers it when its library is loaded, so a process that does not link
// the windowing part of the platform has no built-in libraries at all.
// Registration is safe from static initialisers and from any thread.
#pragma once

#include <string_view>

namespace platform {

// Set-up of a built-in library; called on every load, so it must be harmless
// when run again.
using BuiltinLibraryStart = void (*)();

// Makes `base_name` (no extension, e.g. "COMCTL32") a built-in library.
// Registering a name again replaces its set-up.
void register_builtin_library(std::string_view base_name, BuiltinLibraryStart start);

// Runs the set-up of the built-in library `name` (any extension or folder);
// false when the name is not one of them.
bool start_builtin_library(std::string_view name);

}  // namespace platform
