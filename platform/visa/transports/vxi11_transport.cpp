// The VXI-11 transport: TCPIP[board]::host[::device]::INSTR, and the GPIB
// boards whose setting is vxi11:host[:port][,gpib0] (a LAN-to-GPIB gateway,
// device names "gpib0,<primary>" and "gpib0,<primary>,<secondary>").
//
// Each session has its own link on its own TCP connection to the core
// channel, whose port the portmapper names (port 111 of the host, or
// VTX_VISA_VXI11_PORTMAPPER=<port>) unless the board's setting gives it.
// The XDR codec is our own (platform/wire/onc_rpc_xdr.h): a dozen fixed messages, every
// wait bounded by the session's deadline, every length of a reply bounded,
// and no global state of an RPC library.
//
// Time-outs: the device is given what is left of the session's time-out as
// io_timeout, and its own time-out reply (error 15) is awaited a short margin
// beyond the deadline, so that a time-out ends neither before the deadline
// nor much after it. A reply that does not come within the margin, a wrong
// xid or a malformed record ends the connection: the next operation links
// again, so that no late reply is ever taken for the answer to a later call.
// That re-link is the road's own doing, not a loss.
//
// Lost connections: a connection found closed or reset (before a call goes
// out, or while its reply is awaited) fails that operation with
// VI_ERROR_CONN_LOST and nothing more is sent on it; the next operation asks
// the portmapper again, links again and goes on.
//
// Locks: the link that took device_lock passes the waitlock flag with its
// I/O, and takes the lock again when it re-links (create_link with
// lockDevice); another link's lock answers VI_ERROR_RSRC_LOCKED.
//
// Service requests: while the session wants them, the link is registered
// with the library's interrupt server (vxi11_interrupt.h) and has asked its
// device for an interrupt channel to it (create_intr_chan) and for
// device_intr_srq with the registration's handle (device_enable_srq); a
// re-link asks again, and the end gives both back (device_enable_srq off,
// destroy_intr_chan).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/visa/transports/board_road.h"
#include "platform/visa/transports/tcp.h"
#include "platform/visa/transports/transport.h"
#include "platform/visa/transports/vxi11_interrupt.h"
#include "platform/visa_trace.h"
#include "platform/wire/onc_rpc_xdr.h"

