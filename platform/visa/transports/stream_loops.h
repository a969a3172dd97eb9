// The loops that both byte streams (a TCP socket and a tty) run around their
// own system calls: waiting to a deadline with poll, sending a vector of
// buffers whole, receiving what has arrived, and dropping it. Each stream
// gives its nonblocking call and how its errno values become VISA statuses.
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_STREAM_LOOPS_H
#define VTX_PLATFORM_VISA_TRANSPORTS_STREAM_LOOPS_H

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <string>

#include "platform/visa/transports/deadline.h"

using VtxErrnoStatus = ViStatus (*)(int err);

// Waits for `events` on fd until the deadline. A hang-up or an error shows as
// ready: the call that follows reports it.
inline ViStatus vtx_stream_wait(int fd, short events, VtxDeadline deadline, VtxErrnoStatus status) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, vtx_deadline_poll_ms(deadline));
        if (n > 0) return VI_SUCCESS;
        if (n == 0) return VI_ERROR_TMO;
        if (errno != EINTR) return status(errno);
    }
}

inline bool vtx_stream_would_block(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

// Sends the whole vector: `send(fd, iov, count)` sends what it can without
// blocking (-1 and errno on failure); between its calls the stream waits for
// room until the deadline. The vector is consumed.
template <typename Send>
ViStatus vtx_stream_send_all(int fd, iovec *iov, int count, VtxDeadline deadline, Send send,
                             VtxErrnoStatus status) {
    while (count > 0) {
        if (iov->iov_len == 0) {
            ++iov;
            --count;
            continue;
        }
        const ssize_t n = send(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (!vtx_stream_would_block(errno)) return status(errno);
            const ViStatus st = vtx_stream_wait(fd, POLLOUT, deadline, status);
            if (st < VI_SUCCESS) return st;
            continue;
        }
        auto left = static_cast<std::size_t>(n);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return VI_SUCCESS;
}

// Receives what has arrived, at most `cap` bytes, waiting for the first
// until the deadline: `recv(fd, buf, cap)` reads without blocking, 0 meaning
// the peer has gone.
template <typename Recv>
ViStatus vtx_stream_recv_some(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                              std::size_t *got, Recv recv, VtxErrnoStatus status) {
    for (;;) {
        const ssize_t n = recv(fd, buf, cap);
        if (n > 0) {
            *got = static_cast<std::size_t>(n);
            return VI_SUCCESS;
        }
        if (n == 0) return VI_ERROR_CONN_LOST;
        if (errno == EINTR) continue;
        if (!vtx_stream_would_block(errno)) return status(errno);
        const ViStatus st = vtx_stream_wait(fd, POLLIN, deadline, status);
        if (st < VI_SUCCESS) return st;
    }
}

// Drops what has arrived and is waiting, until nothing is left or the
// deadline passes; the first `keep` bytes dropped go to *dropped (for the
// trace) when it is given, and *count (when given) receives how many were
// dropped. A peer that has gone is a lost connection.
template <typename Recv>
ViStatus vtx_stream_discard(int fd, VtxDeadline deadline, std::string *dropped, std::size_t keep,
                            std::size_t *count, Recv recv, VtxErrnoStatus status) {
    char sink[4096];
    std::size_t none = 0;
    if (!count) count = &none;
    *count = 0;
    do {
        const ssize_t n = recv(fd, sink, sizeof sink);
        if (n == 0) return VI_ERROR_CONN_LOST;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return vtx_stream_would_block(errno) ? VI_SUCCESS : status(errno);
        *count += static_cast<std::size_t>(n);
        if (dropped && dropped->size() < keep) {
            const std::size_t got = static_cast<std::size_t>(n), room = keep - dropped->size();
            try {
                dropped->append(sink, got < room ? got : room);
            } catch (const std::bad_alloc &) {
                dropped = nullptr;  // the trace shows less; the discard goes on
            }
        }
    } while (!vtx_deadline_passed(deadline));
    return VI_SUCCESS;
}

#endif
