/*
 * Serves HTTP over TLS on a loopback socket, with one detached thread for each accepted
 * connection. HttpsServer is used in a fixed order: create loads the certificate,
 * listen_on_loopback opens the socket, then serve accepts for as long as the process runs. Each
 * thread enters through run_connection and builds a Connection, whose serve method collects
 * decrypted bytes in one buffer, cuts requests from it and passes them to the handlers. All TLS
 * input and output before the closing steps goes through drive, which turns a non-blocking socket
 * into calls with a deadline. The threads share one ServerState.
 */
#include "https_server.h"

#include "name_rules.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexora::sandbox {
namespace {

using Clock = std::chrono::steady_clock;

struct CtxDeleter {
    void operator()(SSL_CTX *ctx) const { SSL_CTX_free(ctx); }
};
struct SslDeleter {
    void operator()(SSL *ssl) const { SSL_free(ssl); }
};

// Each connection thread needs little stack: buffers and replies live on the heap.
constexpr size_t connection_stack_bytes = 1024 * 1024;

} // namespace

// The mutex guards active alone. The context, limits and handlers are set before the first
// connection thread starts and are then read without a lock, so they must not change while
// serving. Handlers run on several connection threads at once and must allow for that.
struct ServerState {
    std::unique_ptr<SSL_CTX, CtxDeleter> ctx;
    ServerLimits limits;
    HttpHandlers handlers;
    std::mutex mutex;
    std::condition_variable slot_free;
    size_t active = 0;
};

namespace {

// One accepted connection, served start to end by one thread.
class Connection {
public:
    Connection(ServerState &shared, int fd) : m_shared(shared), m_fd(fd) {}
    // The order matters: the close_notify needs both the TLS object and the open descriptor.
    // SSL_set_fd does not hand the descriptor over to OpenSSL, so it is closed here, once.
    ~Connection() {
        if (m_ssl && m_handshaken)
            SSL_shutdown(m_ssl.get()); // one try: the peer's answer is not awaited
        m_ssl.reset();
        close(m_fd);
        ERR_clear_error();
    }
    void serve();

private:
    // Here closed stands for every failure except a passed deadline, TLS protocol errors included.
    enum class Io { ok, closed, timeout };
    bool wait(short events, Clock::time_point deadline);
    // Drives one TLS call that may want to read or write; ok when it succeeded.
    template <class Call> Io drive(Call &&call, Clock::time_point deadline);
    Io read_more(Clock::time_point deadline);
    bool write_all(std::string_view data);
    void refuse(const HttpRequest &request, HttpResponse response);