namespace {

constexpr std::size_t kReadRequest = 65536;      // requestSize of one device_read
constexpr std::size_t kMaxWritePiece = 1 << 20;  // cap on the device's maxRecvSize
constexpr std::size_t kRecordSlack = 256;        // reply headers beyond the data
constexpr ViUInt32 kCloseTimeoutMs = 500;        // destroy_link on close
// How long beyond the deadline the device's own time-out reply is awaited.
constexpr std::chrono::milliseconds kReplyMargin{40};
// A reply that brought nothing (no data, no END, or the device's time-out
// before ours) is asked again after a pause that doubles up to this bound.
constexpr int kIdlePauseMaxMs = 32;

struct Vxi11Link {
    char host[kVtxNameSize];
    ViUInt16 corePort;  // 0: ask the portmapper
    char device[64];
    int fd = -1;
    bool linked = false;
    std::string inbox;  // received bytes that are not yet a whole record
    std::uint32_t xid = 0;
    std::int32_t lid = 0;
    std::size_t maxRecvSize = 0;
    bool holdsLock = false;  // device_lock granted and not yet given back
    VtxLinkSettings settings{};
    VtxSrqNotify notify = nullptr;  // set while the session wants service requests
    ViSession who = VI_NULL;
    bool registered = false;  // with the interrupt server, under intr.handle
    VtxIntrChannel intr{};
};

Vxi11Link *vxi11Of(VtxLink *link) {
    return reinterpret_cast<Vxi11Link *>(link);
}

void traceCause(const Vxi11Link *l, const char *what, ViStatus st) {
    if (!vtxvisa_tracing()) return;
    char line[2 * kVtxNameSize];
    std::snprintf(line, sizeof line, "VXI-11 %s %s: %s", l->host, l->device, what);
    vtxvisa_trace(VI_NULL, line, nullptr, 0, st);
}

void disconnect(Vxi11Link *l) {
    if (l->fd >= 0) close(l->fd);
    l->fd = -1;
    l->linked = false;
    l->inbox.clear();
}

// The port of the core channel from the host's portmapper.
ViUInt16 portmapperPort() {
    const char *text = std::getenv("VTX_VISA_VXI11_PORTMAPPER");
    long port = text ? std::strtol(text, nullptr, 10) : 0;
    return port > 0 && port < 65536 ? static_cast<ViUInt16>(port) : kPortmapPort;
}

// Milliseconds left before the deadline, as the VXI-11 u_long time-outs.
std::uint32_t msLeft(VtxDeadline deadline) {
    if (deadline.infinite) return 0xFFFFFFFFu;
    int ms = vtx_deadline_poll_ms(deadline);
    return ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
}

// When the client gives up waiting for a reply: the device's time-out ends at
// the deadline (it was given what was left, rounded up), and its reply is
// given the margin to travel back.
VtxDeadline replyDeadline(VtxDeadline deadline) {
    if (!deadline.infinite) deadline.at += kReplyMargin;
    return deadline;
}

// The flags and lock_timeout of an I/O call: the link that holds the device's
// lock sets waitlock with what is left of the time-out; any other link asks
// without waiting, so that another link's lock refuses it at once (as VISA
// refuses I/O on a resource locked elsewhere).
std::uint32_t ioFlags(const Vxi11Link *l) {
    return l->holdsLock ? kVxi11FlagWaitLock : 0;
}
std::uint32_t ioLockTimeout(const Vxi11Link *l, VtxDeadline deadline) {
    return l->holdsLock ? msLeft(deadline) : 0;
}

// Receives one whole record into *record, bounded by maxRecord.
ViStatus receiveRecord(int fd, std::string *inbox, std::size_t maxRecord, VtxDeadline deadline,
                       std::string *record) {
    ViStatus st = VI_SUCCESS;
    RpcTake took = rpc_take_record(inbox, maxRecord, record);
    while (st >= VI_SUCCESS && took == RpcTake::needMore) {
        char chunk[8192];
        std::size_t got = 0;
        st = vtxtcp_recv_some(fd, chunk, sizeof chunk, deadline, &got);
        if (st >= VI_SUCCESS) inbox->append(chunk, got);
        if (st >= VI_SUCCESS) took = rpc_take_record(inbox, maxRecord, record);
    }
    if (st >= VI_SUCCESS && took == RpcTake::malformed) st = VI_ERROR_IO;
    return st;
}

// One RPC exchange on fd: sends the call in *message (finished here), waits
// for the reply record with the same xid and positions *results. A failure
// other than a rejected procedure leaves the stream unusable.
ViStatus exchange(int fd, std::string *inbox, std::uint32_t xid, std::string *message,
                  std::size_t maxReply, VtxDeadline deadline, std::string *record,
                  XdrReader *results) {
    rpc_end_record(message);
    iovec iov{message->data(), message->size()};
    ViStatus st = vtxtcp_send_all(fd, &iov, 1, deadline);
    if (st >= VI_SUCCESS) st = receiveRecord(fd, inbox, maxReply, deadline, record);
    if (st >= VI_SUCCESS) st = rpc_open_reply(*record, xid, results);
    return st;
}

// Asks the host's portmapper for the core channel's TCP port.
ViStatus lookUpCorePort(Vxi11Link *l, VtxDeadline deadline, ViUInt16 *port) {
    int fd = -1;
    ViStatus st = vtxtcp_connect(l->host, portmapperPort(), deadline, &fd);
    if (st < VI_SUCCESS) {
        traceCause(l, "no portmapper answers", st);
        return st;
    }
    std::string message, record, inbox;
    rpc_begin_call(1, kPortmapProgram, kPortmapVersion, kPortmapGetport, &message);
    for (std::uint32_t v : {kVxi11CoreProgram, kVxi11CoreVersion, kIpProtoTcp, std::uint32_t{0}})
        xdr_put_u32(v, &message);
    XdrReader results{};
    st = exchange(fd, &inbox, 1, &message, kRecordSlack, deadline, &record, &results);
    std::uint32_t found = st >= VI_SUCCESS ? xdr_get_u32(&results) : 0;
    close(fd);
    if (st >= VI_SUCCESS && (results.failed || found == 0 || found > 65535)) {
        st = VI_ERROR_RSRC_NFOUND;
        traceCause(l, "the portmapper knows no VXI-11 core channel", st);
    }
    if (st >= VI_SUCCESS) *port = static_cast<ViUInt16>(found);
    return st < VI_SUCCESS ? VI_ERROR_RSRC_NFOUND : st;
}

const char *exchangeFailure(ViStatus st) {
    switch (st) {
        case VI_ERROR_IO:
            return "malformed reply or wrong xid";
        case VI_ERROR_CONN_LOST:
            return "connection lost";
        case VI_ERROR_TMO:
            return "no reply in time: the link is dropped";
        default:
            return "call failed";
    }
}

// One call on the link's connection, its reply awaited until `replyBy`. Between
// calls nothing is due from the device: bytes waiting there (or kept beyond
// the last reply) are dropped, and a connection found closed is a loss, found
// before the call is sent. The connection is dropped on any failure of the
// exchange itself (not on an error the device reports).
ViStatus call(Vxi11Link *l, std::uint32_t xid, std::string *message, std::size_t maxReply,
              VtxDeadline replyBy, std::string *record, XdrReader *results) {
    l->inbox.clear();
    ViStatus st = vtxtcp_discard_pending(l->fd, replyBy, nullptr, 0, nullptr);
    if (st >= VI_SUCCESS)
        st = exchange(l->fd, &l->inbox, xid, message, maxReply, replyBy, record, results);
    if (st < VI_SUCCESS && st != VI_ERROR_NSUP_OPER) {
        traceCause(l, exchangeFailure(st), st);
        disconnect(l);
    }
    return st;
}

std::uint32_t nextXid(Vxi11Link *l) {
    return ++l->xid;
}

// Connects and creates the link: create_link {clientId, lockDevice,
// lock_timeout, device}; a link that held the lock asks for it again, waiting
// for it what is left of the deadline.
ViStatus createLink(Vxi11Link *l, VtxDeadline deadline) {
    ViUInt16 port = l->corePort;
    ViStatus st = port ? VI_SUCCESS : lookUpCorePort(l, deadline, &port);
    if (st >= VI_SUCCESS) st = vtxtcp_connect(l->host, port, deadline, &l->fd);
    if (st < VI_SUCCESS) return VI_ERROR_RSRC_NFOUND;
    std::uint32_t xid = nextXid(l);
    std::string message, record;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11CreateLink, &message);
    xdr_put_u32(static_cast<std::uint32_t>(getpid()), &message);
    xdr_put_u32(l->holdsLock ? 1 : 0, &message);
    xdr_put_u32(l->holdsLock ? msLeft(deadline) : 0, &message);
    xdr_put_opaque(l->device, std::strlen(l->device), &message);
    XdrReader results{};
    st = call(l, xid, &message, kRecordSlack, replyDeadline(deadline), &record, &results);
    Vxi11LinkReply reply{};
    if (st >= VI_SUCCESS && !vxi11_get_link_reply(&results, &reply)) st = VI_ERROR_IO;
    const char *why = "create_link refused";
    if (st >= VI_SUCCESS && reply.error != kVxi11ErrNone) st = vxi11_status(reply.error, &why);
    if (st < VI_SUCCESS) {
        traceCause(l, why, st);
        disconnect(l);
        return st == VI_ERROR_ALLOC || st == VI_ERROR_RSRC_LOCKED ? st : VI_ERROR_RSRC_NFOUND;
    }
    l->lid = reply.lid;
    l->maxRecvSize = reply.maxRecvSize == 0 || reply.maxRecvSize > kMaxWritePiece
                         ? kMaxWritePiece
                         : reply.maxRecvSize;
    l->linked = true;
    return st;
}

