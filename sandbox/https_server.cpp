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

const char *reason_of(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text)
        if (!is_token_char(c))
            return false;
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Where the head ends (after its empty line), or npos while it is incomplete. Lines may end in
// CRLF or a bare LF.
size_t head_end(std::string_view in) {
    for (size_t at = in.find('\n'); at != std::string_view::npos; at = in.find('\n', at + 1)) {
        if (at + 1 < in.size() && in[at + 1] == '\n')
            return at + 2;
        if (at + 2 < in.size() && in[at + 1] == '\r' && in[at + 2] == '\n')
            return at + 3;
    }
    return std::string_view::npos;
}

// The request line and header fields; the status that refuses them, or 0.
int parse_head(std::string_view head, const ServerLimits &limits, HttpRequest &request) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        for (const char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
                return 400;
        lines.push_back(line);
    }
    if (lines.empty())
        return 400;
    if (lines.size() - 1 > limits.max_header_lines)
        return 431;

    const std::string_view line = lines.front();
    const size_t first = line.find(' ');
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos)
        return 400;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.version = line.substr(second + 1);
    if (!is_token(request.method) || request.target.empty())
        return 400;
    std::string_view target = request.target;
    // The absolute form names this server; only its path matters.
    for (const std::string_view scheme : {"https://", "http://"})
        if (ascii_lower(target.substr(0, scheme.size())) == scheme) {
            const size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
        }
    if (target.front() != '/')
        return 400;
    request.path = target.substr(0, target.find('?'));
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        const bool http =
            request.version.size() == 8 && request.version.starts_with("HTTP/") && request.version[6] == '.';
        return http ? 505 : 400;
    }

    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        const size_t colon = field.find(':');
        // A folded line or a blank before the colon is refused: peers would read it differently.
        if (colon == std::string_view::npos || !is_token(field.substr(0, colon)))
            return 400;
        request.headers.emplace_back(ascii_lower(field.substr(0, colon)), trim(field.substr(colon + 1)));
    }
    if (request.version == "HTTP/1.1") {
        int hosts = 0;
        for (const auto &[name, value] : request.headers)
            hosts += name == "host";
        if (hosts != 1)
            return 400;
    }
    return 0;
}

// The body length the headers announce; 400 or 501 (in status) when it cannot be told.
std::optional<size_t> body_length(const HttpRequest &request, int &status) {
    std::optional<std::string> length;
    for (const auto &[name, value] : request.headers) {
        if (name == "transfer-encoding") {
            status = 501;
            return std::nullopt;
        }
        if (name == "content-length") {
            if (length && *length != value) {
                status = 400;
                return std::nullopt;
            }
            length = value;
        }
    }
    if (!length)
        return 0;
    if (length->empty() || length->size() > 18 || length->find_first_not_of("0123456789") != std::string::npos) {
        status = 400;
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoull(*length));
}

bool has_token(const std::string *value, std::string_view token) {
    if (!value)
        return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (ascii_lower(trim(rest.substr(0, comma))) == token)
            return true;
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    return false;
}

bool wants_keep_alive(const HttpRequest &request) {
    const std::string *connection = request.header("connection");
    if (request.version == "HTTP/1.0")
        return has_token(connection, "keep-alive");
    return !has_token(connection, "close");
}

std::string serialise(const HttpResponse &response, bool keep_alive) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_of(response.status) + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += response.body;
    return out;
}

HttpResponse plain(int status, std::string text) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(text) + "\n";
    response.close = true;
    return response;
}

} // namespace

const std::string *HttpRequest::header(std::string_view name) const {
    for (const auto &[key, value] : headers)
        if (key == name)
            return &value;
    return nullptr;
}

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
    ~Connection() {
        if (m_ssl && m_handshaken)
            SSL_shutdown(m_ssl.get()); // one try: the peer's answer is not awaited
        m_ssl.reset();
        close(m_fd);
        ERR_clear_error();
    }
    void serve();

