// What the sanitizers are told to expect of the text libraries under the
// drawing layer. The sanitizers' runtime reads these from the program itself,
// not from a library, so every program that draws is built with this file
// (cmake/TwpTargets.cmake); test programs have the same in their main.
//
// Fontconfig, under pango's font map, keeps its caches for the life of the
// process and frees them only at FcFini, which nothing may call while another
// thread could still draw text: the leak checker is told to expect them.
// Pango starts fontconfig on a thread of its own and waits for it through
// glib, which the race detector cannot see into.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so.1\n"
           "race:libfontconfig.so.1\n"
           "race:libpangoft2-1.0.so.0\n"
           "race:g_str_has_suffix\n";
}
