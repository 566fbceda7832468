/*
 * Parses the start of one HTTP/1.x request out of a growing buffer and builds the reply bytes.
 * parse_request walks the buffer line by line: the first line goes to parse_request_line, each
 * later line to is_header_line, and a blank line completes the block. It keeps no state between
 * calls, so a caller passes the whole buffer again after each read. serialise_response takes its
 * status text from reason_phrase.
 */
#include "tools/exporter/http_request.h"

#include <cstdio>

namespace twexporter {
namespace {

// RFC 9110's token characters, for the method and header names.
bool is_token_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    for (char t : std::string_view("!#$%&'*+-.^_`|~"))
        if (c == t) return true;
    return false;
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_token_char(c)) return false;
    return true;
}

// Visible ASCII, as an origin-form target must be.
bool is_target(std::string_view s) {
    if (s.empty() || s.front() != '/') return false;
    for (char c : s)
        if (c <= 0x20 || c >= 0x7F) return false;
    return true;
}

// Only the unfinished first line is checked, to refuse it early. A space is allowed, but a tab or
// any other byte outside printable ASCII except CR is not.
bool could_start_request_line(std::string_view partial) {
    for (char c : partial)
        if ((c < 0x20 && c != '\r') || c >= 0x7F) return false;
    return true;
}

// A line ends with CRLF; a bare LF is taken too, as most servers do.
std::string_view strip_cr(std::string_view line) {
    // Only one trailing CR is removed; the caller has already cut off the LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The line must hold exactly two spaces. "GET /metrics?x=1 HTTP/1.1" gives method "GET" and path
// "/metrics". A doubled space, a fourth field or an empty part fails.
bool parse_request_line(std::string_view line, HttpRequest& out) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return false;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!is_token(method) || !is_target(target)) return false;
    if (version != "HTTP/1.0" && version != "HTTP/1.1") return false;
    out.method = method;
    out.path = target.substr(0, target.find('?'));
    return true;
}

// The name before the colon must be a non-empty token, so "Host : x" fails on the space. In the
// value, tab is the only control character allowed.
bool is_header_line(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return false;
    for (char c : line.substr(colon + 1))
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    return true;
}

// Any status not listed gets the phrase "Error".
const char* reason_phrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

}  // namespace

ParsedRequest parse_request(std::string_view received, std::size_t limit) {
    ParsedRequest result;
    std::size_t at = 0;
    bool first = true;
    while (true) {
        const auto newline = received.find('\n', at);
        if (newline == std::string_view::npos) {
            // The line so far already passes the limit, or cannot become a
            // request line (a TLS hello, binary noise): no need to wait for it.
            if (received.size() > limit) result.outcome = RequestParse::TooLarge;
            else if (first && !could_start_request_line(received.substr(at))) result.outcome = RequestParse::Malformed;
            return result;
        }
        // newline + 1 counts every byte from the buffer's start through this LF, so the limit
        // bounds the whole header block. With a limit of 8192, an LF at index 8192 gives 8193,
        // which is TooLarge.
        if (newline + 1 > limit) {
            result.outcome = RequestParse::TooLarge;
            return result;
        }
        const std::string_view line = strip_cr(received.substr(at, newline - at));
        at = newline + 1;
        if (first) {
            // An empty first line fails here as well, so blank lines before the request line are
            // not skipped.
            if (!parse_request_line(line, result.request)) {
                result.outcome = RequestParse::Malformed;
                return result;
            }
            first = false;
            continue;
        }
        // Any bytes after the blank line are left unexamined.
        if (line.empty()) {
            result.outcome = RequestParse::Complete;
            return result;
        }
        if (!is_header_line(line)) {
            result.outcome = RequestParse::Malformed;
            return result;
        }
    }
}

std::string serialise_response(const HttpResponse& response, bool head_only) {
    char head[160];
    // Content-Length is the body's size even when head_only is set, so a HEAD reply announces the
    // length a GET would send.
    std::snprintf(head, sizeof head, "HTTP/1.1 %d %s\r\nContent-Length: %zu\r\nConnection: close\r\n", response.status,
                  reason_phrase(response.status), response.body.size());
    std::string out = head;
    if (!response.content_type.empty()) out += "Content-Type: " + response.content_type + "\r\n";
    if (!response.allow.empty()) out += "Allow: " + response.allow + "\r\n";
    out += "\r\n";
    if (!head_only) out += response.body;
    return out;
}

}  // namespace twexporter