    ServerState &m_shared;
    int m_fd;
    std::unique_ptr<SSL, SslDeleter> m_ssl;
    // True while a close_notify may still be sent: set after the handshake, cleared by refuse once
    // it has sent its own.
    bool m_handshaken = false;
    // Decrypted bytes not yet used. It outlives a single request, because one read can bring the
    // end of one request and the start of the next.
    std::string m_in;
};

// The deadline is a fixed moment and the time left is worked out anew each round, so interrupting
// signals cannot stretch it. Fractions are cut off: 0.7 ms left counts as 0 and ends the wait.
bool Connection::wait(short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd ready{m_fd, events, 0};
        const int n = poll(&ready, 1, static_cast<int>(left));
        // Hang-ups and socket errors also count as ready; the I/O call that follows then reports
        // them.
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Makes the call first and waits only when it cannot go on, so data already at hand is still taken
// after the deadline has passed. The direction to wait for comes from OpenSSL's error, not from
// the kind of call, since a TLS read may need to write and the reverse.
template <class Call> Connection::Io Connection::drive(Call &&call, Clock::time_point deadline) {
    for (;;) {
        const int result = call();
        if (result > 0)
            return Io::ok;
        // This has to follow the call directly on the same thread, because it also looks at that
        // thread's OpenSSL error queue.
        const int error = SSL_get_error(m_ssl.get(), result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (!wait(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline))
                return Io::timeout;
            continue;
        }
        return Io::closed; // the peer closed, reset, or spoke no TLS
    }
}

Connection::Io Connection::read_more(Clock::time_point deadline) {
    char buffer[16384];
    int got = 0;
    const Io io = drive(
        [&] {
            got = SSL_read(m_ssl.get(), buffer, sizeof buffer);
            return got;
        },
        deadline);
    if (io == Io::ok)
        m_in.append(buffer, static_cast<size_t>(got));
    return io;
}

// Two limits apply: one for each step forward and one for the whole reply. With the defaults a 3
// MiB reply has 5 s + 3 s = 8 s in all; the division is whole, so a reply under 1 MiB has just the
// 5 s.
bool Connection::write_all(std::string_view data) {
    // A peer that reads a byte now and then must not hold its place for ever: the whole reply
    // has its time too.
    const ServerLimits &limits = m_shared.limits;
    const auto reply_deadline =
        Clock::now() + limits.write_stall + std::chrono::seconds(data.size() / limits.min_write_bytes_per_second);
    while (!data.empty()) {
        // The cap of 1 MiB keeps the size within an int. A retry inside drive repeats the same
        // bytes, as data moves on only after a successful write.
        const int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
        int written = 0;
        const Io io = drive(
            [&] {
                written = SSL_write(m_ssl.get(), data.data(), chunk);
                return written;
            },
            std::min(reply_deadline, Clock::now() + limits.write_stall));
        if (io != Io::ok)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Ends the connection's use: callers return straight after it. The refused handler is told even
// when the peer could not be sent the reply.
void Connection::refuse(const HttpRequest &request, HttpResponse response) {
    const bool written = write_all(serialise(response, false));
    if (m_shared.handlers.refused)
        m_shared.handlers.refused(request, response.status);
    if (!written || !m_handshaken)
        return;
    // Closing with the peer's bytes unread makes the kernel send a reset, which can reach the
    // peer before it has read the refusal. So the peer is told the end first (close_notify and
    // FIN), and what it still sends is read and dropped for a short, bounded while.
    SSL_shutdown(m_ssl.get());
    // Keeps the destructor from sending a second close_notify after the write side has been shut.
    m_handshaken = false;
    shutdown(m_fd, SHUT_WR);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    char sink[16384];
    // Stops after about 1 MiB or one second, whichever comes first. The bytes are read from the
    // socket still encrypted, since nobody looks at them.
    for (size_t dropped = 0; dropped < 1024 * 1024 && wait(POLLIN, until);) {
        const ssize_t got = recv(m_fd, sink, sizeof sink, 0);
        if (got <= 0)
            break;
        dropped += static_cast<size_t>(got);
    }
}

// Each round of the main loop takes one request through head, checks, body, answer and reply. Any
// return ends the connection, and the destructor closes it.
void Connection::serve() {
    const ServerLimits &limits = m_shared.limits;
    m_ssl.reset(SSL_new(m_shared.ctx.get()));
    if (!m_ssl || SSL_set_fd(m_ssl.get(), m_fd) != 1)
        return;
    // The handshake counts against the first request's header time, so that a peer that never
    // finishes it goes as a silent one does.
    Clock::time_point deadline = Clock::now() + limits.header_time;
    if (drive([&] { return SSL_accept(m_ssl.get()); }, deadline) != Io::ok)
        return;
    m_handshaken = true;

    // Empty lines before a request line are ignored, as HTTP allows, however the bytes arrived.
    const auto skip_empty_lines = [this] {
        // A lone "\r" stays in the buffer until its "\n" arrives, which is why this runs again
        // after each read.
        while (m_in.starts_with("\r\n") || m_in.starts_with("\n"))
            m_in.erase(0, m_in[0] == '\r' ? 2 : 1);
    };
    for (;;) {
        // Until parse_head has run this is an empty request, and that is what the refused handler
        // gets for a head that is too long or too late.
        HttpRequest request;
        size_t end;
        skip_empty_lines();
        while ((end = head_end(m_in)) == std::string::npos) {
            // Checked before each read, so a head without an end goes past the limit by one read
            // at most.
            if (m_in.size() > limits.max_header_bytes)
                return refuse(request, refusal_response(431, "request headers over 16 KiB"));
            const Io io = read_more(deadline);
            // Leftover bytes mean that a request was begun, which earns a 408; an idle peer is
            // just disconnected.
            if (io == Io::timeout && !m_in.empty())
                return refuse(request, refusal_response(408, "the request's headers took longer than 5 s"));
            if (io != Io::ok)
                return; // closed, or idle past its time: nothing to answer
            skip_empty_lines();
        }
        // The end can arrive in the same read that crosses the limit: 10000 bytes held, 16384 more
        // read, end at 20000. The check inside the loop misses that case.
        if (end > limits.max_header_bytes)
            return refuse(request, refusal_response(431, "request headers over 16 KiB"));
        ParsedHead parsed = parse_head(std::string_view(m_in).substr(0, end), limits.max_header_lines);
        // Moved before the refusal is examined, so that the refused handler sees whatever was
        // parsed.
        request = std::move(parsed.request);
        if (const int status = parsed.refusal)
            return refuse(request, refusal_response(status, status == 505   ? "HTTP/1.1 or HTTP/1.0 only"
                                                            : status == 431 ? "more than 100 header lines"
                                                                            : "malformed request head"));
        const BodyLength length = body_length(request);
        if (const int status = length.refusal)
            return refuse(request,
                          refusal_response(status, status == 501 ? "bodies come with Content-Length or chunked"
                                                                 : "malformed Content-Length or Transfer-Encoding"));
        if (auto refusal = m_shared.handlers.check_head(request))
            return refuse(request, std::move(*refusal));
        // A declared length is judged before its body is awaited; a chunked body is measured by
        // decode_chunked as it arrives. Since check_head runs first, its refusal wins over the
        // 413.
        if (length.bytes > limits.max_body_bytes)
            return refuse(request, refusal_response(413, "request body over 64 KiB"));

        m_in.erase(0, end);
        // The interim reply goes out only if body bytes are still awaited. With a length of 0, or
        // a body that came along with the head, the peer gets the final reply alone.
        if ((length.chunked ? m_in.empty() : m_in.size() < length.bytes) &&
            has_token(request.header("expect"), "100-continue") && !write_all("HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        deadline = Clock::now() + limits.body_time;
        for (;;) {
            if (length.chunked) {
                // Nothing is erased until the body is complete, so each round decodes the buffer
                // again from its start.
                ChunkedBody chunked = decode_chunked(m_in, limits.max_body_bytes);
                if (chunked.state == ChunkedBody::State::malformed)
                    return refuse(request, refusal_response(400, "malformed chunked body"));
                if (chunked.state == ChunkedBody::State::too_large)
                    return refuse(request, refusal_response(413, "request body over 64 KiB"));
                if (chunked.state == ChunkedBody::State::complete) {
                    request.body = std::move(chunked.body);
                    m_in.erase(0, chunked.consumed);
                    break;
                }
            } else if (m_in.size() >= length.bytes) {
                // Bytes beyond the declared length stay in m_in as the start of the next request.
                request.body = m_in.substr(0, length.bytes);
                m_in.erase(0, length.bytes);
                break;
            }
            const Io io = read_more(deadline);
            if (io == Io::timeout)
                return refuse(request, refusal_response(408, "the request's body took longer than 5 s"));
            if (io != Io::ok)
                return;
        }

        HttpResponse response = m_shared.handlers.answer(request);
        const bool keep_alive = wants_keep_alive(request) && !response.close;
        if (!write_all(serialise(response, keep_alive)) || !keep_alive)
            return;
        // The idle wait and the next request's head share this one allowance.
        deadline = Clock::now() + limits.header_time;
    }
}

// The inner scope destroys the Connection, and so closes its descriptor, before active goes down.
// Otherwise more descriptors than max_connections could be open at once.
void *run_connection(void *argument) {
    auto *connection = static_cast<std::pair<ServerState *, int> *>(argument);
    ServerState &shared = *connection->first;
    {
        Connection served(shared, connection->second);
        delete connection;
        served.serve();
    }
    {
        std::lock_guard lock(shared.mutex);
        --shared.active;
    }
    shared.slot_free.notify_one();
    return nullptr;
}

} // namespace

std::unique_ptr<HttpsServer> HttpsServer::create(const std::string &cert_file, const std::string &key_file,
                                                 ServerLimits limits, std::string &error) {
    std::unique_ptr<HttpsServer> server(new HttpsServer);
    server->m_shared = std::make_shared<ServerState>();
    server->m_shared->limits = limits;
    std::unique_ptr<SSL_CTX, CtxDeleter> ctx(SSL_CTX_new(TLS_server_method()));
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
        error = "cannot set up TLS";
        return nullptr;
    }
    SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
    // Partial writes let SSL_write report progress before a whole chunk is out, and write_all's
    // stall limit depends on that.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx.get(), cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx.get()) != 1) {
        ERR_clear_error();
        error = "cannot use the certificate " + cert_file + " and key " + key_file;
        return nullptr;
    }
    server->m_shared->ctx = std::move(ctx);
    return server;
}

HttpsServer::~HttpsServer() {
    if (m_listener >= 0)
        close(m_listener);
}

// For port 0 the kernel picks a port and getsockname reads it back. On failure the socket stays in
// m_listener for the destructor to close.
int HttpsServer::listen_on_loopback(int port) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return -1;
    const int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The backlog is the waiting room for connections beyond max_connections.
    if (bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(m_listener, SOMAXCONN) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return -1;
    return ntohs(address.sin_port);
}

void HttpsServer::serve(HttpHandlers handlers) {
    ServerState &shared = *m_shared;
    shared.handlers = std::move(handlers);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, connection_stack_bytes);
    for (;;) {
        {
            // Waiting before accept leaves surplus connections in the backlog. Only this thread
            // raises active, so the free slot seen here is still free after the lock is released.
            std::unique_lock lock(shared.mutex);
            shared.slot_free.wait(lock, [&] { return shared.active < shared.limits.max_connections; });
        }
        // Connection needs a non-blocking socket: on a blocking one a TLS call could sleep past
        // its deadline.
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or a connection reset before it was taken: try again shortly.
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            // Counted before the thread exists: a quick connection could otherwise lower active
            // first and wrap it from 0 to the largest size_t.
            std::lock_guard lock(shared.mutex);
            ++shared.active;
        }
        pthread_t thread;
        auto *argument = new std::pair<ServerState *, int>(&shared, fd);
        // Without a thread nobody else frees the argument, closes the descriptor or gives back the
        // slot. No notify is needed, as the only waiter is this loop.
        if (pthread_create(&thread, &attributes, run_connection, argument) != 0) {
            delete argument;
            close(fd);
            std::lock_guard lock(shared.mutex);
            --shared.active;
        }
    }
}

} // namespace vexora::sandbox
