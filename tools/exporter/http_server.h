// The exporter's HTTP/1.1 server: one listening TCP socket, one thread per
// connection, one request per connection (the reply closes it).
//
// What it bounds, so that no client can hold it:
//   - the time a request may take to arrive (ServerLimits::request_timeout_ms,
//     counted from the connection): a client that stops half way gets 408 and
//     is closed; the same bound holds for writing the reply to a client that
//     does not read;
//   - the size of the request's header block (431 beyond it);
//   - the connections served at once (503 beyond them, answered at once
//     without a thread).
// Each connection runs in its own thread, so a slow client or a slow handler
// (a scrape waiting on a printer) never delays another client.
//
// Threads: create() and serve() from one thread; the handler runs on the
// connection threads, several at once. serve() blocks until its stop
// descriptor becomes readable, then stops accepting, ends the reads of open
// connections, and returns once their threads have ended (a handler already
// running finishes its reply first).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/win_error.h"
#include "tools/exporter/http_request.h"

namespace twexporter {

struct ServerLimits {
    int request_timeout_ms = 5000;
    std::size_t max_request_bytes = 8192;
    int max_clients = 16;
};

// "127.0.0.1:9632", "[::1]:9632": a numeric address and a port.
struct ListenAddress {
    std::string host;
    std::uint16_t port = 0;
};
std::optional<ListenAddress> parse_listen_address(std::string_view text);

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpServer {
public:
    // Binds and listens; a port of 0 takes a free one (port() says which).
    static platform::Result<std::unique_ptr<HttpServer>> create(const ListenAddress& address, ServerLimits limits,
                                                                RequestHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    void serve(int stop_fd);

    struct Inner;

private:
    explicit HttpServer(std::unique_ptr<Inner> inner);
    std::unique_ptr<Inner> inner_;
};

}  // namespace twexporter