ViStatus simpleCall(Vxi11Link *l, std::string *message, std::uint32_t xid, VtxDeadline replyBy,
                    std::uint32_t *value);

void unregister(Vxi11Link *l) {
    if (l->registered) vtx_vxi11_intr_unregister(l->intr.handle);
    l->registered = false;
}

// device_enable_srq {lid, enable, handle}: the handle is the registration's,
// four bytes in network order.
ViStatus enableSrq(Vxi11Link *l, bool enable, VtxDeadline deadline) {
    std::uint32_t xid = nextXid(l);
    std::string message;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceEnableSrq, &message);
    xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
    xdr_put_u32(enable ? 1 : 0, &message);
    const std::uint32_t h = l->intr.handle;
    const unsigned char handle[4] = {
        static_cast<unsigned char>(h >> 24), static_cast<unsigned char>(h >> 16),
        static_cast<unsigned char>(h >> 8), static_cast<unsigned char>(h)};
    xdr_put_opaque(handle, sizeof handle, &message);
    return simpleCall(l, &message, xid, replyDeadline(deadline), nullptr);
}

// create_intr_chan {hostAddr, hostPort, progNum, progVers, progFamily TCP};
// a channel the device has already (from an earlier link on this
// connection) serves as well.
ViStatus createIntrChan(Vxi11Link *l, VtxDeadline deadline) {
    std::uint32_t xid = nextXid(l);
    std::string message, record;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11CreateIntrChan, &message);
    for (std::uint32_t v : {l->intr.hostAddr, std::uint32_t{l->intr.hostPort}, kVxi11IntrProgram,
                            kVxi11IntrVersion, std::uint32_t{0}})
        xdr_put_u32(v, &message);
    XdrReader results{};
    ViStatus st = call(l, xid, &message, kRecordSlack, replyDeadline(deadline), &record, &results);
    std::int32_t error = 0;
    if (st >= VI_SUCCESS && !vxi11_get_error_reply(&results, &error, nullptr)) {
        disconnect(l);
        return VI_ERROR_IO;
    }
    if (st < VI_SUCCESS || error == kVxi11ErrChannelEstablished) return st;
    return vxi11_status(error, nullptr);
}

