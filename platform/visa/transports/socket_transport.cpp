// The SOCKET transport: raw TCP to TCPIP::host::port::SOCKET resources. TCP
// carries no END: a write sends exactly the caller's bytes (the terminator
// of a message is the caller's data), and reads end by the termination
// character, the count or the time-out. Nor has it message ids: after a read
// that timed out, the link connects anew before its next command, so that the
// late reply goes with the old connection.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/visa/transports/tcp.h"
#include "platform/visa/transports/transport.h"
#include "platform/visa_trace.h"

namespace {

// The link of one SOCKET session.
struct SocketLink {
    VtxResource rsrc;
    int fd;              // -1 while disconnected (after a loss, until the next operation)
    VtxRecvTimeout rcv;  // of the present connection
    // A read timed out on this connection: its reply may still come on it.
    bool outOfStep;
};

// Connects the link's socket, blocking for its receives.
ViStatus connectLink(SocketLink *link, VtxDeadline deadline) {
    ViStatus st = vtxtcp_connect(link->rsrc.host, link->rsrc.port, deadline, &link->fd);
    if (st >= VI_SUCCESS) {
        vtxtcp_make_blocking(link->fd);  // if refused, receives wait with poll
        link->rcv = VtxRecvTimeout{};
    }
    return st;
}

SocketLink *socketOf(VtxLink *link) {
    return reinterpret_cast<SocketLink *>(link);
}

void disconnect(SocketLink *link) {
    if (link->fd >= 0) close(link->fd);
    link->fd = -1;
}

// Reconnects a lost link. A host that no longer answers is still the lost
// connection to the session's instrument: VI_ERROR_CONN_LOST.
ViStatus ensureConnected(SocketLink *link, VtxDeadline deadline) {
    if (link->fd >= 0) return VI_SUCCESS;
    ViStatus st = connectLink(link, deadline);
    return st < VI_SUCCESS ? VI_ERROR_CONN_LOST : st;
}

// Marks the link lost when a status says the peer is gone.
ViStatus noteLoss(SocketLink *link, ViStatus st) {
    if (st == VI_ERROR_CONN_LOST) disconnect(link);
    return st;
}

ViStatus socketOpen(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **out) {
    SocketLink *link = new (std::nothrow) SocketLink{*rsrc, -1, {}, false};
    if (!link) return VI_ERROR_ALLOC;
    ViStatus st = connectLink(link, deadline);
    if (st < VI_SUCCESS) {
        delete link;
        return st;
    }
    *out = reinterpret_cast<VtxLink *>(link);
    return st;
}

void socketClose(VtxLink *opaque) {
    SocketLink *link = socketOf(opaque);
    disconnect(link);
    delete link;
}

ViStatus socketWrite(VtxLink *opaque, const ViByte *data, std::size_t len, bool end,
                     VtxDeadline deadline, std::size_t *sent) {
    SocketLink *link = socketOf(opaque);
    *sent = 0;
    ViStatus st = ensureConnected(link, deadline);
    if (st < VI_SUCCESS) return st;
    iovec iov{const_cast<ViByte *>(data), len};
    st = noteLoss(link, vtxtcp_send_all(link->fd, &iov, 1, deadline));
    // What did not leave is still in iov.
    *sent = len - iov.iov_len;
    if (st >= VI_SUCCESS) *sent = len;
    return st;
}

ViStatus socketRead(VtxLink *opaque, char *buf, std::size_t cap, VtxDeadline deadline,
                    std::size_t *got, bool *end) {
    SocketLink *link = socketOf(opaque);
    *end = false;
    *got = 0;
    ViStatus st = ensureConnected(link, deadline);
    if (st < VI_SUCCESS) return st;
    st = noteLoss(link, vtxtcp_recv_awaited(link->fd, buf, cap, deadline, &link->rcv, got));
    if (st == VI_ERROR_TMO) link->outOfStep = true;
    return st;
}

// How long the peer must have sent nothing before a clear counts it done.
constexpr ViUInt32 kClearQuietMs = 100;

// Waits up to `ms` for bytes to arrive. True when they did (or the socket
// has news: a hang-up, an error, which the next discard reports).
bool arrivesWithin(int fd, int ms) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = poll(&p, 1, ms);
        if (n >= 0 || errno != EINTR) return n != 0;
    }
}

