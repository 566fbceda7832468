/*
 * Splits \\computer\printer port names, tells whether a computer is listed under the IP printer
 * keys, and keeps the table that maps port names to connection ids. Every TargetTable method takes
 * the table's mutex, so ids can be handed out and looked up from several threads at once. add
 * returns the existing id for a port name already in the table. clear forgets every target and
 * sets the counter back, so ids begin again at 1.
 */
#include "shareprov/targets.h"

#include <algorithm>

#include "platform/system/registry.h"

namespace shareprov {
namespace {

// Only ASCII A to Z are folded. Both ends are given to std::equal, so strings of different lengths
// never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

constexpr const char* kNetworkPrinterKeys[] = {
    "SOFTWARE\\KAVRO\\TWPrinter\\TWProvider\\TWPIP",
    "SOFTWARE\\KavroNet\\NetSpool\\KNSPIP",
};

}  // namespace

PortName split_port_name(std::string_view port_name) {
    PortName parts;
    // Example: "\\PC1\LASER" gives computer "PC1" and printer "LASER". "\\PC1\A\B" gives computer
    // "PC1" with an empty printer. "\\PC1" gives two empty parts.
    if (port_name.size() >= 260 || !port_name.starts_with("\\\\")) return parts;
    auto rest = port_name.substr(2);
    auto slash = rest.find('\\');
    if (slash == std::string_view::npos) return parts;
    parts.computer = std::string(rest.substr(0, slash));
    auto printer = rest.substr(slash + 1);
    if (printer.find('\\') == std::string_view::npos) parts.printer = std::string(printer);
    return parts;
}

bool is_network_printer(std::string_view computer) {
    for (const char* path : kNetworkPrinterKeys) {
        auto key = platform::RegKey::open(platform::RootKey::LocalMachine, path);
        if (!key) continue;
        for (std::uint32_t i = 0;; ++i) {
            auto value = key->enum_value(i);
            if (!value) break;
            // Only values whose names start with "ID" and whose data is a string are compared.
            // Enumeration stops at the first index that has no value.
            if (!value->name.starts_with("ID")) continue;
            if (value->type != platform::REG_SZ && value->type != platform::REG_EXPAND_SZ) continue;
            std::string_view text(reinterpret_cast<const char*>(value->data.data()), value->data.size());
            // The registry data may carry its terminating null, and cutting at the first null
            // keeps only the text.
            text = text.substr(0, text.find('\0'));
            // "\\host\queue" names its host; any other data is the host itself.
            std::string_view host = text;
            if (host.starts_with("\\\\")) {
                host = host.substr(2);
                // "\\host\queue" and a bare "\\host" both leave "host": when there is no further
                // backslash, find gives npos and substr keeps the rest.
                host = host.substr(0, host.find('\\'));
            }
            if (equal_ignoring_case(host, computer)) return true;
        }
    }
    return false;
}

std::int32_t TargetTable::add(std::string_view port_name, const PortName& parts) {
    std::lock_guard guard(lock_);
    for (const auto& target : targets_) {
        if (target.port_name == port_name) return target.connection;
    }
    auto in_use = [this](std::int32_t id) {
        return std::any_of(targets_.begin(), targets_.end(), [id](const Target& t) { return t.connection == id; });
    };
    // The counter is bumped until it reaches an id that no target holds, and any value of 0 or
    // below is replaced by 1. Example: right after clear, the counter goes from 0 to 1, so the
    // first new port name gets 1.
    do {
        ++counter_;
        if (counter_ <= 0) counter_ = 1;
    } while (in_use(counter_));
    targets_.push_back({counter_, std::string(port_name), parts.computer, parts.printer});
    return counter_;
}

// Returns a copy of the Target, so what the caller holds stays valid across later calls to add or
// clear.
std::optional<Target> TargetTable::find(std::int32_t connection) const {
    std::lock_guard guard(lock_);
    for (const auto& target : targets_) {
        if (target.connection == connection) return target;
    }
    return std::nullopt;
}

void TargetTable::clear() {
    std::lock_guard guard(lock_);
    targets_.clear();
    counter_ = 0;
}

}  // namespace shareprov
