// The SOCKET transport: raw TCP to TCPIP::host::port::SOCKET resources. TCP
// carries no END, so END on write is a line feed after the data, and reads
// end by the termination character, the count or the time-out.
#include <unistd.h>

#include <new>

#include "platform/visa/transports/tcp.h"
#include "platform/visa/transports/transport.h"

namespace {

// The link of one SOCKET session.
struct SocketLink {
    VtxResource rsrc;
    int fd;              // -1 while disconnected (after a loss, until the next operation)
    VtxRecvTimeout rcv;  // of the present connection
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
    SocketLink *link = new (std::nothrow) SocketLink{*rsrc, -1, {}};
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
    static const char lf = '\n';
    iovec iov[2] = {{const_cast<ViByte *>(data), len}, {const_cast<char *>(&lf), end ? 1u : 0u}};
    st = noteLoss(link, vtxtcp_send_all(link->fd, iov, 2, deadline));
    // What did not leave is still in iov[0].
    *sent = len - iov[0].iov_len;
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
    return noteLoss(link, vtxtcp_recv_awaited(link->fd, buf, cap, deadline, &link->rcv, got));
}

// TCP has no device clear: the session's discard that follows is all there is.
ViStatus socketClear(VtxLink *opaque, VtxDeadline deadline) {
    return ensureConnected(socketOf(opaque), deadline);
}

// A connection the instrument has closed takes no more data: it is found
// here, before the write, which then reconnects instead of losing its bytes.
ViStatus socketDiscard(VtxLink *opaque, VtxDeadline deadline, std::string *dropped) {
    SocketLink *link = socketOf(opaque);
    if (link->fd < 0) return VI_SUCCESS;
    return noteLoss(link, vtxtcp_discard_pending(link->fd, deadline, dropped, kVtxDroppedShown));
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
    .read_stb = nullptr,
    .trigger = nullptr,
    .remote_local = nullptr,
    .lock = nullptr,
    .unlock = nullptr,
    .srq_state = nullptr,
    .send_ifc = nullptr,
};
