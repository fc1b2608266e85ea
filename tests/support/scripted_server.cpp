/*
 * Runs a TLS server on the loopback address inside the test process. One thread accepts
 * connections and starts a thread for each, which reads requests in turn, records them and sends
 * what the current script returns, including deliberate faults. The public methods and these
 * threads meet in Impl, whose mutex guards the script, the recorded requests, the counters, the
 * connection threads and the set of open sockets. The constructor starts the accepting thread
 * last, once the socket listens, and the destructor stops that thread before it wakes and joins
 * the connection threads.
 */
#include "scripted_server.h"

#include "openssl_handles.h"
#include "text/ascii_case.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "socket_compat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace vexora::test {
namespace {

// A status not listed still gets a phrase: 503 goes out as "HTTP/1.1 503 Status".
std::string reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// The pointer leads into this request's own headers, so it lasts only as long as they stay
// unchanged.
const std::string *RawRequest::header(const std::string &name) const {
    const std::string wanted = ascii_lower(name);
    for (const auto &[key, value] : headers)
        if (ascii_lower(key) == wanted)
            return &value;
    return nullptr;
}

struct ScriptedServer::Impl {
    SslCtx ctx;
    int listen_fd = -1; // closed with the Impl, also when the constructor throws
    // By now the acceptor has been joined or was never started, so no thread polls this socket any
    // more.
    ~Impl() {
        if (listen_fd >= 0)
            close_socket(listen_fd);
    }
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> connections;
    // A descriptor stays here from accept until whoever closes it takes it out. Both happen under
    // the mutex, so a number the system has reused is not closed a second time.
    std::set<int> open_fds;
    mutable std::mutex mutex;
    std::function<ScriptedReply(const RawRequest &)> answer = [](const RawRequest &) { return ScriptedReply{}; };
    std::vector<RawRequest> requests;
    size_t accepted = 0;
    size_t resumed = 0;

