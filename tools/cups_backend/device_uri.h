// The device URI of a CUPS queue that prints on a twprinter printer:
//
//   twprinter://PRINTER[?timeout=MS][&wait=SECONDS]
//
// PRINTER is the printer's name on the computer (its spooler name, or a name
// the older two-way library serves), percent-encoded as URIs are ("Desk
// Printer" is Desk%20Printer); a name starting with two backslashes
// (%5C%5CSERVER%5Cshare) is a port name. `timeout` bounds every wait on the
// printer (default 10000 ms); `wait` is how long a job waits for a printer
// in an error state (paper out, ink out, jam) to become ready before it is
// left for the scheduler to retry (default 300 s).
//
// Input is untrusted (a person types it into lpadmin): the parser never reads
// past the text, refuses what it does not understand and says why. Pure.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace twcups {

inline constexpr std::string_view kScheme = "twprinter";
inline constexpr int kDefaultTimeoutMs = 10000;
inline constexpr int kDefaultWaitSeconds = 300;

struct DeviceUri {
    std::string printer;   // decoded
    bool is_port = false;  // a port name (\\SERVER\share), not a printer name
    int timeout_ms = kDefaultTimeoutMs;
    int wait_seconds = kDefaultWaitSeconds;
};

// The URI, or the reason it is refused.
std::variant<DeviceUri, std::string> parse_device_uri(std::string_view uri);

// twprinter://<name, percent-encoded>
std::string make_device_uri(std::string_view printer);

}  // namespace twcups
