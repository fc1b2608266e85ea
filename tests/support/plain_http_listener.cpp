/*
 * Records raw TCP traffic on loopback from one background thread, which serves a client to its end
 * before it accepts the next. The constructor binds and listens before it starts that thread, so a
 * client can connect as soon as the object exists. The getters for the recorded text share m_mutex
 * with the thread, while the stop flag and the connection count are atomics.
 */
#include "plain_http_listener.h"

#include "socket_compat.h"

#include <stdexcept>

namespace vexora::test {

PlainHttpListener::PlainHttpListener(std::string reply) : m_reply(std::move(reply)) {
    m_listen_fd = open_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listen_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(m_listen_fd, 16) != 0)
        throw std::runtime_error("plain listener: listen");
    // The address asked for port 0, so the port the kernel chose has to be read back.
    socklen_t length = sizeof address;
    getsockname(m_listen_fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

PlainHttpListener::~PlainHttpListener() {
    // Polls in serve() last at most 50 ms, so the join ends soon; the socket is closed once the
    // thread no longer uses it.
    m_stopping = true;
    m_thread.join();
    close_socket(m_listen_fd);
}

std::string PlainHttpListener::base_url() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::string PlainHttpListener::received() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string all;
    for (const std::string &text : m_received)
        all += text;
    return all;
}

std::vector<std::string> PlainHttpListener::received_by_connection() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_received;
}

// One connection at a time: whatever arrives is kept, and the reply goes back once a head is in.
void PlainHttpListener::serve() {
    while (!m_stopping) {
        pollfd p{static_cast<decltype(pollfd::fd)>(m_listen_fd), POLLIN, 0};
        if (poll_sockets(&p, 1, 50) <= 0)
            continue;
        const int fd = accept(m_listen_fd, nullptr, nullptr);
        if (fd < 0)
            continue;
        ++m_connections;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_received.emplace_back();
        }
        bool answered = false;
        // Twenty silent polls of 50 ms, about a second, end the connection. Arriving data does not
        // reset the count, so silence adds up.
        for (int idle = 0; idle < 20 && !m_stopping;) {
            pollfd c{static_cast<decltype(pollfd::fd)>(fd), POLLIN, 0};
            if (poll_sockets(&c, 1, 50) <= 0) {
                ++idle;
                continue;
            }
            char chunk[4096];
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> guard(m_mutex);
            std::string &text = m_received.back();
            text.append(chunk, static_cast<size_t>(n));
            // Searching all the text so far finds a blank line that was split between two reads.
            if (!answered && text.find("\r\n\r\n") != std::string::npos)
                answered = send(fd, m_reply.data(), m_reply.size(), no_sigpipe) > 0;
        }
        close_socket(fd);
    }
}

} // namespace vexora::test
