/*
 * Builds AgentSettings once from three registry keys and the Windows version. dword_or and
 * string_or supply a fallback for each value, and read_table fills one transport table from value
 * names with a prefix. read_agent_settings replaces what it cannot use and records a trace
 * sentence for each replacement. usable_max_len separately checks a transport's max_len against
 * the packet header for a given name length.
 */
#include "agent/settings.h"

#include "agent/wire/transfer_packet.h"
#include "common/protocol_set.h"
#include "platform/machine/version.h"
#include "platform/system/registry.h"

namespace agent {

namespace {

// The Windows limit of the agent's string values (260 bytes with the zero).
constexpr std::size_t kMaxPathValue = 259;

// A missing or unreadable value gives the fallback.
std::uint32_t dword_or(const platform::RegKey& key, const char* name, std::uint32_t fallback) {
    auto v = key.query_dword(name);
    return v ? *v : fallback;
}

std::string string_or(const platform::RegKey& key, const char* name, std::string fallback) {
    auto v = key.query_string(name);
    std::string s = v ? *v : std::move(fallback);
    // Longer values are cut to 259 characters, which leaves room for the zero in a 260-byte
    // buffer.
    if (s.size() > kMaxPathValue) s.resize(kMaxPathValue);
    return s;
}

// The prefix "MS" reads MSReadTimeout, MSMaxLen and the rest; "WS" reads the UDP names.
TransportTable read_table(const platform::RegKey& env, const char* prefix) {
    const std::string p = prefix;
    TransportTable t;
    t.read_timeout_ms = dword_or(env, (p + "ReadTimeout").c_str(), t.read_timeout_ms);
    t.write_retry_number = dword_or(env, (p + "WriteRetryNumber").c_str(), t.write_retry_number);
    t.ack_timeout_ms = dword_or(env, (p + "AckTimeout").c_str(), t.ack_timeout_ms);
    t.read_data_timeout_ms = dword_or(env, (p + "ReadDataTimeut").c_str(), t.read_data_timeout_ms);
    // MaxLen falls back to 400, not to the table's own default. So when the Env key exists without
    // WSMaxLen, UDP gets 400 rather than the built-in 484.
    t.max_len = dword_or(env, (p + "MaxLen").c_str(), kDefaultMaxLen);
    t.read_interval_ms = dword_or(env, (p + "ReadInterval").c_str(), t.read_interval_ms);
    return t;
}

OsKind os_kind() {
    auto v = platform::get_version_ex();
    if (!v) return kOsUnknown;
    // Windows 95/98 report major version 4. A 9x platform at major 3 or below counts as unknown.
    if (v->platform_id == platform::VER_PLATFORM_WIN32_WINDOWS) return v->major > 3 ? kOsWin9x : kOsUnknown;
    if (v->platform_id != platform::VER_PLATFORM_WIN32_NT) return kOsUnknown;
    // Any NT below major 5 counts as kOsNt4.
    return v->major >= 5 ? kOsNt5 : kOsNt4;
}

}  // namespace

AgentSettings read_agent_settings() {
    AgentSettings s;
    if (auto env = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentEnvKey)) {
        s.mailslot = read_table(*env, "MS");
        s.udp = read_table(*env, "WS");
        s.debug_flags = dword_or(*env, "AgentDebugFlags", 0);
        s.debug_file = string_or(*env, "AgentDebugOutFileName", "");
        s.receive_timeout_ms = dword_or(*env, "SS_TWRcvCmdTimeOut", s.receive_timeout_ms);
        s.twapi_path = string_or(*env, "SS_TWAPIDLLPath", "TWAPI2.DLL");
        // Only the UDP table is capped: a WSMaxLen of 600 becomes 400, with a fallback sentence.
        if (s.udp.max_len > kMaxUdpMaxLen) {
            s.fallbacks.push_back("WSMaxLen " + std::to_string(s.udp.max_len) + " above " +
                                  std::to_string(kMaxUdpMaxLen) + ": " + std::to_string(kDefaultMaxLen) + " used.");
            s.udp.max_len = kDefaultMaxLen;
        }
    }
    if (auto key = platform::RegKey::open(platform::RootKey::LocalMachine, kAgentKey)) {
        // Read from the agent's own key, not Env. An absent value means no monitoring.
        s.allow_monitoring = dword_or(*key, "AllowMonitoring", 0) != 0;
    }
    if (auto env = platform::RegKey::open(platform::RootKey::LocalMachine, kShareEnvKey)) {
        s.timeout_interval_ms = dword_or(*env, "TimeOutInterval", s.timeout_interval_ms);
    }
    s.os_kind = os_kind();
    s.protocols = common::available_protocols();
    // Windows 95/98 mailslots cannot wait in a read: the reader polls instead.
    if (s.os_kind == kOsWin9x) s.mailslot.read_timeout_ms = 0;
    return s;
}

std::uint32_t usable_max_len(std::uint32_t max_len, std::size_t own_name_length, std::string* why_not) {
    const std::size_t header = packet_header_size(own_name_length);
    // With a header of h bytes, max_len must lie between h+1 and h+kMaxPacketData. The subtraction
    // runs only after max_len > header, so it cannot wrap.
    if (max_len > header && max_len - header <= kMaxPacketData) return max_len;
    // why_not may be null when the caller wants no sentence.
    if (why_not) {
        *why_not = "MaxLen " + std::to_string(max_len) + " leaves no slice after a " + std::to_string(header) +
                   "-byte header: " + std::to_string(kDefaultMaxLen) + " used.";
    }
    return kDefaultMaxLen;
}

}  // namespace agent