// TCP has no device clear. A reply the instrument is still sending when the
// clear comes must not be read afterwards: bytes are dropped until the peer
// has been quiet for kClearQuietMs (for all of a shorter time-out). A peer
// not seen quiet that long by the deadline ends the clear there with
// VI_ERROR_TMO: one that keeps sending cannot pass it.
ViStatus socketClear(VtxLink *opaque, VtxDeadline deadline) {
    SocketLink *link = socketOf(opaque);
    const int quietMs = static_cast<int>(
        deadline.infinite ? kClearQuietMs : std::min(deadline.timeoutMs, kClearQuietMs));
    ViStatus st = ensureConnected(link, deadline);
    while (st >= VI_SUCCESS) {
        st = noteLoss(link, vtxtcp_discard_pending(link->fd, deadline, nullptr, 0, nullptr));
        if (st < VI_SUCCESS) break;
        const int left = vtx_deadline_poll_ms(deadline);
        const bool cut = left >= 0 && left < quietMs;
        if (!arrivesWithin(link->fd, cut ? left : quietMs)) return cut ? VI_ERROR_TMO : VI_SUCCESS;
    }
    return st;
}

// Back in step after a time-out: the old connection, and whatever of the
// late reply is on its way there, is closed, and a new one made. Bytes
// already arrived are dropped first (one look, for the trace); a peer found
// gone then is a loss, not a resynchronisation.
ViStatus resync(SocketLink *link, VtxDeadline deadline, std::string *dropped) {
    ViStatus st = noteLoss(link, vtxtcp_discard_pending(link->fd, vtx_deadline_in(0), dropped,
                                                        kVtxDroppedShown, nullptr));
    if (st < VI_SUCCESS) return st;
    disconnect(link);
    st = ensureConnected(link, deadline);
    if (st >= VI_SUCCESS) link->outOfStep = false;
    if (vtxvisa_tracing()) vtxvisa_trace(VI_NULL, "SOCKET resync: new connection", nullptr, 0, st);
    return st;
}

// A connection the instrument has closed is found here, before the write:
// the write is then not made (the next operation reconnects). A link out of
// step gets a new connection. Bytes that came when nothing was due are the
// instrument's own babble: reported, since they would be taken for the next
// reply had they come a moment later.
ViStatus socketDiscard(VtxLink *opaque, VtxDiscardFor why, VtxDeadline deadline,
                       std::string *dropped) {
    SocketLink *link = socketOf(opaque);
    if (link->fd < 0) return VI_SUCCESS;
    if (link->outOfStep || why == VtxDiscardFor::afterTimeout)
        return resync(link, deadline, dropped);
    std::size_t count = 0;
    ViStatus st = noteLoss(
        link, vtxtcp_discard_pending(link->fd, deadline, dropped, kVtxDroppedShown, &count));
    if (st >= VI_SUCCESS && count > 0 && why == VtxDiscardFor::nothingDue)
        st = VTX_VISA_ERROR_UNEXPECTED_DATA;
    return st;
}

void socketPeerAddress(VtxLink *link, char *addr, std::size_t size) {
    vtxtcp_peer_address(socketOf(link)->fd, addr, size);
}

}  // namespace

const VtxTransportOps vtx_socket_transport = {
    .name = "SOCKET",
    .open = socketOpen,
    .close = socketClose,
    .write = socketWrite,
    .read = socketRead,
    .clear = socketClear,
    .discard = socketDiscard,
    .discard_and_write = nullptr,
    .peer_address = socketPeerAddress,
    .configure = nullptr,
    .bytes_waiting = nullptr,
    .read_stb = nullptr,
    .trigger = nullptr,
    .remote_local = nullptr,
    .lock = nullptr,
    .unlock = nullptr,
    .srq_state = nullptr,
    .send_ifc = nullptr,
    .push_srq = nullptr,
};