// Registers the link and asks the device for its service requests.
ViStatus arm(Vxi11Link *l, VtxDeadline deadline) {
    unregister(l);
    ViStatus st = vtx_vxi11_intr_register(l->fd, l->notify, l->who, &l->intr);
    if (st < VI_SUCCESS) return st;
    l->registered = true;
    st = createIntrChan(l, deadline);
    if (st >= VI_SUCCESS) st = enableSrq(l, true, deadline);
    if (st < VI_SUCCESS) {
        traceCause(l, "the device gives no interrupt channel", st);
        unregister(l);
    }
    return st;
}

// Gives the device's interrupt channel back, whatever it answers.
void disarm(Vxi11Link *l, VtxDeadline deadline) {
    if (l->linked && l->registered) {
        enableSrq(l, false, deadline);
        if (l->linked) {
            std::uint32_t xid = nextXid(l);
            std::string message;
            rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DestroyIntrChan,
                           &message);
            simpleCall(l, &message, xid, replyDeadline(deadline), nullptr);
        }
    }
    unregister(l);
}

// Links again after a dropped or lost connection: a device that cannot be
// reached any more is a lost connection for an open session. Service
// requests are asked for again; a device that refuses them now still
// carries the session's I/O.
ViStatus relink(Vxi11Link *l, VtxDeadline deadline) {
    if (l->linked) return VI_SUCCESS;
    disconnect(l);
    ViStatus st = createLink(l, deadline);
    if (st >= VI_SUCCESS)
        traceCause(l, l->holdsLock ? "linked again, lock held" : "linked again", st);
    if (st >= VI_SUCCESS && l->notify && arm(l, deadline) < VI_SUCCESS && !l->linked)
        st = createLink(l, deadline);
    return st == VI_ERROR_RSRC_NFOUND ? VI_ERROR_CONN_LOST : st;
}

// A call whose reply is a Device_Error {error} (value null) or an {error,
// value} pair, with the device's error mapped to a status.
ViStatus simpleCall(Vxi11Link *l, std::string *message, std::uint32_t xid, VtxDeadline replyBy,
                    std::uint32_t *value) {
    std::string record;
    XdrReader results{};
    ViStatus st = call(l, xid, message, kRecordSlack, replyBy, &record, &results);
    std::int32_t error = 0;
    if (st >= VI_SUCCESS && !vxi11_get_error_reply(&results, &error, value)) {
        st = VI_ERROR_IO;
        disconnect(l);
    }
    if (st >= VI_SUCCESS) st = vxi11_status(error, nullptr);
    if (st == VI_ERROR_CONN_LOST) disconnect(l);  // the device forgot the link
    return st;
}

