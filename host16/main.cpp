// TWAPI2HS: lets a 16-bit client window use TWAPI2 through window messages.
// Started with the client window's 16-bit handle as its command line.
#include "host16/command_line.h"
#include "host16/host_window.h"
#include "host16/twapi_binding.h"
#include "platform/modules/library.h"
#include "platform/system/process.h"

int main() {
    auto module = platform::load_library("TWAPI2.DLL");
    if (!module) return 0;
    auto api = host16::bind_twapi(module.value());
    if (!api) {
        (void)platform::free_library(module.value());
        return 0;
    }
    platform::HWND16 client = host16::parse_client_handle(host16::arguments_of(platform::get_command_line()));
    int code = host16::run_host(api.value(), client);
    (void)platform::free_library(module.value());
    return code;
}
