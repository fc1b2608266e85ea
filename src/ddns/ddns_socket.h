#pragma once
// The few socket calls of the name server, on POSIX sockets and on Winsock: one descriptor type,
// closing, polling, non-blocking mode and the error of the last call.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstring>
#include <string>

namespace vexora::ddns {

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle no_socket = INVALID_SOCKET;
constexpr int no_sigpipe = 0;
using IoLength = int; // of a buffer for recv and send

// Winsock wants one WSAStartup before any socket; it stays for the program's life.
inline bool sockets_ready() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
// The socket made non-blocking, else closed.
inline SocketHandle non_blocking(SocketHandle s) {
    u_long on = 1;
    if (s != no_socket && ioctlsocket(s, FIONBIO, &on) != 0) {
        closesocket(s);
        return no_socket;
    }
    return s;
}
inline SocketHandle open_socket(int family, int type) {
    return sockets_ready() ? non_blocking(socket(family, type, 0)) : no_socket;
}
inline SocketHandle accept_peer(SocketHandle listening) {
    return non_blocking(accept(listening, nullptr, nullptr));
}
inline void close_socket(SocketHandle s) {
    closesocket(s);
}
inline int poll_sockets(pollfd *fds, size_t count, int timeout_ms) {
    return WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}
// Whether the last call failed only for now (no data yet, no room yet, a signal).
inline bool would_block() {
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}
inline bool interrupted() {
    return WSAGetLastError() == WSAEINTR;
}
inline std::string socket_error() {
    return "Winsock error " + std::to_string(WSAGetLastError());
}
#else
using SocketHandle = int;
constexpr SocketHandle no_socket = -1;
constexpr int no_sigpipe = MSG_NOSIGNAL;
using IoLength = size_t;

inline SocketHandle open_socket(int family, int type) {
    return socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}
inline SocketHandle accept_peer(SocketHandle listening) {
    return accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}
inline void close_socket(SocketHandle s) {
    close(s);
}
inline int poll_sockets(pollfd *fds, size_t count, int timeout_ms) {
    return poll(fds, count, timeout_ms);
}
inline bool would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
inline bool interrupted() {
    return errno == EINTR;
}
inline std::string socket_error() {
    return std::strerror(errno);
}
#endif

// Winsock takes the option's value as a char pointer.
template <typename T> int set_socket_option(SocketHandle s, int level, int name, const T &value) {
    return setsockopt(s, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace vexora::ddns