    void accept_loop() {
        while (!stopping) {
            // accept alone could block for good; the 50 ms limit lets the loop see the stop flag
            // soon after it is set.
            pollfd p{static_cast<decltype(pollfd::fd)>(listen_fd), POLLIN, 0};
            if (poll_sockets(&p, 1, 50) <= 0)
                continue;
            const int fd = static_cast<int>(accept(listen_fd, nullptr, nullptr));
            if (fd < 0)
                continue;
            const int yes = 1; // no Nagle delay between a reply's head and body
            set_socket_option(fd, IPPROTO_TCP, TCP_NODELAY, yes);
            // Held until the thread is stored: a connection that ends at once must wait for this
            // lock before it looks for its descriptor in open_fds, and so finds it there.
            std::lock_guard<std::mutex> guard(mutex);
            ++accepted;
            open_fds.insert(fd);
            connections.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Reads until the buffer holds `size` bytes; false when the peer went away.
    static bool fill(SSL *ssl, std::string &buffer, size_t size) {
        // A read may bring more than was asked for. The surplus stays in the buffer and belongs to
        // the body or the next request.
        char chunk[16384];
        while (buffer.size() < size) {
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer.append(chunk, n);
        }
        return true;
    }

    // SSL_write takes its length as an int, so large data is offered in steps of at most 1 MiB:
    // 2.5 MiB goes as 1, 1 and 0.5.
    static bool write_all(SSL *ssl, const char *data, size_t size) {
        while (size > 0) {
            const int n = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        return true;
    }

    // Lives as long as one connection: handshake, then requests until handle_one says to end, the
    // idle limit passes or the server stops.
    void serve(int fd) {
        Ssl ssl(SSL_new(ctx.get()));
        SSL_set_fd(ssl.get(), fd);
        if (SSL_accept(ssl.get()) == 1) {
            if (SSL_session_reused(ssl.get())) {
                std::lock_guard<std::mutex> guard(mutex);
                ++resumed;
            }
            std::string buffer;
            bool notify = false;
            int idle_close_ms = -1;
            while (!stopping && handle_one(ssl.get(), fd, buffer, notify, idle_close_ms)) {
                // Bytes already in the buffer or decrypted inside OpenSSL would not make the
                // socket readable, so polling is meaningful only when both are empty.
                if (idle_close_ms >= 0 && buffer.empty() && SSL_pending(ssl.get()) == 0 && !readable(fd, idle_close_ms))
                    break;
            }
            if (notify)
                SSL_shutdown(ssl.get());
        }
        // SSL_set_fd leaves closing the socket to the caller, so the TLS object goes first, while
        // the descriptor is still this connection's.
        ssl.reset();
        std::lock_guard<std::mutex> guard(mutex);
        // erase finds nothing when the destructor has already closed the socket to wake this
        // thread; then it must not be closed again.
        if (open_fds.erase(fd))
            close_socket(fd);
    }

    static bool readable(int fd, int timeout_ms) {
        pollfd p{static_cast<decltype(pollfd::fd)>(fd), POLLIN, 0};
        return poll_sockets(&p, 1, timeout_ms) > 0;
    }

    // Keeps the connection open and silent until the client gives up or the server stops.
    void wait_until_gone(int fd) {
        // Bytes the client sends meanwhile are only peeked at and count as still open; an end of
        // stream or a receive error ends the wait.
        while (!stopping && peer_still_open(fd))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    // One request and its reply; false when the connection is done, with notify set when it is to
    // end with close_notify.
    bool handle_one(SSL *ssl, int fd, std::string &buffer, bool &notify, int &idle_close_ms) {
        // Asking for one byte more than the buffer holds forces at least one read a round, until
        // the blank line that ends the head has come.
        size_t head_end;
        while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!fill(ssl, buffer, buffer.size() + 1))
                return false;
        RawRequest request;
        const std::string head = buffer.substr(0, head_end);
        size_t line_end = head.find("\r\n");
        request.request_line = head.substr(0, line_end);
        // For "POST /Domain.List HTTP/1.1" the blanks are at 4 and 17, so the path is the 12
        // characters from 5. With fewer than two blanks the path stays empty.
        const size_t sp1 = request.request_line.find(' '), sp2 = request.request_line.rfind(' ');
        request.method = request.request_line.substr(0, sp1);
        request.path = sp2 > sp1 ? request.request_line.substr(sp1 + 1, sp2 - sp1 - 1) : "";
        size_t content_length = 0;
        bool close_after = false;
        // The head was cut before its final line end, so the last header line runs to the end of
        // the head. A request with no headers skips the loop.
        for (size_t at = line_end == std::string::npos ? head.size() : line_end + 2; at < head.size();) {
            size_t end = head.find("\r\n", at);
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(at, end - at);
            request.header_lines.push_back(line);
            const size_t colon = line.find(':');
            // A line without a colon is kept as a name with an empty value.
            std::string name = line.substr(0, colon), value;
            if (colon != std::string::npos) {
                value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
            }
            // Only this header tells the body's length; without it the body counts as empty. If it
            // is repeated, the last one wins.
            if (ascii_lower(name) == "content-length")
                content_length = std::stoul(value.empty() ? "0" : value);
            if (ascii_lower(name) == "connection" && ascii_lower(value) == "close")
                close_after = true;
            request.headers.emplace_back(name, value);
            at = end + 2;
        }
        // The 4 bytes are the blank line's "\r\n\r\n". What follows is the start of the body, and
        // whatever remains after the body is left for the next call.
        buffer.erase(0, head_end + 4);
        if (!fill(ssl, buffer, content_length))
            return false;
        request.body = buffer.substr(0, content_length);
        buffer.erase(0, content_length);

        // The script is copied under the lock but run outside it, so it may call the server's own
        // methods, such as requests(), without a deadlock. The request is recorded first and is
        // already among them.
        std::function<ScriptedReply(const RawRequest &)> script;
        {
            std::lock_guard<std::mutex> guard(mutex);
            requests.push_back(request);
            script = answer;
        }
        const ScriptedReply reply = script(request);
        // A reference to either string, valid because the reply outlives every use of it below.
        const std::string &body = reply.shared_body ? *reply.shared_body : reply.body;
        if (reply.fault == ScriptedReply::Fault::close_without_reply)
            return false;
        idle_close_ms = reply.idle_close_ms;
        if (reply.delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        if (reply.fault == ScriptedReply::Fault::stall_before_reply) {
            wait_until_gone(fd);
            return false;
        }

        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        out += "Content-Type: text/xml; charset=utf-8\r\n";
        const bool chunked = reply.framing == ScriptedReply::Framing::chunked;
        if (chunked)
            out += "Transfer-Encoding: chunked\r\n";
        else if (reply.framing == ScriptedReply::Framing::length)
            out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        for (const std::string &line : reply.extra_header_lines)
            out += line + "\r\n";
        // Without a length or chunks the client can tell the body's end only by the connection
        // closing, so that framing forces a close.
        close_after = close_after || reply.close_after || reply.framing == ScriptedReply::Framing::close;
        if (close_after)
            out += "Connection: close\r\n";
        out += "\r\n";
        // The faults that get this far send half the body under a head that promises all of it: of
        // 10 bytes, Content-Length says 10 and 5 are sent.
        const bool partial = reply.fault != ScriptedReply::Fault::none;
        const size_t body_bytes = partial ? body.size() / 2 : body.size();
        if (!write_all(ssl, out.data(), out.size()))
            return false;
        // With drip_bytes 4 a body of 10 goes as 4, 4 and 2, with a pause before the second and
        // third. The minimum of 1 keeps the step above zero for an empty body.
        const size_t piece = reply.drip_bytes > 0 ? reply.drip_bytes : std::max<size_t>(body_bytes, 1);
        for (size_t at = 0; at < body_bytes; at += piece) {
            if (stopping)
                return false;
            if (at > 0 && reply.drip_interval_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(reply.drip_interval_ms));
            const size_t n = std::min(piece, body_bytes - at);
            std::string framed;
            // A chunk is its size in hexadecimal, a line end, the data and another line end; 26
            // bytes start with "1a".
            if (chunked) {
                char size_line[32];
                std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
                framed = size_line + body.substr(at, n) + "\r\n";
            }
            const bool written =
                chunked ? write_all(ssl, framed.data(), framed.size()) : write_all(ssl, body.data() + at, n);
            if (!written)
                return false;
        }
        // The closing zero chunk is left out of a cut body, or the client would take the half for
        // the whole.
        if (chunked && !partial && !write_all(ssl, "0\r\n\r\n", 5))
            return false;
        // The option acts when serve closes the socket. notify is still false here, so no
        // close_notify goes out before the reset.
        if (reply.fault == ScriptedReply::Fault::reset_mid_body) {
            linger hard{1, 0}; // close with a reset, not an orderly end
            set_socket_option(fd, SOL_SOCKET, SO_LINGER, hard);
            return false;
        }
        if (reply.fault == ScriptedReply::Fault::stall_mid_body) {
            wait_until_gone(fd);
            return false;
        }
        notify = close_after && reply.close_notify;
        return !close_after;
    }
};

ScriptedServer::ScriptedServer() : ScriptedServer(TestPki::shared().issue()) {}

ScriptedServer::ScriptedServer(const IssuedCertificate &certificate) : m_impl(std::make_unique<Impl>()) {
    m_impl->ctx.reset(SSL_CTX_new(TLS_server_method()));
    const Bio cert_bio(BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size())));
    const Bio key_bio(BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size())));
    const Cert cert(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
    const Key key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    const bool loaded = m_impl->ctx && cert && key && SSL_CTX_use_certificate(m_impl->ctx.get(), cert.get()) == 1 &&
                        SSL_CTX_use_PrivateKey(m_impl->ctx.get(), key.get()) == 1;
    if (!loaded)
        throw std::runtime_error("scripted server: certificate");

    m_impl->listen_fd = open_socket();
    const int yes = 1;
    set_socket_option(m_impl->listen_fd, SOL_SOCKET, SO_REUSEADDR, yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers can run side by side; getsockname reads
    // back which one it was.
    address.sin_port = 0;
    if (bind(m_impl->listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(m_impl->listen_fd, 64) != 0)
        throw std::runtime_error("scripted server: listen");
    socklen_t length = sizeof address;
    getsockname(m_impl->listen_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, as the thread uses the context and the listening socket. Clients that connect
    // earlier wait in the listen queue.
    m_impl->acceptor = std::thread([this] { m_impl->accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
    // The acceptor is joined first, so no connection can be added after the sockets below are
    // woken.
    m_impl->stopping = true;
    m_impl->acceptor.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> guard(m_impl->mutex);
        // wake_reader tells whether it closed the socket. If so the entry goes now; if not it
        // stays, and the connection's own thread closes it.
        for (auto fd = m_impl->open_fds.begin(); fd != m_impl->open_fds.end();)
            fd = wake_reader(*fd) ? m_impl->open_fds.erase(fd) : std::next(fd);
        connections.swap(m_impl->connections);
    }
    // Joined without the lock, because each connection thread takes it once more before it ends.
    for (std::thread &t : connections)
        t.join();
}

std::string ScriptedServer::base_url() const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/";
}

// A request whose script was already copied is still answered by the old one.
void ScriptedServer::script(std::function<ScriptedReply(const RawRequest &)> answer) {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->answer = std::move(answer);
}

void ScriptedServer::reply_body(std::string body) {
    auto shared = std::make_shared<const std::string>(std::move(body));
    script([shared](const RawRequest &) {
        ScriptedReply reply;
        reply.shared_body = shared;
        return reply;
    });
}

// With two bodies the third request takes min(2, 1) = 1, the last again. The position sits behind
// a shared pointer because the function is copied for each request and the copies must advance
// together.
void ScriptedServer::reply_bodies(std::vector<std::string> bodies) {
    auto shared = std::make_shared<std::vector<std::string>>(std::move(bodies));
    auto next = std::make_shared<size_t>(0);
    script([shared, next](const RawRequest &) {
        if (shared->empty())
            return ScriptedReply{};
        const size_t at = std::min(*next, shared->size() - 1);
        ++*next;
        return ScriptedReply{200, (*shared)[at], {}, {}};
    });
}

// Returns a copy, as connection threads may go on adding requests.
std::vector<RawRequest> ScriptedServer::requests() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->requests;
}

size_t ScriptedServer::request_count() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->requests.size();
}

size_t ScriptedServer::connection_count() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->accepted;
}

size_t ScriptedServer::resumed_count() const {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    return m_impl->resumed;
}

// The connection and resumption counts are kept.
void ScriptedServer::clear_requests() {
    std::lock_guard<std::mutex> guard(m_impl->mutex);
    m_impl->requests.clear();
}

} // namespace vexora::test
