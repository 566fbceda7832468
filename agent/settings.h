// What the status agent reads once when it starts: the two transport tables of
// the packet layer, its trace switch, what the remote executor needs, whether
// this computer serves other computers, the kind of Windows it runs on and the
// protocols it can use.
//
// Every value lives under HKEY_LOCAL_MACHINE. Each has two defaults: the one
// that applies when the Env key exists but the value does not, and the
// built-in one used when the Env key itself is missing. They differ for
// "WSMaxLen" (400 against 484) and "SS_TWAPIDLLPath" ("TWAPI2.DLL" against
// none, so an agent without the key executes no remote requests). Value names
// are spelled as the computers' registries have them ("MSReadDataTimeut").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace agent {

inline constexpr const char* kAgentKey = "Software\\KAVRO\\TWPrinter\\Herald2";
inline constexpr const char* kAgentEnvKey = "Software\\KAVRO\\TWPrinter\\Herald2\\Env";
inline constexpr const char* kShareEnvKey = "Software\\KAVRO\\TWPrinter\\TWProvider\\SHARE2\\Env";

// The largest packet a transport may carry when its setting is unusable.
inline constexpr std::uint32_t kDefaultMaxLen = 400;
// A UDP datagram carries at most this many packet bytes.
inline constexpr std::uint32_t kMaxUdpMaxLen = 484;

// One transport's six numbers, in the order the agent keeps them.
struct TransportTable {
    std::uint32_t read_timeout_ms = 2500;
    std::uint32_t write_retry_number = 3;
    std::uint32_t ack_timeout_ms = 7500;
    std::uint32_t read_data_timeout_ms = 120000;
    std::uint32_t max_len = kDefaultMaxLen;
    std::uint32_t read_interval_ms = 100;
};

// The kind of Windows: 1 Windows 95/98, 2 NT 4.0, 3 Windows 2000 and later;
// 0 when the version is unknown or older.
enum OsKind : std::uint32_t { kOsUnknown = 0, kOsWin9x = 1, kOsNt4 = 2, kOsNt5 = 3 };

struct AgentSettings {
    TransportTable mailslot;
    TransportTable udp{.max_len = kMaxUdpMaxLen};
    std::uint32_t debug_flags = 0;            // "AgentDebugFlags"
    std::string debug_file;                   // "AgentDebugOutFileName"
    std::uint32_t receive_timeout_ms = 4000;  // "SS_TWRcvCmdTimeOut"
    std::string twapi_path;                   // "SS_TWAPIDLLPath"; empty: no remote execution
    bool allow_monitoring = false;            // "AllowMonitoring"
    std::uint32_t timeout_interval_ms = 2500; // "TimeOutInterval" of the share provider's Env key
    OsKind os_kind = kOsUnknown;
    std::uint32_t protocols = 0;              // common/protocol_set.h
    // What was read but could not be used, each a sentence for the trace
    // ("WSMaxLen 600 above 484: 400 used.").
    std::vector<std::string> fallbacks;
};

AgentSettings read_agent_settings();

// The largest packet a connection can use, given its own name's length: the
// setting when it leaves a slice of at least one byte and no more than a
// packet's data can hold, otherwise the default, with a sentence for the trace.
std::uint32_t usable_max_len(std::uint32_t max_len, std::size_t own_name_length, std::string* why_not);

}  // namespace agent