// Device_GenericParms {lid, flags, lock_timeout, io_timeout} calls.
ViStatus genericCall(Vxi11Link *l, std::uint32_t proc, VtxDeadline deadline, std::uint32_t *value) {
    ViStatus st = relink(l, deadline);
    if (st < VI_SUCCESS) return st;
    std::uint32_t xid = nextXid(l);
    std::string message;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, proc, &message);
    xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
    xdr_put_u32(ioFlags(l), &message);
    xdr_put_u32(ioLockTimeout(l, deadline), &message);
    xdr_put_u32(msLeft(deadline), &message);
    return simpleCall(l, &message, xid, replyDeadline(deadline), value);
}

// Device_WriteParms {lid, io_timeout, lock_timeout, flags, data}.
ViStatus writePiece(Vxi11Link *l, const ViByte *data, std::size_t len, bool last,
                    VtxDeadline deadline, std::size_t *taken) {
    std::uint32_t xid = nextXid(l);
    std::string message;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceWrite, &message);
    xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
    xdr_put_u32(msLeft(deadline), &message);
    xdr_put_u32(ioLockTimeout(l, deadline), &message);
    xdr_put_u32(ioFlags(l) | (last ? kVxi11FlagEnd : 0), &message);
    xdr_put_opaque(data, len, &message);
    std::uint32_t size = 0;
    ViStatus st = simpleCall(l, &message, xid, replyDeadline(deadline), &size);
    // A device never takes more than it was given.
    *taken = st >= VI_SUCCESS ? (size < len ? size : len) : 0;
    return st;
}

ViStatus vxi11Open(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **out) {
    auto *l = new (std::nothrow) Vxi11Link;
    if (!l) return VI_ERROR_ALLOC;
    ViStatus st = VI_SUCCESS;
    if (rsrc->kind == VtxResourceKind::tcpipInstr) {
        std::memcpy(l->host, rsrc->host, sizeof l->host);
        l->corePort = 0;
        std::snprintf(l->device, sizeof l->device, "%.63s", rsrc->device);
    } else {
        VtxBoardRoad road{};
        if (!vtxvisa_board_road(rsrc->board, &road) || road.kind != VtxBoardRoadKind::vxi11)
            st = VI_ERROR_RSRC_NFOUND;
        std::memcpy(l->host, road.host, sizeof l->host);
        l->corePort = road.port;
        // VXI-11.2 names a GPIB device "<interface>,<primary>[,<secondary>]".
        if (rsrc->secondary == VI_NO_SEC_ADDR)
            std::snprintf(l->device, sizeof l->device, "%s,%u", road.interfaceName, rsrc->primary);
        else
            std::snprintf(l->device, sizeof l->device, "%s,%u,%u", road.interfaceName,
                          rsrc->primary, rsrc->secondary);
    }
    if (st >= VI_SUCCESS) st = createLink(l, deadline);
    if (st < VI_SUCCESS) {
        delete l;
        return st;
    }
    *out = reinterpret_cast<VtxLink *>(l);
    return st;
}

void vxi11Close(VtxLink *link) {
    Vxi11Link *l = vxi11Of(link);
    disarm(l, vtx_deadline_in(kCloseTimeoutMs));
    if (l->linked) {
        std::uint32_t xid = nextXid(l);
        std::string message;
        rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DestroyLink, &message);
        xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
        simpleCall(l, &message, xid, vtx_deadline_in(kCloseTimeoutMs), nullptr);
    }
    disconnect(l);
    delete l;
}

ViStatus vxi11Write(VtxLink *link, const ViByte *data, std::size_t len, bool end,
                    VtxDeadline deadline, std::size_t *sent) {
    Vxi11Link *l = vxi11Of(link);
    *sent = 0;
    ViStatus st = relink(l, deadline);
    // An empty message still goes out when it carries END.
    bool first = true;
    while (st >= VI_SUCCESS && (*sent < len || (first && len == 0))) {
        first = false;
        std::size_t piece = len - *sent < l->maxRecvSize ? len - *sent : l->maxRecvSize;
        bool last = end && *sent + piece == len;
        std::size_t taken = 0;
        try {
            st = writePiece(l, data + *sent, piece, last, deadline, &taken);
        } catch (const std::bad_alloc &) {
            st = VI_ERROR_ALLOC;
        }
        *sent += taken;
        if (st >= VI_SUCCESS && taken == 0 && piece > 0) st = VI_ERROR_IO;  // no progress
    }
    return st;
}

