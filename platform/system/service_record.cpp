// The host-independent half of internal/service_record.h: the record's
// encoder and decoder, names, and the settling of services whose process is
// gone.
#include <cstdio>
#include <random>

#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/system/internal/service_record.h"
#include "platform/system/registry.h"

namespace fs = std::filesystem;

namespace platform::service_detail {
namespace {

// Writes the 4 bytes least significant first, whatever the host's byte order, so every process
// reads the file the same way: 0x01020304 is stored as 04 03 02 01.
void put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Reverses put32: bytes 04 03 02 01 give back 0x01020304.
std::uint32_t get32(const std::uint8_t* at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return v;
}
std::uint64_t get64(const std::uint8_t* at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return v;
}

}  // namespace

// Fixed layout: magic and version, the seven status fields, process id, 64-bit start time and
// token, then connected and the three control words, each at a fixed offset. The array starts
// zeroed, so any bytes past offset 72 stay zero.
std::array<std::uint8_t, kRecordSize> encode_record(const ServiceRecord& r) {
    std::array<std::uint8_t, kRecordSize> out{};
    std::uint8_t* p = out.data();
    put32(p + 0, kRecordMagic);
    put32(p + 4, kRecordVersion);
    put32(p + 8, r.status.service_type);
    put32(p + 12, r.status.current_state);
    put32(p + 16, r.status.controls_accepted);
    put32(p + 20, r.status.win32_exit_code);
    put32(p + 24, r.status.service_specific_exit_code);
    put32(p + 28, r.status.check_point);
    put32(p + 32, r.status.wait_hint);
    put32(p + 36, r.process_id);
    put64(p + 40, r.process_start);
    put64(p + 48, r.start_token);
    put32(p + 56, r.connected);
    put32(p + 60, r.control_sequence);
    put32(p + 64, r.control_code);
    put32(p + 68, r.reply_sequence);
    return out;
}

// A short file, another magic or version, or a state outside SERVICE_STOPPED..SERVICE_PAUSED gives
// nullopt, which the readers treat as no record rather than trusting garbled fields.
std::optional<ServiceRecord> decode_record(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kRecordSize) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    if (get32(p) != kRecordMagic || get32(p + 4) != kRecordVersion) return std::nullopt;
    ServiceRecord r;
    r.status.service_type = get32(p + 8);
    r.status.current_state = get32(p + 12);
    r.status.controls_accepted = get32(p + 16);
    r.status.win32_exit_code = get32(p + 20);
    r.status.service_specific_exit_code = get32(p + 24);
    r.status.check_point = get32(p + 28);
    r.status.wait_hint = get32(p + 32);
    r.process_id = get32(p + 36);
    r.process_start = get64(p + 40);
    r.start_token = get64(p + 48);
    r.connected = get32(p + 56);
    r.control_sequence = get32(p + 60);
    r.control_code = get32(p + 64);
    r.reply_sequence = get32(p + 68);
    if (r.status.current_state < SERVICE_STOPPED || r.status.current_state > SERVICE_PAUSED) return std::nullopt;
    return r;
}

// Creates the folder on every call, so the first service on a fresh root needs no separate setup
// step.
Result<fs::path> services_folder() {
    auto root = ensure_machine_root();
    if (!root) return root.error();
    fs::path folder = *root / "services";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return errno_error("mkdir", folder.string(), ec.value());
    return folder;
}

// The name is lowercased, so "Spooler" and "spooler" share one file, matching the case-blind
// service names.
Result<fs::path> status_file(std::string_view service_name) {
    auto folder = services_folder();
    if (!folder) return folder.error();
    return *folder / (to_lower(service_name) + ".status");
}

Result<fs::path> output_file(std::string_view service_name) {
    auto folder = services_folder();
    if (!folder) return folder.error();
    return *folder / (to_lower(service_name) + ".out");
}

// Settles a record that claims an active state while its process is gone or its process id now
// belongs to another process with a different start time.
Result<ServiceRecord> read_settled_record(std::string_view service_name) {
    auto record = read_record(service_name);
    if (!record) return record;
    if (!is_active(*record) || process_alive(record->process_id, record->process_start)) return record;
    bool settled = false;
    auto updated = update_record(service_name, [&](ServiceRecord& r) {
        // Checked again under the lock: the service may have been restarted.
        if (!is_active(r) || process_alive(r.process_id, r.process_start)) return false;
        r.status.current_state = SERVICE_STOPPED;
        r.status.controls_accepted = 0;
        r.status.win32_exit_code = ERROR_PROCESS_ABORTED;
        r.status.service_specific_exit_code = 0;
        r.status.check_point = 0;
        r.status.wait_hint = 0;
        r.connected = 0;
        // Marking the last control as answered lets a controller still waiting on this run stop
        // waiting and find the service stopped.
        r.reply_sequence = r.control_sequence;
        settled = true;
        return true;
    });
    // Deletion runs only when this call did the settling, so a record someone else already settled
    // is not handled twice.
    if (updated && settled) finish_deletion_if_marked(service_name);
    return updated;
}

// Missing Services key, missing service key, a missing DeleteFlag or a DeleteFlag of 0 all leave
// the service alone.
void finish_deletion_if_marked(std::string_view service_name) {
    auto services = RegKey::open(RootKey::LocalMachine, kServicesKey);
    if (!services) return;
    auto key = services->open(service_name);
    if (!key) return;
    auto flag = key->query_dword("DeleteFlag");
    if (!flag || *flag == 0) return;
    // The key's own handle is closed before its tree is deleted.
    key->close();
    (void)services->delete_tree(service_name);
    remove_record(service_name);
}

// Always 16 lowercase hex digits, zero-padded: token 0xab gives "00000000000000ab".
std::string token_text(std::uint64_t token) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(token));
    return text;
}

// Accepts only exactly the form token_text writes: 16 digits, lowercase only, so "AB" or a
// 15-digit string fail.
std::optional<std::uint64_t> parse_token(std::string_view text) {
    if (text.size() != 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<std::uint64_t>(digit);
    }
    // Zero is refused because new_start_token never issues it, so a zero token in a record matches
    // no run.
    if (v == 0) return std::nullopt;
    return v;
}

// Builds names such as "TwpService.00000000000000ab.Control", so each run has its own events.
std::string object_name(std::uint64_t token, std::string_view what) {
    return "TwpService." + token_text(token) + "." + std::string(what);
}

// Joins two draws into the high and low halves and draws again while the result is zero.
std::uint64_t new_start_token() {
    std::random_device device;
    std::uint64_t token = 0;
    while (token == 0) token = (static_cast<std::uint64_t>(device()) << 32) | device();
    return token;
}

std::uint32_t services_pipe_timeout_ms() {
    auto key = RegKey::open(RootKey::LocalMachine, kServiceControlKey);
    if (!key) return kDefaultServicesPipeTimeoutMs;
    auto value = key->query_dword("ServicesPipeTimeout");
    // A stored 0 is treated like a missing value, so the wait is never zero milliseconds.
    if (!value || *value == 0) return kDefaultServicesPipeTimeoutMs;
    return *value;
}

}  // namespace platform::service_detail
