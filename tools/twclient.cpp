// twclient: talks to a printer through TWAPI2, as an application would, for
// application writers and administrators: list a printer's channels, read its
// device ID and status, send a printer command and print the reply.
//
// TWAPI2 is loaded by its Windows name ("TWAPI2.DLL"), so it is found where the
// platform's library search finds it (this program's folder, the machine's
// system folder, TWPRINTER_LIBRARY_PATH).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/api_binding.h"
#include "contract/channel_info.h"
#include "contract/provider.h"
#include "contract/result_codes.h"
#include "platform/base/text.h"
#include "platform/machine/machine_root.h"
#include "platform/modules/library.h"
#include "platform/system/registry.h"
#include "platform/system/spooler.h"
#include "outside/lptprov/lpt_config.h"
#include "outside/older_twapi/older_config.h"
#include "outside/printer_sim/sim_connection.h"
#include "tools/api_result_text.h"
#include "tools/printer_state.h"
#include "tools/command_line.h"
#include "tools/tool_version.h"
#include "tools/watchdog.h"

using namespace contract;

namespace {

// A channel to send printer commands on must also return their replies.
constexpr std::uint16_t kCommandsAndReplies = kModeCommands | kModeReplies;

// The parser prints this for --help and for usage errors. The exit codes it lists are the values
// of Exit below, and explain_no_route and fail choose between 1, 3, 4 and 5.
constexpr const char* kUsage =
    "usage: twclient [OPTIONS] COMMAND PRINTER [ARGS]\n"
    "  channels PRINTER                  list the printer's channels and their mode words\n"
    "  deviceid PRINTER                  print the printer's IEEE 1284 device ID\n"
    "  status PRINTER [CHANNEL]          print the printer's state in words, its alerts\n"
    "                                    and its inks (--raw: the reply and its fields)\n"
    "  command PRINTER CMD [HEX...]      send a printer command, two letters and parameter\n"
    "                                    bytes in hex (\"command P ii 01\"), print the reply\n"
    "  --port          PRINTER is a port name (\\\\SERVER\\share) instead of a printer name\n"
    "  --channel=N     use channel N (default: the first that offers status, or commands)\n"
    "  --timeout=MS    give up when the printer has not answered in MS ms (default 5000)\n"
    "  --json          status, deviceid and channels as JSON (CUPS attribute names)\n"
    "  --raw           status as the printer's reply and its fields, undecoded\n"
    "  --version       print the version\n"
    "Exit codes: 0 done, 1 the printer or the API refused (the code is named), 2 bad\n"
    "command line, 3 no such printer, 4 the printer is not running, 5 the computer's\n"
    "registry is damaged, 6 no answer within the timeout.\n";

// Exit codes for main. Done, usage and timed out take the shared twtools values so every tool
// agrees on them; the others belong to this tool.
enum Exit : int {
    kExitDone = twtools::kExitDone,
    kExitRefused = 1,
    kExitUsage = twtools::kExitUsage,
    kExitNoSuchPrinter = 3,
    kExitNotRunning = 4,
    kExitDamagedRegistry = 5,
    kExitTimeout = twtools::kExitTimedOut,
};

// A library TWAPI2 loads on its way to a printer, as the platform's loader
// sees it; a library that is not there is no fault of its own.
bool explain_library(const char* role, const std::string& path) {
    // The load itself is the test. A library the platform loader can load is freed at once and
    // counts as no fault.
    auto module = platform::load_library(path);
    if (module) {
        (void)platform::free_library(*module);
        return false;
    }
    // A missing library returns false, so only a library that is present but will not load is
    // printed as a cause.
    if (module.error().code == platform::ERROR_MOD_NOT_FOUND) return false;
    // The platform's description of the error is printed as it is, because it can name the file
    // and line at fault.
    std::fprintf(stderr, "twclient: %s %s: %s\n", role, path.c_str(), module.error().describe().c_str());
    return true;
}

// `kind` goes unchanged as the first argument of every TWAPI2 call, so its 1 and 0 must be the
// values the API takes for a printer name and a port name.
struct Target {
    int kind;  // 1 a printer name, 0 a port name
    std::string name;
};

// The simulated printer a printer or port leads to on this computer, when
// there is one; nothing when it leads elsewhere; `known` false when the
// computer has no such printer or port at all.
struct Destination {
    // False leads explain_no_route to exit 3. A printer found through the older TWAPI mapping
    // counts as known even when it leads to no simulator.
    bool known = false;
    std::optional<std::string> simulator;
};

// Checks three sources in order: the older TWAPI name mapping (for printers and ports), then the
// spooler for a printer name, then the share provider key or the LPT provider for a port.
Destination destination_of(const Target& t) {
    Destination d;
    // Names are compared without regard to case, so "Laser" and "LASER" are the same printer.
    for (const auto& [name, simulator] : oldtwapi::mapped_printers())
        if (platform::iequals(name, t.name)) return {true, simulator};
    if (t.kind == 1) {
        // A printer the spooler cannot open leaves `d` as default, that is, not known and with no
        // simulator.
        auto printer = platform::Printer::open(t.name);
        if (!printer) return d;
        d.known = true;
        // The level 2 printer information gives the server and port names. Only a local printer
        // (empty server name) is followed through its port to a simulator.
        auto info = printer->get_printer(2);
        if (info && info->server_name.empty())
            if (auto sim = lptprov::simulator_of_port(info->port_name)) d.simulator = *sim;
        return d;
    }
    // Another computer's share is not this computer's to know, once shares
    // are routed at all.
    if (t.name.rfind("\\\\", 0) == 0)
        return {static_cast<bool>(platform::RegKey::open(platform::RootKey::LocalMachine, kShareProviderKey)),
                std::nullopt};
    // Any other port is known only when the LPT provider maps it to a simulator. Otherwise `known`
    // stays false.
    if (auto sim = lptprov::simulator_of_port(t.name)) return {true, *sim};
    return d;
}

// TWAPI2 answers "no route" with a number only, though the cause is often one
// a person can mend and the platform names with its file and line: a registry
// hive broken by hand, a resource script beside a library that does not read,
// a printer that is not there, a simulated printer that is not running. Ask
// the platform what TWAPI2 asked on the way, print what fails, and give the
// exit code of the first cause found.
int explain_no_route(const Target& target) {
    // Both registry roots are queried before returning, so every damaged hive is printed and not
    // just the first.
    bool damaged = false;
    for (auto root : {platform::RootKey::LocalMachine, platform::RootKey::CurrentUser}) {
        auto info = platform::RegKey::root(root).query_info();
        if (!info) {
            std::fprintf(stderr, "twclient: the registry: %s\n", info.error().describe().c_str());
            damaged = true;
        }
    }
    if (damaged) return kExitDamagedRegistry;
    bool broken = false;
    // Each provider that is installed and has a non-empty path value is test-loaded. `broken` is
    // or-ed after the call, so every failing library is still printed once one has failed.
    for (const char* key : {kLocalPortProviderKey, kShareProviderKey}) {
        auto provider = platform::RegKey::open(platform::RootKey::LocalMachine, key);
        if (!provider) continue;
        if (auto path = provider->query_string(kProviderPathValue); path && !path->empty())
            broken = explain_library("the provider library", *path) || broken;
    }
    // The machine facts give the system directory, where the older TWAPI.DLL is looked for.
    auto facts = platform::machine_facts();
    if (!facts) {
        std::fprintf(stderr, "twclient: the computer: %s\n", facts.error().describe().c_str());
        return kExitRefused;
    }
    broken = explain_library("the older two-way library", facts->system_directory + "\\TWAPI.DLL") || broken;
    // The order of the checks sets the exit code: a damaged registry (5) comes before broken
    // libraries (1), then a missing printer (3), then a stopped simulator (4). When none of these
    // is found the result is 1.
    if (broken) return kExitRefused;

    Destination d = destination_of(target);
    if (!d.known) {
        std::fprintf(stderr, "twclient: no %s \"%s\" on this computer (twspool list shows them)\n",
                     target.kind == 1 ? "printer" : "port", target.name.c_str());
        return kExitNoSuchPrinter;
    }
    // Only a destination that leads to a simulator is probed. A printer that is known but has no
    // simulator falls through to exit 1.
    if (d.simulator && !twsim::SimulatorConnection::connect(*d.simulator)) {
        std::fprintf(stderr, "twclient: the simulated printer \"%s\" is not running (twprinter-sim start \"%s\")\n",
                     d.simulator->c_str(), d.simulator->c_str());
        return kExitNotRunning;
    }
    return kExitRefused;
}

// Prints the API code in words. The three codes that mean TWAPI2 found no route send it on to look
// for a cause the person can mend; every other code gives exit 1.
int fail(const Target& target, const char* what, int code) {
    std::fprintf(stderr, "twclient: %s: %s: %s\n", target.name.c_str(), what, twtools::api_result_words(code).c_str());
    if (code == TW_NOT_INITIALISED || code == TW_NOT_FOUND || code == TW_CANCEL_REFUSED)
        return explain_no_route(target);
    return kExitRefused;
}

// Prints bytes as text where they are printable, \xNN elsewhere.
void print_bytes(const std::vector<unsigned char>& bytes) {
    // Example: the bytes 'A', '\r', 0x1B and '\\' print as A\r\x1B\x5C. The backslash itself is
    // escaped, so a printed backslash always starts an escape.
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    std::printf("%s\n", out.c_str());
}

// "ST:04;ER:00;IQ:504030;" -> a line people read. Fields the reply lacks are
// left out; unknown fields are passed over.
std::string status_summary(const std::vector<unsigned char>& reply) {
    std::string text(reply.begin(), reply.end());
    // Finds the first place the code appears anywhere in the text and returns what lies between
    // the three-character code and the next ';'. A field with no closing ';' counts as absent.
    auto field = [&](const char* code) -> std::string {
        auto at = text.find(code);
        if (at == std::string::npos) return {};
        auto end = text.find(';', at);
        if (end == std::string::npos) return {};
        return text.substr(at + 3, end - at - 3);
    };
    std::string out;
    // Example: "ST:04;ER:00;IQ:504030;" gives "state 04, error 00, ink 80% 64% 48%", and ", " is
    // placed only between parts that are present.
    if (auto st = field("ST:"); !st.empty()) out += "state " + st;
    if (auto er = field("ER:"); !er.empty()) out += (out.empty() ? "" : ", ") + std::string("error ") + er;
    if (auto iq = field("IQ:"); !iq.empty()) {
        out += (out.empty() ? "" : ", ") + std::string("ink");
        // IQ is read two hex digits at a time. An odd last digit is dropped, and a pair strtol
        // cannot read in full is shown as written.
        for (size_t i = 0; i + 1 < iq.size(); i += 2) {
            std::string item = iq.substr(i, 2);
            char* end = nullptr;
            long v = std::strtol(item.c_str(), &end, 16);
            out += " " + (end && *end == 0 ? std::to_string(v) + "%" : item);
        }
    }
    if (auto wr = field("WR:"); !wr.empty()) out += (out.empty() ? "" : ", ") + std::string("warnings ") + wr;
    // A reply with none of ST, ER, IQ or WR gives a fixed phrase rather than an empty line.
    return out.empty() ? "no status fields" : out;
}

// A number option's value; false when it is not a whole number of 0 or more.
bool parse_count(const char* text, long& out) {
    // Base 0 reads decimal, 0x hex or leading-0 octal, so "010" is 8 and "0x10" is 16. errno is
    // cleared first because strtol sets it only on overflow.
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 0);
    // The upper bound keeps the value within int, so the casts to int and uint32_t in main hold it
    // unchanged.
    if (!end || end == text || *end != 0 || v < 0 || errno == ERANGE || v > 0x7FFFFFFF) return false;
    out = v;
    return true;
}