// Device_ReadParms {lid, requestSize, io_timeout, lock_timeout, flags, termChar}.
// Asks for no more than buf can take: the device keeps the rest for the next.
ViStatus readOnce(Vxi11Link *l, char *buf, std::size_t cap, VtxDeadline deadline, std::size_t *got,
                  bool *end) {
    const std::size_t request = cap < kReadRequest ? cap : kReadRequest;
    std::uint32_t xid = nextXid(l);
    std::string message, record;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceRead, &message);
    xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
    xdr_put_u32(static_cast<std::uint32_t>(request), &message);
    xdr_put_u32(msLeft(deadline), &message);
    xdr_put_u32(ioLockTimeout(l, deadline), &message);
    xdr_put_u32(ioFlags(l) | (l->settings.termcharEnabled ? kVxi11FlagTermCharSet : 0), &message);
    xdr_put_u32(l->settings.termchar, &message);
    XdrReader results{};
    ViStatus st =
        call(l, xid, &message, request + kRecordSlack, replyDeadline(deadline), &record, &results);
    Vxi11ReadReply reply{};
    if (st >= VI_SUCCESS && !vxi11_get_read_reply(&results, request, &reply)) {
        st = VI_ERROR_IO;
        traceCause(l, "device_read reply longer than requested or cut short", st);
        disconnect(l);
    }
    if (st < VI_SUCCESS) return st;
    if (reply.len) std::memcpy(buf, reply.data, reply.len);
    *got = reply.len;
    *end = (reply.reason & kVxi11ReasonEnd) != 0;
    st = vxi11_status(reply.error, nullptr);
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    return st;
}

// Sleeps the pause after a reply that brought nothing, never past the
// deadline, and doubles it for the next.
void pauseIdle(VtxDeadline deadline, int *pauseMs) {
    int left = vtx_deadline_poll_ms(deadline);
    int ms = left >= 0 && left < *pauseMs ? left : *pauseMs;
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    *pauseMs = *pauseMs * 2 < kIdlePauseMaxMs ? *pauseMs * 2 : kIdlePauseMaxMs;
}

// Asks until a reply brings data or END. A reply with neither (reason 0 and
// no data), or the device's time-out before the deadline (its clock may run
// a little ahead of ours), is no progress: asked again after a growing
// pause (at most kIdlePauseMaxMs), so that such a device costs some thirty
// calls a second instead of a busy loop, until the deadline. A time-out of the exchange itself has
// dropped the link: that ends the read at once.
ViStatus vxi11Read(VtxLink *link, char *buf, std::size_t cap, VtxDeadline deadline,
                   std::size_t *got, bool *end) {
    Vxi11Link *l = vxi11Of(link);
    *end = false;
    *got = 0;
    ViStatus st = relink(l, deadline);
    int pauseMs = 1;
    while (st >= VI_SUCCESS) {
        try {
            st = readOnce(l, buf, cap, deadline, got, end);
        } catch (const std::bad_alloc &) {
            st = VI_ERROR_ALLOC;
        }
        if (*got > 0 || *end) break;
        bool deviceGaveUp = st == VI_ERROR_TMO && l->linked;
        if (st < VI_SUCCESS && !deviceGaveUp) break;
        if (vtx_deadline_passed(deadline)) {
            st = VI_ERROR_TMO;
            break;
        }
        pauseIdle(deadline, &pauseMs);
        st = VI_SUCCESS;
    }
    return st;
}

ViStatus vxi11Clear(VtxLink *link, VtxDeadline deadline) {
    return genericCall(vxi11Of(link), kVxi11DeviceClear, deadline, nullptr);
}

void vxi11PeerAddress(VtxLink *link, char *addr, std::size_t size) {
    vtxtcp_peer_address(vxi11Of(link)->fd, addr, size);
}

ViStatus vxi11Configure(VtxLink *link, const VtxLinkSettings *settings) {
    vxi11Of(link)->settings = *settings;
    return VI_SUCCESS;
}

ViStatus vxi11ReadStb(VtxLink *link, VtxDeadline deadline, ViUInt16 *stb) {
    std::uint32_t value = 0;
    ViStatus st = genericCall(vxi11Of(link), kVxi11DeviceReadStb, deadline, &value);
    if (st >= VI_SUCCESS) *stb = static_cast<ViUInt16>(value & 0xFF);
    return st;
}

ViStatus vxi11Trigger(VtxLink *link, VtxDeadline deadline) {
    return genericCall(vxi11Of(link), kVxi11DeviceTrigger, deadline, nullptr);
}

