/*
 * Keeps the table that maps the local-port provider's ports to simulated printers, and decides
 * whether a port may be given to one. One static SimulatorMap over kPortsKey serves every map,
 * unmap and lookup here. check_port_free and free_sim_port compare that map with the spooler's
 * local printers. PortsLock is a named mutex shared by the whole computer, so a check and the
 * mapping that follows can run under one lock. target_of_printer goes the other way, from a
 * spooler printer to its port and simulator.
 */
#include "outside/lptprov/lpt_config.h"

#include "contract/provider.h"
#include "contract/provider_registration.h"
#include "outside/printer_sim/simulator_map.h"
#include "platform/base/text.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/wait.h"
#include "platform/machine/version.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"

namespace lptprov {

using platform::Error;
using platform::RegKey;
using platform::RootKey;

// The prefix is compared without regard to case. An address no longer than the prefix gives
// nullopt, so the returned printer name is never empty: the prefix followed by "Office" gives
// "Office".
std::optional<std::string> printer_of_address(std::string_view address) {
    const std::string_view prefix = contract::kLocalPortAddressPrefix;
    if (address.size() <= prefix.size() || !platform::iequals(address.substr(0, prefix.size()), prefix))
        return std::nullopt;
    return std::string(address.substr(prefix.size()));
}

namespace {
// A function-local static is built on first use, and C++ makes that first build thread-safe. Every
// function below reads and writes this one map.
const twsim::SimulatorMap& ports() {
    static const twsim::SimulatorMap map(kPortsKey);
    return map;
}
}  // namespace

// An empty port or simulator is refused before the map is touched.
platform::Status map_port(std::string_view port, std::string_view simulator) {
    if (port.empty() || simulator.empty())
        return Error{platform::ERROR_INVALID_PARAMETER, "a port and a simulated printer are needed"};
    return ports().map(port, simulator);
}

platform::Status unmap_port(std::string_view port) { return ports().unmap(port); }

// An empty lookup result means the port is not mapped, so it becomes ERROR_FILE_NOT_FOUND naming
// the port.
platform::Result<std::string> simulator_of_port(std::string_view port) {
    std::string name = ports().lookup(port);
    if (name.empty())
        return Error{platform::ERROR_FILE_NOT_FOUND, "port " + std::string(port) + " is no local-port provider port"};
    return name;
}

std::vector<std::pair<std::string, std::string>> mapped_ports() { return ports().entries(); }

namespace {
// Named for the computer, not for a process: every tool that adds printers
// on the provider's ports waits on the same one.
constexpr const char* kPortsMutex = "TWPrinter.LocalPortProvider.Ports";

// Who holds `port`, for a message; empty when `simulator` may take it.
std::string holder_of(std::string_view port, std::string_view simulator,
                      const std::vector<platform::PrinterInfo2>& printers) {
    // A port already mapped to this same simulator (compared without case) is no conflict, so
    // adding the same pairing again passes. The same holds for a printer on the port that has the
    // simulator's own name.
    std::string mapped = ports().lookup(port);
    if (!mapped.empty() && !platform::iequals(mapped, simulator))
        return "it leads to the simulated printer \"" + mapped + "\"";
    for (const auto& p : printers)
        if (platform::iequals(p.port_name, port) && !platform::iequals(p.printer_name, simulator))
            return "printer \"" + p.printer_name + "\" is on it";
    return std::string();
}
}  // namespace

platform::Result<PortsLock> PortsLock::acquire() {
    // The second argument false asks for a mutex that is not owned on creation. UniqueHandle
    // closes the handle on each error return below.
    platform::UniqueHandle mutex(platform::create_mutex(kPortsMutex, false));
    if (!mutex) return Error{platform::last_error(), "cannot open the ports' lock: " + platform::last_error_text()};
    // An abandoned lock is ours as well: its owner's writes were whole.
    const std::uint32_t waited = platform::wait_for_single_object(mutex.get(), platform::kInfinite);
    // The wait has no time limit, so any result other than these two (such as a failed wait) is an
    // error.
    if (waited != platform::WAIT_OBJECT_0 && waited != platform::WAIT_ABANDONED_0)
        return Error{platform::last_error(), "cannot take the ports' lock: " + platform::last_error_text()};
    return PortsLock(std::move(mutex));
}

// The check skips a lock whose handle is empty, so only a lock that holds the mutex releases it.
PortsLock::~PortsLock() {
    if (mutex_) platform::release_mutex(mutex_.get());
}

platform::Status check_port_free(std::string_view port, std::string_view simulator) {
    // This reads the local printers at level 2, and a failed listing is passed back unchanged.
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    if (!printers) return printers.error();
    std::string holder = holder_of(port, simulator, *printers);
    if (holder.empty()) return {};
    return Error{platform::ERROR_ALREADY_EXISTS, "port " + std::string(port) + " is taken: " + holder};
}

platform::Result<std::string> free_sim_port() {
    auto printers = platform::enum_printers(platform::PRINTER_ENUM_LOCAL, 2);
    if (!printers) return printers.error();
    // Candidates are tried as SIM1:, SIM2:, and so on, and the first one that is neither mapped
    // nor any local printer's port is returned, compared without case. For example, if SIM1: is
    // mapped and a printer sits on SIM2:, the result is SIM3:.
    for (int n = 1;; ++n) {
        std::string port = "SIM" + std::to_string(n) + ":";
        bool used = !ports().lookup(port).empty();
        for (const auto& p : *printers) used = used || platform::iequals(p.port_name, port);
        if (!used) return port;
    }
}

platform::Result<Target> target_of_printer(std::string_view printer) {
    auto open = platform::Printer::open(printer);
    if (!open) return open.error();
    auto info = open->get_printer(2);
    if (!info) return info.error();
    // A connection to another computer's printer is reached through its
    // server, never through a port of this computer.
    std::string server = info->server_name;
    while (!server.empty() && server.front() == '\\') server.erase(0, 1);
    if (!server.empty() && !platform::iequals(server, platform::get_computer_name()))
        return Error{platform::ERROR_INVALID_PRINTER_NAME, "printer " + std::string(printer) + " belongs to " + server};
    // A local printer has to sit on a mapped port; otherwise the error from simulator_of_port is
    // returned.
    auto simulator = simulator_of_port(info->port_name);
    if (!simulator) return simulator.error();
    return Target{info->port_name, *simulator};
}

platform::Status register_provider(std::string_view library_path) {
    return contract::register_provider_route(contract::kLocalPortRouterWord, contract::kLocalPortProviderKey,
                                             library_path);
}

}  // namespace lptprov
