// What the local-port provider keeps in the registry, and how it decides that
// a printer is one of its own.
//
// A printer is the provider's when it is a printer of this computer (the
// spooler knows it, with no other computer as its server) and its port is
// one of the provider's ports. The provider's ports are the values of
//   HKEY_LOCAL_MACHINE\SOFTWARE\KAVRO\TWPrinter\TWProvider\LPT\Ports
// each named by a port ("SIM1:", "LPT1:") with the name of the simulated
// printer behind it as string data. That is where a real device backend
// would name its devices; a person changes it with the registry tool.
//
// TWAPI2 finds the provider through the routing key (a value "TWPn" = "LPT")
// and the provider key's "Path" (register_provider).
//
// Thread-safe; every call reads or writes the registry. Putting a printer on
// a port is a read (which ports are free) followed by writes (the spooler's
// printer, the port's mapping): whoever does it holds PortsLock around both,
// so two processes never take the same port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/handle_table.h"
#include "platform/base/win_error.h"

namespace lptprov {

inline constexpr const char* kPortsKey = "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\LPT\\Ports";

// The printer name in an address kLocalPortAddressPrefix + name ("UFName:"
// and the name); nothing for any other text.
std::optional<std::string> printer_of_address(std::string_view address);

// Port names -> simulated printer names.
[[nodiscard]] platform::Status map_port(std::string_view port, std::string_view simulator);
[[nodiscard]] platform::Status unmap_port(std::string_view port);
// ERROR_FILE_NOT_FOUND when the port is not one of the provider's.
[[nodiscard]] platform::Result<std::string> simulator_of_port(std::string_view port);
std::vector<std::pair<std::string, std::string>> mapped_ports();

// The computer's one lock on the provider's ports and the printers on them: a
// named mutex, held while the object lives. A holder that is killed hands it
// to the next waiter; what it wrote is whole registry writes, so nothing is
// left half done. Waits as long as another holder needs.
class PortsLock {
public:
    [[nodiscard]] static platform::Result<PortsLock> acquire();
    PortsLock(PortsLock&&) noexcept = default;
    PortsLock& operator=(PortsLock&&) noexcept = default;
    ~PortsLock();

private:
    explicit PortsLock(platform::UniqueHandle mutex) : mutex_(std::move(mutex)) {}
    platform::UniqueHandle mutex_;
};

// Whether `port` may lead to simulated printer `simulator` (whose spooler
// printer is `simulator` too): ERROR_ALREADY_EXISTS, naming the holder, when
// the port leads to another simulated printer or another printer of the
// spooler sits on it. Call under PortsLock, with the writes that take it.
[[nodiscard]] platform::Status check_port_free(std::string_view port, std::string_view simulator);
// "SIM1:", "SIM2:", ...: the first such port that leads to no simulated
// printer and has no printer on it. Call under PortsLock.
[[nodiscard]] platform::Result<std::string> free_sim_port();

// A printer of the provider: its port and the simulated printer behind it.
struct Target {
    std::string port;
    std::string simulator;
};
// ERROR_INVALID_PRINTER_NAME when the spooler does not know the printer or it
// is another computer's; ERROR_FILE_NOT_FOUND when its port is not mapped.
[[nodiscard]] platform::Result<Target> target_of_printer(std::string_view printer);

// Switches slot 0 on in the routing key (adds "TWPn" = "LPT" unless a value
// already routes to LPT) and writes the provider key's "Path", the library
// as the loader takes it (a Windows path, a module name, or a host path).
[[nodiscard]] platform::Status register_provider(std::string_view library_path);

}  // namespace lptprov
