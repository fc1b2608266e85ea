#pragma once
// Raw connections to a server on 127.0.0.1, for traffic no HTTP library would send: plain TCP
// that stays silent, and TLS (trusting the shared test CA) that writes exactly the bytes given.

#include "openssl_handles.h"

#include <chrono>
#include <memory>
#include <string>

namespace vexora::test {

// The port of an address such as "https://127.0.0.1:PORT/".
int port_of(const std::string &base_url);

class TcpConnection {
public:
    explicit TcpConnection(int port); // connected, or !ok()
    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;
    bool ok() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    bool send(const std::string &bytes);
    // True when the peer closes (or resets) the connection within the time.
    bool closed_within(std::chrono::milliseconds time);

private:
    int m_fd = -1;
};

class TlsConnection {
public:
    explicit TlsConnection(int port); // connected and handshaken, or !ok()
    ~TlsConnection();
    TlsConnection(const TlsConnection &) = delete;
    TlsConnection &operator=(const TlsConnection &) = delete;
    bool ok() const { return m_ssl != nullptr; }
    bool send(const std::string &bytes);
    // The status of the next reply, its body read by Content-Length; 0 when the connection
    // closed or nothing complete arrived within the time.
    int read_reply(std::chrono::milliseconds time, std::string *body = nullptr);
    // True when the peer closes the connection within the time (replies before it are skipped).
    bool closed_within(std::chrono::milliseconds time);

private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    TcpConnection m_tcp;
    Ssl m_ssl;
    std::string m_in;
    bool m_eof = false;
};

} // namespace vexora::test
