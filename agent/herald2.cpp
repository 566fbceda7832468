// Herald2, the status agent: one runs on every computer. How it starts
// depends on the system and, on the NT family, on its command line (the
// whole argument string):
//   "install" / "remove"   install or remove the service "StatusAgent"
//   containing "-PtP"      end at once when the service KAVROStatusAgent2 is
//                          installed (it runs the agent); otherwise run as a
//                          background process
//   anything else          run as the service, started by the manager
// On Windows 95/98 the command line is not read: the agent registers itself
// as a service process and runs as a background process.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/installer.h"
#include "agent/process_mode.h"
#include "agent/service_shell.h"
#include "agent/shell_texts.h"
#include "platform/base/text.h"
#include "platform/machine/version.h"
#include "platform/modules/library.h"
#include "platform/system/process.h"
#include "platform/system/registry.h"

namespace {

// The command line after the program's name, as WinMain receives it.
std::string_view argument_string(std::string_view line) {
    std::size_t at = 0;
    if (!line.empty() && line[0] == '"') {
        at = line.find('"', 1);
        at = at == std::string_view::npos ? line.size() : at + 1;
    } else {
        at = line.find_first_of(" \t");
        if (at == std::string_view::npos) at = line.size();
    }
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return line.substr(at);
}

int run_on_windows_95_family() {
    auto kernel = platform::load_library("KERNEL32.DLL");
    if (!kernel) return 0;
    auto register_process = platform::get_proc_address(*kernel, "RegisterServiceProcess");
    if (!register_process) return 0;
    using RegisterServiceProcess = std::uint32_t (*)(std::uint32_t, std::uint32_t);
    reinterpret_cast<RegisterServiceProcess>(*register_process)(0, 1);
    return static_cast<int>(agent::run_as_process());
}

}  // namespace

int main() {
    auto version = platform::get_version_ex();
    if (version && version->platform_id == platform::VER_PLATFORM_WIN32_WINDOWS) return run_on_windows_95_family();

    const std::string_view arguments = argument_string(platform::get_command_line());
    if (arguments.find("-PtP") != std::string_view::npos) {
        if (platform::RegKey::open(platform::RootKey::LocalMachine, agent::kPtpServiceKey)) return 0;
        return static_cast<int>(agent::run_as_process());
    }
    if (platform::iequals(arguments, "install")) return agent::install_service();
    if (platform::iequals(arguments, "remove")) return agent::remove_service();
    return static_cast<int>(agent::run_as_service());
}
