// A TWAPI2 that does what a test tells it (TWTEST_TWAPI_SCRIPT), placed
// beside a copy of the host: "init-fails" makes TWInitialize answer -13;
// "stuck" makes TWReceive never return. Every other call answers 0.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
bool script_is(const char* what) {
    const char* script = std::getenv("TWTEST_TWAPI_SCRIPT");
    return script && std::strcmp(script, what) == 0;
}
}  // namespace

extern "C" {
int TWInitialize() { return script_is("init-fails") ? -13 : 0; }
int TWRelease() { return 0; }
int TWGetDeviceID(int, const char*, void*, int*) { return 0; }
int TWGetAvailableChannel(int, const char*, void*, int*) { return 0; }
int TWOpenChannel(int, const char*, int) { return 1; }
int TWCloseChannel(int) { return 0; }
int TWSend(int, const void*, int length) { return length; }
int TWReceive(int, void*, int*, int) {
    if (script_is("stuck"))
        for (;;) ::pause();
    return 0;
}
int TWGetStatus(int, void*, int* size) {
    *size = 0;
    return 0;
}
int TWSetOption(int, int, const int*) { return 0; }
int TWGetOption(int, int, int* value, unsigned int*) {
    *value = 0;
    return 0;
}
}
