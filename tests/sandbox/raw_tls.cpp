/*
 * Opens TCP and TLS connections to the loopback address, over which a test writes chosen bytes,
 * reads replies and sees whether the peer closes. TlsConnection takes its socket from a
 * TcpConnection, and its reads go through fill, which appends decrypted bytes to m_in and notes
 * the end of the stream in m_eof. read_reply cuts complete replies off the front of m_in, while
 * closed_within throws the bytes away. A failed constructor shows in ok(), which has to be checked
 * before sending or reading.
 */
#include "raw_tls.h"

#include "test_pki.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace vexora::test {
namespace {

using Clock = std::chrono::steady_clock;

// One client context for the whole test program, trusting the shared test CA.
SSL_CTX *client_context() {
    static SSL_CTX *ctx = [] {
        // Writing to a connection the server has closed is what these tests do on purpose.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_CTX *made = SSL_CTX_new(TLS_client_method());
        const std::string &pem = TestPki::shared().ca_pem();
        const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        const Cert ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        // The store takes its own reference, so ca may release its one on return.
        X509_STORE_add_cert(SSL_CTX_get_cert_store(made), ca.get());
        SSL_CTX_set_verify(made, SSL_VERIFY_PEER, nullptr);
        return made;
    }();
    return ctx;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
    // The time left is counted from a fixed deadline, so repeated waits don't add up; less than a
    // whole millisecond counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, events, 0};
    return left > 0 && poll(&ready, 1, static_cast<int>(left)) > 0;
}

} // namespace

int port_of(const std::string &base_url) {
    const size_t colon = base_url.rfind(':');
    return colon == std::string::npos ? 0 : std::stoi(base_url.substr(colon + 1));
}

TcpConnection::TcpConnection(int port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

TcpConnection::~TcpConnection() {
    if (m_fd >= 0)
        close(m_fd);
}

bool TcpConnection::send(const std::string &bytes) {
    // Without the flag, a closed peer would raise SIGPIPE in a test that has not created the TLS
    // context.
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool TcpConnection::closed_within(std::chrono::milliseconds time) {
    const auto deadline = Clock::now() + time;
    char buffer[4096];
    while (wait_for(m_fd, POLLIN, deadline))
        if (recv(m_fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    return false;
}

TlsConnection::TlsConnection(int port) : m_tcp(port) {
    if (!m_tcp.ok())
        return;
    m_ssl.reset(SSL_new(client_context()));
    SSL_set_fd(m_ssl.get(), m_tcp.fd());
    SSL_set_tlsext_host_name(m_ssl.get(), "localhost");
    if (SSL_connect(m_ssl.get()) != 1) {
        m_ssl.reset();
        ERR_clear_error();
    }
}

TlsConnection::~TlsConnection() = default;

bool TlsConnection::send(const std::string &bytes) {
    return SSL_write(m_ssl.get(), bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

bool TlsConnection::fill(Clock::time_point deadline) {
    if (m_eof)
        return false;
    // poll does not see bytes OpenSSL has already taken off the socket, so SSL_pending is asked
    // first.
    if (SSL_pending(m_ssl.get()) == 0 && !wait_for(m_tcp.fd(), POLLIN, deadline))
        return false;
    char buffer[16384];
    const int n = SSL_read(m_ssl.get(), buffer, sizeof buffer);
    if (n <= 0) {
        // WANT_READ returns true, so the caller tries again under the same deadline; any other
        // error ends the stream for good.
        m_eof = SSL_get_error(m_ssl.get(), n) != SSL_ERROR_WANT_READ;
        ERR_clear_error();
        return !m_eof;
    }
    m_in.append(buffer, static_cast<size_t>(n));
    return true;
}

int TlsConnection::read_reply(std::chrono::milliseconds time, std::string *body) {
    const auto deadline = Clock::now() + time;
    for (;;) {
        const size_t end = m_in.find("\r\n\r\n");
        if (end != std::string::npos && m_in.starts_with("HTTP/1.1 ")) {
            const int status = std::atoi(m_in.c_str() + 9);
            const size_t field = m_in.find("\r\nContent-Length: ");
            // 18 is the length of the searched text, line break included. A match past the end of
            // the headers lies in a body or a later reply and counts as length 0, as does no
            // match.
            const size_t length = field < end ? std::stoul(m_in.substr(field + 18)) : 0;
            if (status == 100) { // an interim reply: the real one follows
                m_in.erase(0, end + 4);
                continue;
            }
            if (m_in.size() >= end + 4 + length) {
                if (body)
                    *body = m_in.substr(end + 4, length);
                // Bytes of a following reply stay in m_in for the next call.
                m_in.erase(0, end + 4 + length);
                return status;
            }
        }
        if (!fill(deadline))
            return 0;
    }
}

bool TlsConnection::closed_within(std::chrono::milliseconds time) {
    const auto deadline = Clock::now() + time;
    while (fill(deadline))
        m_in.clear();
    return m_eof;
}

} // namespace vexora::test
