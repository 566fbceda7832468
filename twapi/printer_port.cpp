/*
 * Finds the port that a printer's two-way traffic uses. On NT this comes from the printer's own
 * level-2 information; elsewhere it comes from the local enumeration, with the registry as a
 * fallback. A printer on this machine yields its port name, and a shared printer on another server
 * yields \\server\share. Anything else, and any failure, yields an empty string.
 */
#include "twapi/printer_port.h"

#include <optional>

#include "platform/base/text.h"
#include "platform/machine/version.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"

namespace twapi {

namespace {

// The registry's own copy of a printer's port, for the Windows 95/98
// spoolers that refuse the local enumeration at level 2.
constexpr std::size_t kRegistryPortLimit = 1024;

std::string port_from_registry(std::string_view printer_name) {
    std::string path = "System\\CurrentControlSet\\control\\Print\\Printers\\" + std::string(printer_name);
    auto key = platform::RegKey::open(platform::RootKey::LocalMachine, path);
    if (!key) return {};
    auto port = key->query_string("Port");
    // A port of kRegistryPortLimit characters or more is treated as no port.
    if (!port || port->size() >= kRegistryPortLimit) return {};
    return *port;
}

std::optional<platform::PrinterInfo2> nt_printer(std::string_view printer_name) {
    auto printer = platform::Printer::open(printer_name);
    if (!printer) return std::nullopt;
    auto info = printer->get_printer(2);
    if (!info) return std::nullopt;
    return *info;
}

std::string port_of(const platform::PrinterInfo2& info) {
    // The spooler gives the server with its leading backslashes.
    std::string_view server = info.server_name;
    while (!server.empty() && server.front() == '\\') server.remove_prefix(1);
    // Example: no server, or server \\HOST when HOST is this computer, gives port_name such as
    // LPT1:. Server \\OTHER with share laser gives \\OTHER\laser.
    if (server.empty() || platform::iequals(server, platform::get_computer_name())) return info.port_name;
    if (!info.share_name.empty()) return info.server_name + "\\" + info.share_name;
    return {};
}

}  // namespace

std::string printer_port(std::string_view printer_name) {
    auto version = platform::get_version_ex();
    if (!version) return {};
    if (version->platform_id == platform::VER_PLATFORM_WIN32_NT) {
        auto info = nt_printer(printer_name);
        return info ? port_of(*info) : std::string();
    }
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    if (!printers) {
        // Only the invalid-parameter refusal falls back to the registry; any other error gives no
        // port.
        if (printers.error().code == platform::ERROR_INVALID_PARAMETER) return port_from_registry(printer_name);
        return {};
    }
    for (const auto& info : *printers)
        if (info.printer_name == printer_name) return port_of(info);  // letter case counts here
    return {};
}

}  // namespace twapi