private:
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
    bool m_handshaken = false;
    std::string m_in;
};

bool Connection::wait(short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd ready{m_fd, events, 0};
        const int n = poll(&ready, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

template <class Call> Connection::Io Connection::drive(Call &&call, Clock::time_point deadline) {
    for (;;) {
        const int result = call();
        if (result > 0)
            return Io::ok;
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

bool Connection::write_all(std::string_view data) {
    while (!data.empty()) {
        const int chunk = static_cast<int>(std::min<size_t>(data.size(), 1 << 20));
        int written = 0;
        const Io io = drive(
            [&] {
                written = SSL_write(m_ssl.get(), data.data(), chunk);
                return written;
            },
            Clock::now() + m_shared.limits.write_stall);
        if (io != Io::ok)
            return false;
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void Connection::refuse(const HttpRequest &request, HttpResponse response) {
    response.close = true;
    write_all(serialise(response, false));
    if (m_shared.handlers.refused)
        m_shared.handlers.refused(request, response.status);
}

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

    for (;;) {
        HttpRequest request;
        size_t end;
        while ((end = head_end(m_in)) == std::string::npos) {
            // Empty lines before a request line are ignored, as HTTP allows.
            while (m_in.starts_with("\r\n") || m_in.starts_with("\n"))
                m_in.erase(0, m_in[0] == '\r' ? 2 : 1);
            if (m_in.size() > limits.max_header_bytes)
                return refuse(request, plain(431, "request headers over 16 KiB"));
            const Io io = read_more(deadline);
            if (io == Io::timeout && !m_in.empty())
                return refuse(request, plain(408, "the request's headers took longer than 5 s"));
            if (io != Io::ok)
                return; // closed, or idle past its time: nothing to answer
        }
        if (end > limits.max_header_bytes)
            return refuse(request, plain(431, "request headers over 16 KiB"));
        if (const int status = parse_head(std::string_view(m_in).substr(0, end), limits, request))
            return refuse(request, plain(status, status == 505   ? "HTTP/1.1 or HTTP/1.0 only"
                                                 : status == 431 ? "more than 100 header lines"
                                                                 : "malformed request head"));
        int status = 0;
        const auto length = body_length(request, status);
        if (!length)
            return refuse(request, plain(status, status == 501 ? "send the body with Content-Length"
                                                               : "malformed Content-Length"));
        if (auto refusal = m_shared.handlers.check_head(request))
            return refuse(request, std::move(*refusal));
        if (*length > limits.max_body_bytes)
            return refuse(request, plain(413, "request body over 64 KiB"));

        m_in.erase(0, end);
        if (m_in.size() < *length && has_token(request.header("expect"), "100-continue") &&
            !write_all("HTTP/1.1 100 Continue\r\n\r\n"))
            return;
        deadline = Clock::now() + limits.body_time;
        while (m_in.size() < *length) {
            const Io io = read_more(deadline);
            if (io == Io::timeout)
                return refuse(request, plain(408, "the request's body took longer than 5 s"));
            if (io != Io::ok)
                return;
        }
        request.body = m_in.substr(0, *length);
        m_in.erase(0, *length);

        HttpResponse response = m_shared.handlers.answer(request);
        const bool keep_alive = wants_keep_alive(request) && !response.close;
        if (!write_all(serialise(response, keep_alive)) || !keep_alive)
            return;
        deadline = Clock::now() + limits.header_time;
    }
}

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
            std::unique_lock lock(shared.mutex);
            shared.slot_free.wait(lock, [&] { return shared.active < shared.limits.max_connections; });
        }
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
            std::lock_guard lock(shared.mutex);
            ++shared.active;
        }
        pthread_t thread;
        auto *argument = new std::pair<ServerState *, int>(&shared, fd);
        if (pthread_create(&thread, &attributes, run_connection, argument) != 0) {
            delete argument;
            close(fd);
            std::lock_guard lock(shared.mutex);
            --shared.active;
        }
    }
}

} // namespace vexora::sandbox
