// The GPIB transport: GPIB[board]::primary[::secondary]::INSTR through a
// LAN-to-GPIB gateway that speaks the "++" controller protocol. The gateway of
// board n is named by VTX_VISA_GPIB<n>=host:port. All sessions on one board
// share one TCP connection, serialised by the board's lock; the gateway is set
// up once per connection and re-addressed only when the addressed instrument
// changes. After a lost connection the next operation reconnects and sets the
// gateway up again.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/visa/gateway_protocol.h"
#include "platform/visa/transports/tcp.h"
#include "platform/visa/transports/transport.h"

namespace {

// The gateway connection of one board.
struct Board {
    std::mutex lock;  // held for every exchange on the connection
    ViUInt16 number = 0;
    char host[kVtxNameSize] = "";
    ViUInt16 port = 0;
    int users = 0;  // sessions open on the board; guarded by the registry lock
    int fd = -1;    // -1 while disconnected
    // What the gateway was last told on this connection.
    bool addressed = false;
    unsigned primary = 0, secondary = VI_NO_SEC_ADDR;
    unsigned readTimeout = 0;  // 0: never sent
    bool eoi = true;
    // The session whose "++read" reply is coming in, null when none is: a
    // read takes the reply one receive at a time, so that it keeps no more
    // than its count and leaves the rest in the socket, not in memory.
    const struct GatewayLink *replyFor = nullptr;
    // A reply was given up before its end: late bytes of it may still come,
    // and the next "++read" must drop them first.
    bool replyAbandoned = false;
};

// The link of one GPIB session: its board and its bus address.
struct GatewayLink {
    Board *board;
    unsigned primary, secondary;
};

GatewayLink *gatewayOf(VtxLink *link) {
    return reinterpret_cast<GatewayLink *>(link);
}

std::mutex registryLock;
std::map<ViUInt16, Board *> boards;  // guarded by registryLock

void disconnect(Board *b) {
    if (b->fd >= 0) close(b->fd);
    b->fd = -1;
    b->replyFor = nullptr;
    b->replyAbandoned = false;
}

// The reply in progress will not be read on: what is left of it is stray.
void abandonReply(Board *b) {
    if (b->replyFor) b->replyAbandoned = true;
    b->replyFor = nullptr;
}

// Connects the board's gateway if needed and sends the set-up on the new
// connection. Lock held. VI_ERROR_RSRC_NFOUND / TMO / CONN_LOST on failure.
ViStatus ensureConnected(Board *b, VtxDeadline deadline) {
    if (b->fd >= 0) return VI_SUCCESS;
    ViStatus st = vtxtcp_connect(b->host, b->port, deadline, &b->fd);
    if (st < VI_SUCCESS) return st;
    b->addressed = false;
    b->readTimeout = 0;
    b->eoi = true;
    iovec iov{const_cast<char *>(kVtxGatewaySetup), std::strlen(kVtxGatewaySetup)};
    st = vtxtcp_send_all(b->fd, &iov, 1, deadline);
    if (st < VI_SUCCESS) disconnect(b);
    return st;
}

// As ensureConnected, for an operation on a session that is already open:
// a gateway that cannot be reached again is a lost connection.
ViStatus reconnect(Board *b, VtxDeadline deadline) {
    ViStatus st = ensureConnected(b, deadline);
    return st == VI_ERROR_RSRC_NFOUND ? VI_ERROR_CONN_LOST : st;
}

// Appends "++addr" when the link's instrument is not the one addressed last.
void addressIfNeeded(Board *b, const GatewayLink *link, std::string *cmd) {
    if (b->addressed && b->primary == link->primary && b->secondary == link->secondary) return;
    vtxgw_append_addr(link->primary, link->secondary, cmd);
    b->addressed = true;
    b->primary = link->primary;
    b->secondary = link->secondary;
}

// Sends cmd on the board's connection. Any failure disconnects the board:
// after a command cut short by the time-out the gateway would take the next
// command for the rest of this one, so the next operation starts afresh.
ViStatus sendCommand(Board *b, const std::string &cmd, VtxDeadline deadline) {
    iovec iov{const_cast<char *>(cmd.data()), cmd.size()};
    ViStatus st = vtxtcp_send_all(b->fd, &iov, 1, deadline);
    if (st < VI_SUCCESS) disconnect(b);
    return st;
}

// The gateway's address from the environment, validated.
bool gatewayAddress(ViUInt16 board, char host[kVtxNameSize], ViUInt16 *port) {
    char name[32] = "VTX_VISA_GPIB";
    std::size_t at = std::strlen(name);
    unsigned n = board;
    char digits[8];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (d) name[at++] = digits[--d];
    name[at] = 0;
    return vtxvisa_parse_host_port(std::getenv(name), host, port);
}

// Finds or creates the board's record and counts one more user of it.
ViStatus takeBoard(ViUInt16 number, Board **out) {
    char host[kVtxNameSize];
    ViUInt16 port = 0;
    if (!gatewayAddress(number, host, &port)) return VI_ERROR_RSRC_NFOUND;
    std::lock_guard<std::mutex> guard(registryLock);
    auto found = boards.find(number);
    Board *b = found != boards.end() ? found->second : nullptr;
    if (!b) {
        b = new (std::nothrow) Board;
        if (!b) return VI_ERROR_ALLOC;
        try {
            boards.emplace(number, b);
        } catch (...) {
            delete b;
            return VI_ERROR_ALLOC;
        }
        // The setting is read when the board's first session opens; the board
        // keeps it while any session is open on it.
        b->number = number;
        std::memcpy(b->host, host, sizeof b->host);
        b->port = port;
    }
    ++b->users;
    *out = b;
    return VI_SUCCESS;
}

// Counts one user less; the last one closes the connection and frees the board.
void releaseBoard(Board *b) {
    std::lock_guard<std::mutex> guard(registryLock);
    if (--b->users > 0) return;
    boards.erase(b->number);
    disconnect(b);
    delete b;
}

ViStatus gatewayOpen(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **out) {
    Board *b = nullptr;
    ViStatus st = takeBoard(rsrc->board, &b);
    if (st < VI_SUCCESS) return st;
    GatewayLink *link = new (std::nothrow) GatewayLink{b, rsrc->primary, rsrc->secondary};
    if (!link) st = VI_ERROR_ALLOC;
    if (st >= VI_SUCCESS) {
        std::lock_guard<std::mutex> guard(b->lock);
        st = ensureConnected(b, deadline);
        if (st < VI_SUCCESS) st = VI_ERROR_RSRC_NFOUND;
    }
    if (st < VI_SUCCESS) {
        delete link;
        releaseBoard(b);
        return st;
    }
    *out = reinterpret_cast<VtxLink *>(link);
    return st;
}

void gatewayClose(VtxLink *opaque) {
    GatewayLink *link = gatewayOf(opaque);
    releaseBoard(link->board);
    delete link;
}

ViStatus gatewayWrite(VtxLink *opaque, const ViByte *data, std::size_t len, bool end,
                      VtxDeadline deadline, std::size_t *sent) {
    GatewayLink *link = gatewayOf(opaque);
    Board *b = link->board;
    *sent = 0;
    std::lock_guard<std::mutex> guard(b->lock);
    ViStatus st = reconnect(b, deadline);
    if (st < VI_SUCCESS) return st;
    try {
        std::string cmd;
        addressIfNeeded(b, link, &cmd);
        if (b->eoi != end) {
            vtxgw_append_setting("eoi", end ? 1 : 0, &cmd);
            b->eoi = end;
        }
        if (len > 0 || end) vtxgw_append_data(data, len, end, &cmd);
        st = sendCommand(b, cmd, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st >= VI_SUCCESS) *sent = len;
    return st;
}

// Sends "++read" for the link's instrument (addressing it and setting the
// gateway's read time-out first when needed). Bytes of a reply that an
// earlier read gave up on must not be taken for this one: they are dropped
// first. (A reply read to its end leaves nothing: the gateway sends only what
// a "++read" asks for.) Lock held.
ViStatus askForReply(Board *b, GatewayLink *link, VtxDeadline deadline) {
    if (b->replyAbandoned) {
        b->replyAbandoned = false;
        if (vtxtcp_discard_pending(b->fd, deadline, nullptr, 0) == VI_ERROR_CONN_LOST) {
            disconnect(b);
            return VI_ERROR_CONN_LOST;
        }
    }
    ViStatus st = VI_SUCCESS;
    try {
        std::string cmd;
        addressIfNeeded(b, link, &cmd);
        unsigned tmo = vtxgw_read_timeout(deadline.timeoutMs);
        if (tmo != b->readTimeout) {
            vtxgw_append_setting("read_tmo_ms", tmo, &cmd);
            b->readTimeout = tmo;
        }
        cmd.append(kVtxGatewayRead);
        st = sendCommand(b, cmd, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st >= VI_SUCCESS) b->replyFor = link;
    return st;
}

// Receives the next bytes of the reply in progress (at most one chunk) and
// appends them to *in, up to and including the instrument's line feed, its
// END; bytes after it are not ours and are dropped. `fresh`: the reply was
// just asked for, so nothing of it can be there yet. Lock held.
ViStatus receiveReply(Board *b, bool fresh, std::string *in, VtxDeadline deadline, bool *end) {
    char chunk[4096];
    std::size_t got = 0;
    ViStatus st = fresh ? vtxtcp_recv_awaited(b->fd, chunk, sizeof chunk, deadline, &got)
                        : vtxtcp_recv_some(b->fd, chunk, sizeof chunk, deadline, &got);
    if (st == VI_ERROR_CONN_LOST) disconnect(b);
    if (st < VI_SUCCESS) {
        abandonReply(b);
        return st;
    }
    std::size_t length = vtxgw_reply_length(chunk, got);  // only the new bytes
    try {
        in->append(chunk, length ? length : got);
    } catch (const std::bad_alloc &) {
        abandonReply(b);
        return VI_ERROR_ALLOC;
    }
    if (length) {
        *end = true;
        b->replyFor = nullptr;
    }
    return VI_SUCCESS;
}

ViStatus gatewayRead(VtxLink *opaque, std::string *in, VtxDeadline deadline, bool *end) {
    GatewayLink *link = gatewayOf(opaque);
    Board *b = link->board;
    *end = false;
    std::lock_guard<std::mutex> guard(b->lock);
    ViStatus st = reconnect(b, deadline);
    bool fresh = st >= VI_SUCCESS && b->replyFor != link;
    if (fresh) {
        abandonReply(b);  // another session's reply, left unread
        st = askForReply(b, link, deadline);
    }
    if (st < VI_SUCCESS) return st;
    return receiveReply(b, fresh, in, deadline, end);
}

ViStatus gatewayClear(VtxLink *opaque, VtxDeadline deadline) {
    GatewayLink *link = gatewayOf(opaque);
    Board *b = link->board;
    std::lock_guard<std::mutex> guard(b->lock);
    ViStatus st = reconnect(b, deadline);
    if (st < VI_SUCCESS) return st;
    try {
        std::string cmd;
        addressIfNeeded(b, link, &cmd);
        cmd.append("++clr\n");
        st = sendCommand(b, cmd, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    abandonReply(b);
    return st;
}

// Anything waiting on the connection is stray before a command: the gateway
// sends only what a "++read" asks for, and a read takes its reply whole. A
// connection the gateway has closed is found here too: the write then
// reconnects (and sets the gateway up again) instead of losing its command.
ViStatus gatewayDiscard(VtxLink *opaque, VtxDeadline deadline, std::string *dropped) {
    Board *b = gatewayOf(opaque)->board;
    std::lock_guard<std::mutex> guard(b->lock);
    if (b->fd < 0) return VI_SUCCESS;
    abandonReply(b);
    ViStatus st = vtxtcp_discard_pending(b->fd, deadline, dropped, kVtxDroppedShown);
    if (st == VI_ERROR_CONN_LOST) disconnect(b);
    return st;
}

void gatewayPeerAddress(VtxLink *opaque, char *addr, std::size_t size) {
    Board *b = gatewayOf(opaque)->board;
    std::lock_guard<std::mutex> guard(b->lock);
    vtxtcp_peer_address(b->fd, addr, size);
}

}  // namespace

const VtxTransportOps vtx_gateway_transport = {
    .name = "GPIB",
    .open = gatewayOpen,
    .close = gatewayClose,
    .write = gatewayWrite,
    .read = gatewayRead,
    .clear = gatewayClear,
    .discard = gatewayDiscard,
    .peer_address = gatewayPeerAddress,
    .configure = nullptr,
    .read_stb = nullptr,
    .trigger = nullptr,
    .remote_local = nullptr,
    .lock = nullptr,
    .unlock = nullptr,
};
