#pragma once
// A small HTTPS/1.1 server over OpenSSL that slow or silent peers cannot starve: each connection
// is served by its own thread with deadlines for the handshake and headers, the body and idle
// keep-alive; at most max_connections are served at once, and the rest wait in the kernel's
// accept queue rather than on a thread of ours.

#include "http_message.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexora::sandbox {

struct ServerState;

struct ServerLimits {
    std::chrono::milliseconds header_time{5000};      // from accept (handshake included), or from the last reply
    std::chrono::milliseconds body_time{5000};        // from the end of the headers
    std::chrono::milliseconds write_stall{5000};      // a reply's bytes must keep moving
    std::size_t min_write_bytes_per_second = 1 << 20; // and a whole reply go at this rate at least
    std::size_t max_connections = 1000;
    std::size_t max_header_bytes = 16 * 1024;
    std::size_t max_header_lines = 100;
    std::size_t max_body_bytes = 64 * 1024;
};

struct HttpHandlers {
    // Runs once the headers are in; a response refuses the request without reading its body.
    std::function<std::optional<HttpResponse>(const HttpRequest &)> check_head;
    std::function<HttpResponse(const HttpRequest &)> answer;
    // Every request that did not reach answer (refused by check_head or by the server itself:
    // malformed, too large, too slow), with the status it got.
    std::function<void(const HttpRequest &, int status)> refused;
};

class HttpsServer {
public:
    // Nothing, with the reason in error, when the certificate or key cannot be used.
    static std::unique_ptr<HttpsServer> create(const std::string &cert_file, const std::string &key_file,
                                               ServerLimits limits, std::string &error);
    ~HttpsServer();
    HttpsServer(const HttpsServer &) = delete;
    HttpsServer &operator=(const HttpsServer &) = delete;

    // Listens on 127.0.0.1; the port (a free one for 0), or -1.
    int listen_on_loopback(int port);
    // Serves until the process ends.
    [[noreturn]] void serve(HttpHandlers handlers);

private:
    HttpsServer() = default;
    std::shared_ptr<ServerState> m_shared;
    int m_listener = -1;
};

} // namespace vexora::sandbox
