#pragma once
// The few socket calls of the test servers, on POSIX sockets and on Winsock. Sockets are kept in
// an int as OpenSSL's SSL_set_fd takes them.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cstdint>

namespace vexora::test {

#ifdef _WIN32
using ssize_t = long long;
constexpr int no_sigpipe = 0;

inline int open_socket(int type = SOCK_STREAM) {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return -1;
    const SOCKET s = socket(AF_INET, type, 0);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
inline void close_socket(int fd) {
    closesocket(static_cast<SOCKET>(fd));
}
inline int poll_sockets(pollfd *fds, unsigned long count, int timeout_ms) {
    return WSAPoll(fds, count, timeout_ms);
}
// Wakes a thread blocked reading the socket; true when that closed it, as Winsock (under wine at
// least) wakes such a thread no other way.
inline bool wake_reader(int fd) {
    closesocket(static_cast<SOCKET>(fd));
    return true;
}
#else
constexpr int no_sigpipe = MSG_NOSIGNAL;

inline int open_socket(int type = SOCK_STREAM) {
    std::signal(SIGPIPE, SIG_IGN); // a peer that went away is an error value, not a signal
    return socket(AF_INET, type, 0);
}
inline void close_socket(int fd) {
    close(fd);
}
inline int poll_sockets(pollfd *fds, nfds_t count, int timeout_ms) {
    return poll(fds, count, timeout_ms);
}
inline bool wake_reader(int fd) {
    shutdown(fd, SHUT_RDWR);
    return false;
}
#endif

// Winsock takes the option's value as a char pointer.
template <typename T> int set_socket_option(int fd, int level, int name, const T &value) {
    return setsockopt(fd, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

// Whether a connection's peer has closed it or sent more, without waiting.
inline bool peer_still_open(int fd) {
    pollfd p{static_cast<decltype(pollfd::fd)>(fd), POLLIN, 0};
    if (poll_sockets(&p, 1, 0) <= 0)
        return true;
    char probe;
    return recv(fd, &probe, 1, MSG_PEEK) > 0;
}

// A socket bound to 127.0.0.1 on a port the system chose, which goes into port; -1 when none.
inline int loopback_socket(int type, uint16_t &port) {
    const int fd = open_socket(type);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (fd >= 0)
            close_socket(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace vexora::test
