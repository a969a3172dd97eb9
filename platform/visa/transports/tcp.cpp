// TCP system calls of the network transports.
#include "platform/visa/transports/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/bounded_text.h"
#include "platform/visa/transports/byte_stream.h"
#include "platform/visa/transports/stream_loops.h"
#include "platform/visa_trace.h"

namespace {

// The VISA status for an errno of a failed send or receive.
ViStatus statusFromErrno(int err) {
    switch (err) {
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN:
        case ECONNABORTED:
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case ENETDOWN:
            return VI_ERROR_CONN_LOST;
        case ENOMEM:
        case ENOBUFS:
            return VI_ERROR_ALLOC;
        default:
            return VI_ERROR_IO;
    }
}

// Waits for `events` on fd until the deadline. VI_SUCCESS when ready,
// VI_ERROR_TMO when the deadline passed.
ViStatus waitFor(int fd, short events, VtxDeadline deadline) {
    return vtx_stream_wait(fd, events, deadline, statusFromErrno);
}

// A receive that never blocks, whatever mode the socket is in.
ssize_t receiveNow(int fd, char *buf, std::size_t cap) {
    return recv(fd, buf, cap, MSG_DONTWAIT);
}

// Connects one resolved address; returns the socket, or -1 with the cause in *err.
int connectOne(const addrinfo *ai, VtxDeadline deadline, int *err) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    *err = errno;
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc = connect(fd, ai->ai_addr, ai->ai_addrlen);
    *err = rc == 0 ? 0 : errno;
    if (rc != 0 && errno == EINPROGRESS) {
        *err = ETIMEDOUT;
        socklen_t len = sizeof *err;
        if (waitFor(fd, POLLOUT, deadline) == VI_SUCCESS &&
            getsockopt(fd, SOL_SOCKET, SO_ERROR, err, &len) == 0 && *err == 0)
            rc = 0;
    }
    if (rc == 0) return fd;
    close(fd);
    return -1;
}

// The trace line of a failed connect: the address tried and the system's reason.
void traceConnectFailure(const char *host, const char *service, const char *why) {
    if (!vtxvisa_tracing()) return;
    char text[320];
    const int n = std::snprintf(text, sizeof text, "%.200s:%s: %s", host, service, why);
    vtxvisa_trace(VI_NULL, "connect", text, n > 0 ? std::strlen(text) : 0, VI_ERROR_RSRC_NFOUND);
}

}  // namespace

ViStatus vtxtcp_connect(const char *host, ViUInt16 port, VtxDeadline deadline, int *fd) {
    char service[8];
    *std::to_chars(service, service + sizeof service - 1, static_cast<unsigned>(port)).ptr = 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *list = nullptr;
    if (int rc = getaddrinfo(host, service, &hints, &list); rc != 0) {
        traceConnectFailure(host, service, gai_strerror(rc));
        return VI_ERROR_RSRC_NFOUND;
    }
    int found = -1, err = 0;
    for (const addrinfo *ai = list; ai && found < 0; ai = ai->ai_next)
        found = connectOne(ai, deadline, &err);
    freeaddrinfo(list);
    if (found < 0) {
        traceConnectFailure(host, service, std::strerror(err));
        return VI_ERROR_RSRC_NFOUND;
    }
    *fd = found;
    return VI_SUCCESS;
}

ViStatus vtxtcp_send_all(int fd, struct iovec *iov, int count, VtxDeadline deadline) {
    const auto send = [](int to, iovec *v, int n) {
        msghdr msg{};
        msg.msg_iov = v;
        msg.msg_iovlen = static_cast<std::size_t>(n);
        return sendmsg(to, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    };
    return vtx_stream_send_all(fd, iov, count, deadline, send, statusFromErrno);
}

ViStatus vtxtcp_recv_some(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                          std::size_t *got) {
    return vtx_stream_recv_some(fd, buf, cap, deadline, got, receiveNow, statusFromErrno);
}

bool vtxtcp_make_blocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

namespace {

// Shorter time-outs are waited with poll alone: the blocking receive would
// have too little of them to itself.
constexpr ViUInt32 kMinBlockingTimeoutMs = 100;

// How long the blocking receive may wait of a time-out: the system counts it
// in clock ticks (up to 10 ms) and its timer wheel may fire late by up to an
// eighth of it, so a quarter and two ticks are left to the poll after it.
ViUInt32 blockingPartMs(ViUInt32 timeoutMs) {
    return timeoutMs - timeoutMs / 4 - 20;
}

// Whether the blocking receive can wait for this deadline: it waits its part
// from the call, so no more than a millisecond of the deadline may be gone.
bool receiveCanBlock(VtxDeadline deadline) {
    if (deadline.infinite) return true;
    if (deadline.timeoutMs < kMinBlockingTimeoutMs) return false;
    const auto left = deadline.at - std::chrono::steady_clock::now();
    return left >= std::chrono::milliseconds(deadline.timeoutMs) - std::chrono::milliseconds(1);
}

// Sets SO_RCVTIMEO for the deadline's time-out unless it is set so already.
bool setReceiveTimeout(int fd, VtxDeadline deadline, VtxRecvTimeout *rcv) {
    if (rcv->set && rcv->timeoutMs == deadline.timeoutMs) return true;
    // 0: the receive waits without end, as an infinite time-out does.
    const ViUInt32 ms = deadline.infinite ? 0 : blockingPartMs(deadline.timeoutMs);
    const timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000) * 1000};
    rcv->set = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
    rcv->timeoutMs = deadline.timeoutMs;
    return rcv->set;
}

// One blocking receive. VI_SUCCESS_MAX_CNT stands for "not done, wait with
// poll": interrupted by a signal, its part of the time-out over, or the socket
// not blocking after all.
ViStatus blockingReceive(int fd, char *buf, std::size_t cap, std::size_t *got) {
    const ssize_t n = recv(fd, buf, cap, 0);
    if (n > 0) {
        *got = static_cast<std::size_t>(n);
        return VI_SUCCESS;
    }
    if (n == 0) return VI_ERROR_CONN_LOST;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return VI_SUCCESS_MAX_CNT;
    return statusFromErrno(errno);
}

}  // namespace

ViStatus vtxtcp_recv_awaited(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                             VtxRecvTimeout *rcv, std::size_t *got) {
    *got = 0;
    ViStatus st = VI_SUCCESS_MAX_CNT;
    if (receiveCanBlock(deadline) && setReceiveTimeout(fd, deadline, rcv))
        st = blockingReceive(fd, buf, cap, got);
    return st == VI_SUCCESS_MAX_CNT ? vtxtcp_recv_some(fd, buf, cap, deadline, got) : st;
}

ViStatus vtxtcp_discard_pending(int fd, VtxDeadline deadline, std::string *dropped,
                                std::size_t keep, std::size_t *count) {
    return vtx_stream_discard(fd, deadline, dropped, keep, count, receiveNow, statusFromErrno);
}

void vtxtcp_peer_address(int fd, char *addr, std::size_t size) {
    if (size == 0) return;
    addr[0] = 0;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd < 0 || getpeername(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&ss)->sin_addr, text, sizeof text);
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 *>(&ss)->sin6_addr, text, sizeof text);
    vtx_copy_text(addr, size, text);
}

const VtxByteStream vtx_tcp_stream = {
    .send_all = vtxtcp_send_all,
    .recv_some = vtxtcp_recv_some,
    .recv_awaited = vtxtcp_recv_awaited,
    .discard_pending = vtxtcp_discard_pending,
    .peer_address = vtxtcp_peer_address,
};
