#pragma once
// A real HTTPS server on 127.0.0.1 that records every raw request and answers what a test scripts.
// Raw OpenSSL over sockets, so header lines are seen exactly as they came, in order.

#include "test_pki.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexora::test {

struct RawRequest {
    std::string request_line;              // "POST /Domain.List HTTP/1.1"
    std::string method, path;              // "POST", "/Domain.List"
    std::vector<std::string> header_lines; // in order, without the line ends
    std::string body;
    // The value of the first header of that name (case ignored); nullptr when absent.
    const std::string *header(const std::string &name) const;
    std::vector<std::pair<std::string, std::string>> headers; // name, value, in order
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::vector<std::string> extra_header_lines; // e.g. "Location: https://..."
    // Misbehaviour, for fault tests.
    enum class Fault {
        none,
        close_without_reply,
        reset_mid_body,
        stall_mid_body,
        stall_before_reply
    } fault = Fault::none;
    // The body in pieces of drip_bytes, one every drip_interval_ms (0: all at once).
    size_t drip_bytes = 0;
    int drip_interval_ms = 0;
    // When set, the body instead of `body`: a large reply is not copied for every request.
    std::shared_ptr<const std::string> shared_body = {};
    // How the body's end is told: a Content-Length, the chunked transfer coding, or neither, so
    // that the body ends where the connection does (the server closes after it).
    enum class Framing { length, chunked, close } framing = Framing::length;
    // The server closes the connection after this reply.
    bool close_after = false;
    // When it closes, whether it ends TLS with close_notify first or just drops the connection.
    bool close_notify = false;
    // Waits this long before the reply's head: a slow service.
    int delay_ms = 0;
    // Keeps the connection after this reply, as it says, but closes it once it has been idle this
    // long (-1: never), as a service ends kept-alive connections.
    int idle_close_ms = -1;
};

class ScriptedServer {
public:
    // Serves with a certificate of the shared test PKI unless one is given.
    ScriptedServer();
    explicit ScriptedServer(const IssuedCertificate &certificate);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    int port() const { return m_port; }
    std::string base_url() const; // "https://127.0.0.1:PORT/"

    // Every later request is answered by the script (default: 200 with an empty body).
    void script(std::function<ScriptedReply(const RawRequest &)> answer);
    // Shorthand: always the same body with status 200.
    void reply_body(std::string body);
    // Answers in turn; the last one is repeated.
    void reply_bodies(std::vector<std::string> bodies);

    std::vector<RawRequest> requests() const;
    size_t request_count() const;
    size_t connection_count() const; // TCP connections accepted so far
    size_t resumed_count() const;    // of them, those whose TLS handshake resumed a session
    void clear_requests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace vexora::test
