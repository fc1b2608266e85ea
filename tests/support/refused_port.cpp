#include "refused_port.h"

#include "socket_compat.h"

namespace vexora::test {

int refused_port() {
    // A port the kernel picked, bound and closed again without listening.
    const int fd = open_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close_socket(fd);
    return ntohs(address.sin_port);
}

} // namespace vexora::test
