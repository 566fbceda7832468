// The server keeps its connections in a list the accepting thread owns: each
// holds its socket and thread, and says when it is finished, so that the
// accepting thread joins finished threads as it goes and, at the stop, shuts
// the sockets' reading side down to wake every thread still waiting on a
// client. Sockets are opened close-on-exec: the scrapes start probe
// processes, which must not keep a client's connection open.
#include "tools/exporter/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace twexporter {
namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes all of `bytes` unless the client does not take them by `deadline`.
void send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        const int left = ms_left(deadline);
        if (left == 0) return;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, left) < 0 && errno != EINTR) return;
    }
}

// Closing a socket with unread input makes the kernel reset the connection,
// which can throw away the reply before the client reads it (a refused
// request usually has more behind it). So the rest is read and dropped, a
// bounded amount for a bounded time, until the client closes its side.
void linger_until_client_closes(int fd) {
    constexpr std::size_t kMaxDrained = 64 * 1024;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    std::size_t drained = 0;
    char buffer[4096];
    while (drained < kMaxDrained) {
        pollfd p{fd, POLLIN, 0};
        const int left = ms_left(deadline);
        if (left == 0 || ::poll(&p, 1, left) <= 0) return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        drained += static_cast<std::size_t>(n);
    }
}

HttpResponse plain(int status, std::string body) { return {status, "text/plain; charset=utf-8", std::move(body), {}}; }

}  // namespace

struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
};

struct HttpServer::Inner {
    int listen_fd = -1;
    std::uint16_t port = 0;
    ServerLimits limits;
    RequestHandler handler;
    std::list<std::unique_ptr<Connection>> connections;  // the accepting thread's alone

    void serve_connection(Connection& c);
    void join_finished();
};

void HttpServer::Inner::serve_connection(Connection& c) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.request_timeout_ms);
    std::string received;
    HttpResponse response;
    bool head_only = false;
    while (true) {
        const ParsedRequest parsed = parse_request(received, limits.max_request_bytes);
        if (parsed.outcome == RequestParse::Complete) {
            head_only = parsed.request.method == "HEAD";
            response = handler(parsed.request);
            break;
        }
        if (parsed.outcome == RequestParse::Malformed) {
            response = plain(400, "malformed request\n");
            break;
        }
        if (parsed.outcome == RequestParse::TooLarge) {
            response = plain(431, "request header block too large\n");
            break;
        }
        const int left = ms_left(deadline);
        if (left == 0) {
            response = plain(408, "the request did not arrive in time\n");
            break;
        }
        pollfd p{c.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, left);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        char buffer[2048];
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the client left, or the server stops
        received.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string bytes = serialise_response(response, head_only);
    send_all(c.fd, bytes, Clock::now() + std::chrono::milliseconds(limits.request_timeout_ms));
    ::shutdown(c.fd, SHUT_WR);
    linger_until_client_closes(c.fd);
}

void HttpServer::Inner::join_finished() {
    for (auto it = connections.begin(); it != connections.end();) {
        if (!(*it)->finished.load()) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        ::close((*it)->fd);
        it = connections.erase(it);
    }
}

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port_text = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    unsigned port = 0;
    auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return std::nullopt;
    in6_addr v6;
    in_addr v4;
    const std::string h(host);
    if (::inet_pton(AF_INET, h.c_str(), &v4) != 1 && ::inet_pton(AF_INET6, h.c_str(), &v6) != 1) return std::nullopt;
    return ListenAddress{h, static_cast<std::uint16_t>(port)};
}

platform::Result<std::unique_ptr<HttpServer>> HttpServer::create(const ListenAddress& address, ServerLimits limits,
                                                                 RequestHandler handler) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (int e = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); e != 0)
        return platform::Error{platform::ERROR_INVALID_PARAMETER, address.host + ": " + ::gai_strerror(e)};
    const std::string where = address.host + ":" + port;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        return platform::errno_error("socket", where, errno);
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int bound = ::bind(fd, found->ai_addr, found->ai_addrlen);
    const int bind_error = errno;
    ::freeaddrinfo(found);
    if (bound != 0 || ::listen(fd, 64) != 0) {
        const int e = bound != 0 ? bind_error : errno;
        ::close(fd);
        return platform::errno_error(bound != 0 ? "bind" : "listen", where, e);
    }
    sockaddr_storage actual{};
    socklen_t length = sizeof actual;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&actual), &length);
    auto inner = std::make_unique<Inner>();
    inner->listen_fd = fd;
    inner->port = ntohs(actual.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&actual)->sin6_port
                                                     : reinterpret_cast<sockaddr_in*>(&actual)->sin_port);
    inner->limits = limits;
    inner->handler = std::move(handler);
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(inner)));
}

HttpServer::HttpServer(std::unique_ptr<Inner> inner) : inner_(std::move(inner)) {}

HttpServer::~HttpServer() {
    for (auto& c : inner_->connections) {
        ::shutdown(c->fd, SHUT_RD);
        c->thread.join();
        ::close(c->fd);
    }
    if (inner_->listen_fd >= 0) ::close(inner_->listen_fd);
}

std::uint16_t HttpServer::port() const { return inner_->port; }

void HttpServer::serve(int stop_fd) {
    Inner& s = *inner_;
    while (true) {
        pollfd fds[2] = {{s.listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        // Finished threads are joined at least this often when no one connects.
        const int ready = ::poll(fds, 2, 1000);
        s.join_finished();
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        if (fds[1].revents) break;
        if (!fds[0].revents) continue;
        const int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: let connections finish before the next try.
            if (errno == EMFILE || errno == ENFILE) ::poll(&fds[1], 1, 100);
            continue;
        }
        auto turn_away = [fd] {
            const std::string busy = serialise_response(plain(503, "too many clients at once\n"), false);
            (void)::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
        };
        if (static_cast<int>(s.connections.size()) >= s.limits.max_clients) {
            turn_away();
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        Connection* raw = c.get();
        try {
            c->thread = std::thread([&s, raw] {
                s.serve_connection(*raw);
                raw->finished.store(true);
            });
        } catch (const std::system_error&) {
            turn_away();  // no thread to be had now
            continue;
        }
        s.connections.push_back(std::move(c));
    }
    ::close(s.listen_fd);
    s.listen_fd = -1;
    for (auto& c : s.connections) ::shutdown(c->fd, SHUT_RD);
    for (auto& c : s.connections) {
        c->thread.join();
        ::close(c->fd);
    }
    s.connections.clear();
}

}  // namespace twexporter