// The core channel has remote and local only: the modes that assert REN or
// address the device go remote, the others go to local.
ViStatus vxi11RemoteLocal(VtxLink *link, ViUInt16 mode, VtxDeadline deadline) {
    bool remote = mode == 1 || mode == 3 || mode == 4 || mode == 5;
    return genericCall(vxi11Of(link), remote ? kVxi11DeviceRemote : kVxi11DeviceLocal, deadline,
                       nullptr);
}

// The reply to device_lock may take as long as the device waits for the
// lock, on top of the session's time-out; either being infinite, or their sum
// passing what the time-out can hold, is a wait without end.
VtxDeadline lockWait(ViUInt32 lockTimeoutMs, VtxDeadline deadline) {
    if (deadline.infinite || lockTimeoutMs >= VI_TMO_INFINITE - deadline.timeoutMs)
        return vtx_deadline_in(VI_TMO_INFINITE);
    return vtx_deadline_in(lockTimeoutMs + deadline.timeoutMs);
}

// Device_LockParms {lid, flags, lock_timeout}.
ViStatus vxi11Lock(VtxLink *link, ViUInt32 lockTimeoutMs, VtxDeadline deadline) {
    Vxi11Link *l = vxi11Of(link);
    ViStatus st = relink(l, deadline);
    if (st < VI_SUCCESS) return st;
    std::uint32_t xid = nextXid(l);
    std::string message;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceLock, &message);
    xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
    xdr_put_u32(lockTimeoutMs ? kVxi11FlagWaitLock : 0, &message);
    xdr_put_u32(lockTimeoutMs, &message);
    st = simpleCall(l, &message, xid, lockWait(lockTimeoutMs, deadline), nullptr);
    if (st >= VI_SUCCESS) l->holdsLock = true;
    // A device without locks leaves the lock to the process, as before locks
    // were taken on devices at all.
    if (st == VI_ERROR_NSUP_OPER) {
        traceCause(l, "device_lock not supported: the lock holds in this process only", st);
        st = VI_SUCCESS;
    }
    return st;
}

ViStatus vxi11Unlock(VtxLink *link, VtxDeadline deadline) {
    Vxi11Link *l = vxi11Of(link);
    // Given back whatever the answer, so that the next re-link does not take
    // it again. Nothing is held on the device when its lock was never granted
    // (a device without locks), or went with a link that is down.
    const bool held = l->holdsLock && l->linked;
    l->holdsLock = false;
    if (!held) return VI_SUCCESS;
    std::uint32_t xid = nextXid(l);
    std::string message;
    rpc_begin_call(xid, kVxi11CoreProgram, kVxi11CoreVersion, kVxi11DeviceUnlock, &message);
    xdr_put_u32(static_cast<std::uint32_t>(l->lid), &message);
    return simpleCall(l, &message, xid, replyDeadline(deadline), nullptr);
}

ViStatus vxi11PushSrq(VtxLink *link, VtxSrqNotify notify, ViSession who, VtxDeadline deadline) {
    Vxi11Link *l = vxi11Of(link);
    if (!notify) {
        disarm(l, deadline);
        l->notify = nullptr;
        return VI_SUCCESS;
    }
    ViStatus st = VI_SUCCESS;
    try {
        st = relink(l, deadline);
        l->notify = notify;
        l->who = who;
        if (st >= VI_SUCCESS) st = arm(l, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st < VI_SUCCESS) l->notify = nullptr;
    return st;
}

}  // namespace

const VtxTransportOps vtx_vxi11_transport = {
    .name = "VXI-11",
    .open = vxi11Open,
    .close = vxi11Close,
    .write = vxi11Write,
    .read = vxi11Read,
    .clear = vxi11Clear,
    .discard = nullptr,  // request and reply: nothing arrives unasked
    .discard_and_write = nullptr,
    .peer_address = vxi11PeerAddress,
    .configure = vxi11Configure,
    .bytes_waiting = nullptr,
    .read_stb = vxi11ReadStb,
    .trigger = vxi11Trigger,
    .remote_local = vxi11RemoteLocal,
    .lock = vxi11Lock,
    .unlock = vxi11Unlock,
    .srq_state = nullptr,
    .send_ifc = nullptr,
    .push_srq = vxi11PushSrq,
};