// Eight hex digits with the 0x prefix: channel 1 prints as 0x00000001.
std::string hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Each byte becomes one char, with no check of its encoding. The JSON dump below replaces
// sequences that are not valid UTF-8.
std::string printable(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

int main(int argc, char** argv) {
    // A printer name by default. A channel of -1 means none was given, so pick searches the table.
    // The timeout is 5000 ms.
    Target target{1, {}};
    long channel_arg = -1;
    long timeout = 5000;
    bool json = false, raw = false;
    const twtools::CommandLineParser parser(
        "twclient", kUsage,
        {{"port"}, {"channel", twtools::TakesValue::Yes}, {"timeout", twtools::TakesValue::Yes}, {"json"}, {"raw"}});
    auto usage_error = [&](const std::string& what) { return parser.usage_error(what); };
    twtools::CommandLine line;
    // A returned code means main stops at once, for example after --help, --version or a bad
    // option, and that code is the exit code.
    if (auto code = parser.parse(argc, argv, line)) return *code;
    // Options apply in the order given, so a later --channel or --timeout replaces an earlier one.
    for (const auto& [name, value] : line.options) {
        if (name == "port") target.kind = 0;
        if (name == "channel" && !parse_count(value.c_str(), channel_arg))
            return usage_error("not a channel number: " + value);
        if (name == "timeout" && !parse_count(value.c_str(), timeout)) return usage_error("not a timeout in ms: " + value);
        if (name == "json") json = true;
        if (name == "raw") raw = true;
    }
    const std::vector<std::string>& words = line.words;
    if (json && raw) return usage_error("--json and --raw do not go together");
    if (words.size() < 2) return usage_error("missing command or printer");
    const std::string& command = words[0];
    target.name = words[1];
    // Only status takes a third word, a channel that overrides --channel. Command takes any number
    // of words, and every other command takes exactly two.
    if (command == "status" && words.size() == 3) {
        if (!parse_count(words[2].c_str(), channel_arg)) return usage_error("not a channel number: " + words[2]);
    } else if (command != "command" && words.size() != 2) {
        return usage_error("too many words for '" + command + "'");
    }
    if (command == "command" && words.size() < 3) return usage_error("missing the printer command");
    if (command != "channels" && command != "deviceid" && command != "status" && command != "command")
        return usage_error("unknown command '" + command + "'");
    if (json && command == "command") return usage_error("--json is for status, deviceid and channels");

    // A printer command is built as its two letters, then the parameter count as 16 bits with the
    // low byte first, then the parameters. "command P ii 01" sends 'i' 'i' 01 00 01.
    std::vector<unsigned char> command_bytes;
    if (command == "command") {
        const std::string& letters = words[2];
        if (letters.size() != 2) return usage_error("a printer command is two letters: " + letters);
        command_bytes.assign(letters.begin(), letters.end());
        std::vector<unsigned char> params;
        for (size_t i = 3; i < words.size(); ++i) {
            char* end = nullptr;
            // Each parameter word is read in base 16 and must be a single byte from 0 to FF.
            long v = std::strtol(words[i].c_str(), &end, 16);
            if (!end || *end != 0 || v < 0 || v > 255) return usage_error("not a hex byte: " + words[i]);
            params.push_back(static_cast<unsigned char>(v));
        }
        command_bytes.push_back(static_cast<unsigned char>(params.size() & 0xFF));
        command_bytes.push_back(static_cast<unsigned char>(params.size() >> 8));
        command_bytes.insert(command_bytes.end(), params.begin(), params.end());
    }

    // Loaded by its Windows name, so the platform's library search decides which copy is used.
    auto module = platform::load_library("TWAPI2.DLL");
    if (!module) {
        std::fprintf(stderr, "twclient: cannot load TWAPI2: %s\n", module.error().describe().c_str());
        return kExitRefused;
    }
    // The API's entry points are bound here. A library whose entry points cannot be bound stops
    // the tool before any TWAPI2 call.
    auto bound = bind_api(*module);
    if (!bound) {
        std::fprintf(stderr, "twclient: TWAPI2: %s\n", bound.error().describe().c_str());
        return kExitRefused;
    }
    ApiBinding& api = *bound;
    // Every call into TWAPI2 may wait on the printer, and some (the status
    // request, the device ID) take no timeout of their own: the watchdog
    // holds the whole conversation to the person's timeout.
    twtools::Watchdog watchdog("twclient", static_cast<std::uint32_t>(timeout),
                               target.name + ": no answer within " + std::to_string(timeout) +
                                   " ms (the printer stopped answering?)");
    // When TWInitialize fails, TWRelease is not called, because the Release guard is built only
    // after it succeeds.
    if (int r = api.TWInitialize(); r != 0) return fail(target, "TWInitialize", r);
    // The guard calls TWRelease on every return that follows, including the failures and early
    // returns below.
    struct Release {
        ApiBinding& api;
        ~Release() { api.TWRelease(); }
    } release{api};
    const int kind = target.kind;
    const char* printer = target.name.c_str();

    // The channel table: null buffer first for its size, as the API wants.
    int size = 0;
    // The call with a null buffer must answer TW_BUFFER_TOO_SMALL and set `size`. Any other
    // answer, success included, goes to fail.
    int r = api.TWGetAvailableChannel(kind, printer, nullptr, &size);
    if (r != TW_BUFFER_TOO_SMALL) return fail(target, command.c_str(), r);
    std::vector<unsigned char> table(static_cast<size_t>(size));
    // A non-negative result is the number of channel entries in the table.
    r = api.TWGetAvailableChannel(kind, printer, table.data(), &size);
    if (r < 0) return fail(target, command.c_str(), r);
    // Decodes only `r` entries of kChannelInfoSize bytes each, and never more than the buffer
    // holds.
    const std::size_t listed = std::min(table.size(), static_cast<std::size_t>(r) * kChannelInfoSize);
    auto decoded = decode_channel_table(std::span(table).first(listed));
    if (!decoded) return fail(target, command.c_str(), r);
    const std::vector<ChannelInfo>& channels = *decoded;

    // Channels only lists the table and never opens a channel.
    if (command == "channels") {
        if (json) {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& c : channels)
                list.push_back({{"channel", static_cast<std::uint32_t>(c.channel)},
                                {"mode", c.mode},
                                {"status", (c.mode & kModeStatus) != 0},
                                {"commands", (c.mode & kCommandsAndReplies) == kCommandsAndReplies}});
            std::printf("%s\n", nlohmann::json{{"printer-name", target.name}, {"channels", list}}.dump(2).c_str());
            return kExitDone;
        }
        std::printf("%-12s %s\n", "channel", "mode");
        for (const auto& c : channels)
            std::printf("%s   0x%04X%s%s\n", hex32(static_cast<std::uint32_t>(c.channel)).c_str(), c.mode,
                        (c.mode & kModeStatus) ? "  status" : "",
                        (c.mode & kCommandsAndReplies) == kCommandsAndReplies ? "  commands" : "");
        return kExitDone;
    }
    if (command == "deviceid") {
        // Starts with 1024 bytes. On TW_BUFFER_TOO_SMALL, `n` holds the size needed and the call
        // is made once more at that size.
        std::vector<unsigned char> id(1024);
        int n = static_cast<int>(id.size());
        r = api.TWGetDeviceID(kind, printer, id.data(), &n);
        if (r == TW_BUFFER_TOO_SMALL) {
            id.resize(static_cast<size_t>(n));
            r = api.TWGetDeviceID(kind, printer, id.data(), &n);
        }
        if (r < 0) return fail(target, "device ID", r);
        // `n` is the length written, so the buffer is cut to it before the prefix is removed.
        id.resize(static_cast<size_t>(n));
        // The first two bytes are the ID's length, high byte first.
        if (id.size() >= 2) id.erase(id.begin(), id.begin() + 2);
        if (json) {
            // The IEEE 1284 keys, as the ID gives them.
            nlohmann::json fields = nlohmann::json::object();
            const std::string text = printable(id);
            // Splits "KEY:value;" items. "MFG:X;MDL:Y;" gives {"MFG":"X","MDL":"Y"}; items without
            // a colon are skipped, and a repeated key keeps its last value.
            for (std::size_t at = 0; at < text.size();) {
                std::size_t semi = text.find(';', at);
                if (semi == std::string::npos) semi = text.size();
                std::string item = text.substr(at, semi - at);
                if (auto colon = item.find(':'); colon != std::string::npos)
                    fields[item.substr(0, colon)] = item.substr(colon + 1);
                at = semi + 1;
            }
            nlohmann::json out{{"printer-name", target.name},
                               {"printer-device-id", text},
                               {"fields", fields}};
            // The replace handler turns bytes that are not UTF-8 into replacement characters,
            // where the default handler would throw.
            std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
            return kExitDone;
        }
        print_bytes(id);
        return kExitDone;
    }

    // A channel given by the person is used even when it lacks the wanted mode bits. Otherwise
    // pick returns the first listed channel that has every wanted bit, or -1 when none has.
    auto pick = [&](std::uint16_t wanted) -> long {
        if (channel_arg >= 0) return channel_arg;
        for (const auto& c : channels)
            if ((c.mode & wanted) == wanted) return static_cast<long>(static_cast<std::uint32_t>(c.channel));
        return -1;
    };
    if (command == "status") {
        long number = pick(kModeStatus);
        // No suitable channel is reported as TW_BAD_CHANNEL, which is not among the codes fail
        // explains further, so it gives exit 1.
        if (number < 0) return fail(target, "status", TW_BAD_CHANNEL);
        int handle = api.TWOpenChannel(kind, printer, static_cast<int>(number));
        // A handle of 0 or less is taken as an error code and passed to fail.
        if (handle <= 0) return fail(target, "open channel", handle);
        std::vector<unsigned char> reply(2048);
        int n = static_cast<int>(reply.size());
        r = api.TWGetStatus(handle, reply.data(), &n);
        if (r == TW_BUFFER_TOO_SMALL) {
            reply.resize(static_cast<size_t>(n));
            r = api.TWGetStatus(handle, reply.data(), &n);
        }
        // The channel is closed before the result is checked, so it is closed on success and on
        // failure alike.
        api.TWCloseChannel(handle);
        if (r < 0) return fail(target, "status", r);
        // A non-negative result is the length of the reply.
        reply.resize(static_cast<size_t>(r));
        if (raw) {
            print_bytes(reply);
            std::printf("%s\n", status_summary(reply).c_str());
            return kExitDone;
        }
        // The reply is decoded together with its channel number. A reply that does not decode
        // gives exit 1 and points to --raw.
        auto state = twtools::describe_status(static_cast<std::uint32_t>(number), reply);
        if (!state) {
            std::fprintf(stderr, "twclient: %s: the status reply on channel %s does not decode (--raw shows it)\n",
                         printer, hex32(static_cast<std::uint32_t>(number)).c_str());
            return kExitRefused;
        }
        if (json)
            std::printf("%s\n", twtools::state_json(target.name, *state).dump(2).c_str());
        else
            std::fputs(twtools::format_state(target.name, *state).c_str(), stdout);
        return kExitDone;
    }
    // command
    long number = pick(kCommandsAndReplies);
    if (number < 0) return fail(target, "command", TW_BAD_CHANNEL);
    int handle = api.TWOpenChannel(kind, printer, static_cast<int>(number));
    if (handle <= 0) return fail(target, "open channel", handle);
    // A failed send closes the channel itself, since the close after the reply is never reached.
    r = api.TWSend(handle, command_bytes.data(), static_cast<int>(command_bytes.size()));
    if (r < 0) {
        api.TWCloseChannel(handle);
        return fail(target, "send", r);
    }
    std::vector<unsigned char> reply(2048);
    int n = static_cast<int>(reply.size());
    // TWReceive is given the same timeout as the watchdog. A second call after TW_BUFFER_TOO_SMALL
    // waits again for the full time.
    r = api.TWReceive(handle, reply.data(), &n, static_cast<int>(timeout));
    if (r == TW_BUFFER_TOO_SMALL) {
        reply.resize(static_cast<size_t>(n));
        r = api.TWReceive(handle, reply.data(), &n, static_cast<int>(timeout));
    }
    api.TWCloseChannel(handle);
    // The API's own timeout gives exit 6 with this message. It is checked before the general
    // failure below.
    if (r == TW_TIMEOUT) {
        std::fprintf(stderr, "twclient: %s: no reply within %ld ms\n", printer, timeout);
        return kExitTimeout;
    }
    if (r < 0) return fail(target, "reply", r);
    reply.resize(static_cast<size_t>(r));
    print_bytes(reply);
    return kExitDone;
}
