// The system calls of the network transports: connect, send and receive on a
// TCP socket, each bounded by a deadline. Every call but vtxtcp_recv_awaited
// is non-blocking by its own flags, whatever the socket's mode. errno becomes
// a VISA status here and nowhere else.
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_TCP_H
#define VTX_PLATFORM_VISA_TRANSPORTS_TCP_H

#include <sys/uio.h>

#include <cstddef>
#include <string>

#include "platform/visa.h"
#include "platform/visa/transports/deadline.h"

// Resolves `host` (name or numeric, via getaddrinfo) and connects to the first
// address that answers, with TCP_NODELAY set and the socket non-blocking.
// Returns VI_SUCCESS and *fd; VI_ERROR_RSRC_NFOUND when the host does not
// resolve or nothing accepts before the deadline.
ViStatus vtxtcp_connect(const char *host, ViUInt16 port, VtxDeadline deadline, int *fd);

// Sends every byte of iov[0..count) (the array is updated as bytes go).
// Returns VI_SUCCESS; VI_ERROR_TMO; VI_ERROR_CONN_LOST when the peer is gone.
ViStatus vtxtcp_send_all(int fd, struct iovec *iov, int count, VtxDeadline deadline);

// Waits for bytes and receives up to `cap` of them into buf, *got = how many
// (at least 1 on success). Returns VI_SUCCESS; VI_ERROR_TMO when none came
// before the deadline; VI_ERROR_CONN_LOST when the peer closed or reset.
ViStatus vtxtcp_recv_some(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                          std::size_t *got);
// Discards whatever bytes are waiting, without blocking, until none is left
// or the deadline passes (a peer that never stops sending cannot hold it
// longer). With nothing waiting this is one system call, which also finds a
// peer that has closed. When `dropped` is not null, the first `keep` bytes
// dropped are appended to it (for the trace; never more, whatever arrives);
// *count, when given, receives how many bytes were dropped. Returns
// VI_ERROR_CONN_LOST when it finds the peer closed, else VI_SUCCESS.
ViStatus vtxtcp_discard_pending(int fd, VtxDeadline deadline, std::string *dropped,
                                std::size_t keep, std::size_t *count);

// What a socket's receive time-out (SO_RCVTIMEO) was last set for: a link
// keeps one per connection, so that the option is set again only when the
// session's time-out changes.
struct VtxRecvTimeout {
    bool set = false;
    ViUInt32 timeoutMs = 0;  // the session time-out it was set for
};

// Puts a connected socket in blocking mode, for vtxtcp_recv_awaited. Returns
// false (the socket unchanged) when the system refuses.
bool vtxtcp_make_blocking(int fd);

// Receives the first bytes to come, up to `cap` of them, into buf, *got = how
// many (at least 1 on success), waiting for them in the receive itself: one
// system call when they come in time. The receive's own time-out (set when
// *rcv differs) ends short of the deadline, since the system's timers may
// fire late by a fraction of a long time-out; what is left is waited with
// poll, exact to the deadline. So is all of it when the time-out is short,
// when part of the deadline is gone already, or when the socket is not
// blocking. Returns VI_SUCCESS; VI_ERROR_TMO; VI_ERROR_CONN_LOST when the
// peer closed or reset.
ViStatus vtxtcp_recv_awaited(int fd, char *buf, std::size_t cap, VtxDeadline deadline,
                             VtxRecvTimeout *rcv, std::size_t *got);

// The peer's numeric address, "" if unknown.
void vtxtcp_peer_address(int fd, char *addr, std::size_t size);

#endif
