// The one HTTP request the exporter reads per connection: its request line and
// header block, judged from the bytes received so far. Input is untrusted and
// may stop anywhere; nothing is read past the bytes given, and nothing past
// the size limit is waited for. A body is never read (GET and HEAD carry
// none); the connection closes after the reply. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace twexporter {

enum class RequestParse {
    Incomplete,  // no end of the header block yet: read on
    Complete,
    Malformed,   // 400
    TooLarge,    // the header block passes the limit: 431
};

struct HttpRequest {
    std::string method;  // "GET"
    std::string path;    // "/metrics", the query removed
};

struct ParsedRequest {
    RequestParse outcome = RequestParse::Incomplete;
    HttpRequest request;  // when Complete
};

// Judges `received`, the bytes of the connection so far. A header block
// longer than `limit` bytes (its blank line included) is TooLarge; a request
// line or header line that cannot be HTTP/1.x is Malformed as soon as it
// is whole.
ParsedRequest parse_request(std::string_view received, std::size_t limit);

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string allow;  // the Allow header of a 405
};

// The status line, headers and (unless `head_only`) body, with
// "Connection: close".
std::string serialise_response(const HttpResponse& response, bool head_only);

}  // namespace twexporter
