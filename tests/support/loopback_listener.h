// A listening TCP socket on 127.0.0.1 with a port of the system's choosing,
// for the small misbehaving peers that tests build themselves.
#ifndef VTX_TESTS_SUPPORT_LOOPBACK_LISTENER_H
#define VTX_TESTS_SUPPORT_LOOPBACK_LISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vtxtest {

// Creates the socket, binds and listens; *port receives its port. Returns the
// socket, which the caller closes; on failure *port stays 0 (a port that
// every open refuses) and the socket, if any, is still returned to close.
inline int listenOnLoopback(int *port) {
    *port = 0;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return fd;
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace vtxtest

#endif
