/*
 * Parses and builds twprinter device URIs. parse_device_uri checks the scheme, splits off the
 * query at the first '?', drops one trailing slash, and percent-decodes the printer name. It then
 * reads the timeout and wait items, returning a reason string at the first thing it refuses.
 * make_device_uri builds the name part only, percent-encoding every byte outside letters, digits
 * and -._~.
 */
#include "tools/cups_backend/device_uri.h"

#include <charconv>

namespace twcups {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; false on a broken escape or an encoded NUL.
bool decode(std::string_view in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // An escape needs two characters after the '%'. For "ab%4" (size 4), i is 2 and 2+2 >= 4,
        // so it is refused.
        if (i + 2 >= in.size()) return false;
        const int high = hex_digit(in[i + 1]), low = hex_digit(in[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return false;
        // "%41" gives 4*16+1 = 65, which is 'A'.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// A whole number from `lowest` to `highest`.
bool number(std::string_view text, int lowest, int highest, int& out) {
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars takes no leading '+' or space, and the end check refuses trailing text. So
    // "10ms", "" and " 5" all fail, as does any value outside [lowest, highest].
    if (ec != std::errc() || end != text.data() + text.size() || v < lowest || v > highest) return false;
    out = v;
    return true;
}

}  // namespace

std::variant<DeviceUri, std::string> parse_device_uri(std::string_view uri) {
    const std::string prefix = std::string(kScheme) + "://";
    if (uri.substr(0, prefix.size()) != prefix) return "not a " + std::string(kScheme) + ":// URI";
    std::string_view rest = uri.substr(prefix.size());
    std::string_view query;
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        query = rest.substr(q + 1);
        rest = rest.substr(0, q);
    }
    // A trailing slash is what some tools add after a host; nothing else may follow.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // The slash check runs before decoding, so an encoded %2F survives as a character of the name.
    if (rest.find('/') != std::string_view::npos) return "a printer name has no '/' (encode it as %2F)";
    DeviceUri out;
    if (!decode(rest, out.printer)) return "a broken %-escape in the printer name";
    if (out.printer.empty()) return "no printer name after " + prefix;
    // The port test runs on the decoded name, so "%5C%5CSRV%5Cp" becomes \\SRV\p and is a port.
    out.is_port = out.printer.rfind("\\\\", 0) == 0;
    while (!query.empty()) {
        const auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // Empty items, from "&&" or a trailing '&', are skipped.
        if (item.empty()) continue;
        const auto eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        // A key with no '=' gets an empty value, which number() refuses.
        const std::string_view value = eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1);
        if (key == "timeout") {
            // 3600*1000 ms is one hour. When a key repeats, each item overwrites the last, so
            // "timeout=5&timeout=7" gives 7.
            if (!number(value, 1, 3600 * 1000, out.timeout_ms))
                return "timeout must be 1 to 3600000 ms, not '" + std::string(value) + "'";
        } else if (key == "wait") {
            // 7*24*3600 = 604800 s, one week; 0 is allowed.
            if (!number(value, 0, 7 * 24 * 3600, out.wait_seconds))
                return "wait must be 0 to 604800 s, not '" + std::string(value) + "'";
        } else {
            return "unknown option '" + std::string(key) + "' (timeout and wait are known)";
        }
    }
    return out;
}

std::string make_device_uri(std::string_view printer) {
    std::string out = std::string(kScheme) + "://";
    constexpr char kHex[] = "0123456789ABCDEF";
    // Bytes are read as unsigned, so c >> 4 stays in 0..15 for bytes of 128 and over. A space
    // (0x20) becomes "%20", and a byte 0xC3 becomes "%C3".
    for (unsigned char c : printer) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace twcups
