// The GPIB transport: GPIB[board]::primary[::secondary]::INSTR through a
// "++" controller, on the LAN (VTX_VISA_GPIB<n>=host:port) or on a serial
// port (VTX_VISA_GPIB<n>=serial:/dev/ttyUSB0[,baud], the USB controllers):
// one protocol over either byte stream. All sessions on one board share one
// connection, serialised by the board's lock; the gateway is set up once per
// connection and re-addressed only when the addressed instrument changes.
//
// The controller sends only what a "++read" or a "++" query asks for, so
// bytes that come when nothing is asked are the instrument's or the
// adapter's babble, and are reported. An exchange given up before its end
// (a time-out, a reply left unread) leaves the connection out of step: the
// next exchange, whichever session makes it, first brings it back (a new
// connection on the LAN; on a serial port "++ver" queries whose answers mark
// the end of what is stale), with a device clear of the instrument given up
// on. A connection found lost fails the operation that found it, and the
// next operation of every session on the board once (the gateway or its
// instruments may have been reset); the one after reconnects and sets the
// gateway up again.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/visa/transports/board_road.h"
#include "platform/visa/transports/byte_stream.h"
#include "platform/visa/transports/tcp.h"
#include "platform/visa/transports/transport.h"
#include "platform/visa_trace.h"
#include "platform/wire/gpib_gateway_codec.h"

namespace {

constexpr unsigned kNoDevice = 0xFFFF;

// The gateway connection of one board.
struct Board {
    std::mutex lock;  // held for every exchange on the connection
    ViUInt16 number = 0;
    VtxBoardRoad road{};  // host:port, or the serial device and its baud rate
    const VtxByteStream *io = &vtx_tcp_stream;
    int users = 0;       // sessions open on the board; guarded by the registry lock
    int fd = -1;         // -1 while disconnected
    VtxRecvTimeout rcv;  // of the present connection (a tty keeps none)
    std::string cmd;     // the command being sent; kept, so that its room is reused
    // What the gateway was last told on this connection.
    bool addressed = false;
    unsigned primary = 0, secondary = VI_NO_SEC_ADDR;
    unsigned readTimeout = 0;  // 0: never sent
    bool eoi = true;
    // The session whose "++read" reply is coming in, null when none is: a
    // read takes the reply one receive at a time, so that it keeps no more
    // than its count and leaves the rest in the socket, not in memory.
    const struct GatewayLink *replyFor = nullptr;
    VtxGwReplyScan scan;  // where the reply in progress stands: its end is found across receives
    // An exchange was given up before its end: bytes of it may still come,
    // and the next exchange brings the connection back in step first. The
    // instrument it was with (kNoDevice: the controller's own) gets a device
    // clear then, so that it does not answer the given-up query later.
    bool outOfStep = false;
    unsigned stalePrimary = kNoDevice, staleSecondary = VI_NO_SEC_ADDR;
    // Connections found lost so far: each session's next operation after a
    // loss fails once (GatewayLink::lossesSeen), whoever found it.
    unsigned losses = 0;
    // Bytes that came after the end of a reply, when nothing was asked: the
    // next discard reports them (the first few kept for the trace).
    std::size_t strayCount = 0;
    std::string stray;
    // A serial controller's "++ver" answer, learnt at its first
    // resynchronisation, and the answers still to come; the line being
    // received and the one before it.
    std::string version;
    unsigned versionsDue = 0;
    std::string verLine, verPrev;
};

// The link of one GPIB session: its board and its bus address (kNoDevice
// for the board's own INTFC session, which addresses no instrument).
struct GatewayLink {
    Board *board;
    unsigned primary, secondary;
    unsigned lossesSeen = 0;  // of the board's losses, those this session was told of
};

// Longest "++" answer accepted (a status byte, a line state): a longer line
// is not the gateway's answer.
constexpr std::size_t kMaxAnswer = 64;

// Longest line kept while looking for the "++ver" answer: its end is all
// that is compared.
constexpr std::size_t kMaxVersionLine = 256;

GatewayLink *gatewayOf(VtxLink *link) {
    return reinterpret_cast<GatewayLink *>(link);
}

std::mutex registryLock;
std::map<ViUInt16, Board *> boards;  // guarded by registryLock

void disconnect(Board *b) {
    if (b->fd >= 0) close(b->fd);
    b->fd = -1;
    b->replyFor = nullptr;
    b->strayCount = 0;
    b->stray.clear();
    b->versionsDue = 0;
    b->verLine.clear();
    b->verPrev.clear();
}

// The connection was found lost: it is closed, and every session on the
// board will hear of it. Returns VI_ERROR_CONN_LOST.
ViStatus lose(Board *b) {
    disconnect(b);
    ++b->losses;
    return VI_ERROR_CONN_LOST;
}

// An exchange with `primary` (kNoDevice: with the controller) was given up.
void fallOutOfStep(Board *b, unsigned primary, unsigned secondary) {
    b->outOfStep = true;
    if (primary == kNoDevice) return;
    b->stalePrimary = primary;
    b->staleSecondary = secondary;
}

// The reply in progress will not be read on: what is left of it is stray.
void abandonReply(Board *b) {
    if (b->replyFor) fallOutOfStep(b, b->replyFor->primary, b->replyFor->secondary);
    b->replyFor = nullptr;
}

// Keeps note of bytes that nothing asked for, for the next discard.
void noteStray(Board *b, const char *data, std::size_t len) {
    b->strayCount += len;
    const std::size_t room =
        b->stray.size() < kVtxDroppedShown ? kVtxDroppedShown - b->stray.size() : 0;
    b->stray.append(data, len < room ? len : room);
}

// Connects the board's gateway if needed and sends the set-up on the new
// connection. Lock held. VI_ERROR_RSRC_NFOUND / TMO / CONN_LOST on failure.
ViStatus ensureConnected(Board *b, VtxDeadline deadline) {
    if (b->fd >= 0) return VI_SUCCESS;
    const bool serial = b->road.kind == VtxBoardRoadKind::serialGateway;
    ViStatus st = serial ? vtxtty_open(b->road.host, b->road.baud, &b->fd)
                         : vtxtcp_connect(b->road.host, b->road.port, deadline, &b->fd);
    if (st < VI_SUCCESS) {
        b->fd = -1;
        return VI_ERROR_RSRC_NFOUND;
    }
    // A socket waits for replies in its receives (if refused, with poll).
    if (!serial) vtxtcp_make_blocking(b->fd);
    b->rcv = VtxRecvTimeout{};
    b->addressed = false;
    b->readTimeout = 0;
    b->eoi = true;
    iovec iov{const_cast<char *>(kVtxGatewaySetup.data()), kVtxGatewaySetup.size()};
    st = b->io->send_all(b->fd, &iov, 1, deadline);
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
void addressIfNeeded(Board *b, unsigned primary, unsigned secondary, std::string *cmd) {
    if (b->addressed && b->primary == primary && b->secondary == secondary) return;
    vtxgw_append_addr(primary, secondary, cmd);
    b->addressed = true;
    b->primary = primary;
    b->secondary = secondary;
}
void addressIfNeeded(Board *b, const GatewayLink *link, std::string *cmd) {
    addressIfNeeded(b, link->primary, link->secondary, cmd);
}

// Sends cmd on the board's connection. Any failure disconnects the board:
// after a command cut short by the time-out the gateway would take the next
// command for the rest of this one, so the next operation starts afresh (a
// time-out is no loss, but leaves the instrument addressed out of step).
ViStatus sendCommand(Board *b, const std::string &cmd, VtxDeadline deadline) {
    iovec iov{const_cast<char *>(cmd.data()), cmd.size()};
    ViStatus st = b->io->send_all(b->fd, &iov, 1, deadline);
    if (st == VI_ERROR_CONN_LOST) return lose(b);
    if (st < VI_SUCCESS) {
        fallOutOfStep(b, b->addressed ? b->primary : kNoDevice, b->secondary);
        disconnect(b);
    }
    return st;
}

// Counts one line received while resynchronising a serial controller: the
// "++ver" answer ends it (a line that began with stale bytes included).
// Until the answer is known, two equal lines in turn are taken for two
// answers, the two queries of the first resynchronisation.
void takeResyncLine(Board *b, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string &v = b->version;
    if (!v.empty()) {
        if (line.size() >= v.size() && line.compare(line.size() - v.size(), v.size(), v) == 0)
            --b->versionsDue;
        return;
    }
    if (!line.empty() && line == b->verPrev && b->versionsDue >= 2) {
        b->version = std::move(line);
        b->versionsDue -= 2;
        b->verPrev.clear();
        return;
    }
    b->verPrev = std::move(line);
}

// Receives and drops what the serial controller sends until every "++ver"
// answer asked for has come; the first bytes go to *dropped. Bytes after the
// last answer are babble, kept for the next discard. Lock held.
ViStatus awaitVersions(Board *b, VtxDeadline deadline, std::string *dropped) {
    while (b->versionsDue > 0) {
        char chunk[kVtxReceiveChunk];
        std::size_t got = 0;
        ViStatus st = b->io->recv_some(b->fd, chunk, sizeof chunk, deadline, &got);
        if (st == VI_ERROR_CONN_LOST) return lose(b);
        if (st < VI_SUCCESS) return st;
        if (dropped && dropped->size() < kVtxDroppedShown)
            dropped->append(chunk, std::min(got, kVtxDroppedShown - dropped->size()));
        std::size_t i = 0;
        for (; i < got && b->versionsDue > 0; ++i) {
            if (chunk[i] != '\n') {
                b->verLine.push_back(chunk[i]);
                if (b->verLine.size() > kMaxVersionLine) b->verLine.erase(0, 1);
                continue;
            }
            takeResyncLine(b, std::move(b->verLine));
            b->verLine.clear();
        }
        if (i < got) noteStray(b, chunk + i, got - i);
    }
    b->verLine.clear();
    b->verPrev.clear();
    return VI_SUCCESS;
}

// The commands that end a resynchronisation: the device clear of the
// instrument given up on, and on a serial port the "++ver" queries.
void appendResyncCommands(Board *b, bool serial, std::string *cmd) {
    if (b->stalePrimary != kNoDevice) {
        addressIfNeeded(b, b->stalePrimary, b->staleSecondary, cmd);
        cmd->append("++clr\n");
    }
    if (!serial) return;
    const unsigned asks = b->version.empty() ? 2 : 1;
    for (unsigned i = 0; i < asks; ++i) cmd->append("++ver\n");
    b->versionsDue += asks;
}

void traceResync(const Board *b, const std::string &dropped, ViStatus st) {
    char what[48];
    std::snprintf(what, sizeof what, "GPIB%u resync", static_cast<unsigned>(b->number));
    vtxvisa_trace(VI_NULL, what, dropped.data(), dropped.size(), st);
}

// Brings the board's connection back in step after an exchange given up,
// before the next exchange: on the LAN what has arrived is dropped (one
// look) and the connection is replaced (what is still on its way goes with
// the old one) and set up again; then the instrument given up on is cleared;
// on a serial port everything up to the answers of "++ver" queries sent
// after the clear is dropped, the answers owed to earlier attempts counted.
// A peer found gone on the way is a loss. The trace shows what was dropped.
// Lock held.
ViStatus resync(Board *b, VtxDeadline deadline) {
    if (!b->outOfStep) return VI_SUCCESS;
    const bool tracing = vtxvisa_tracing();
    const bool serial = b->road.kind == VtxBoardRoadKind::serialGateway;
    std::string dropped;
    ViStatus st = VI_SUCCESS;
    // On a serial port nothing is dropped unread: what has arrived may hold
    // the answers to an earlier resynchronisation's "++ver", which
    // awaitVersions counts as it drops them (dropped uncounted, the count
    // would wait for answers that never come, and every later exchange
    // would time out).
    if (b->fd >= 0 && !serial) {
        st = b->io->discard_pending(b->fd, vtx_deadline_in(0), tracing ? &dropped : nullptr,
                                    kVtxDroppedShown, nullptr);
        if (st == VI_ERROR_CONN_LOST) st = lose(b);
    }
    if (st >= VI_SUCCESS && !serial) disconnect(b);
    if (st >= VI_SUCCESS) st = reconnect(b, deadline);
    if (st >= VI_SUCCESS) {
        b->strayCount = 0;
        b->stray.clear();
        try {
            std::string &cmd = b->cmd;
            cmd.clear();
            appendResyncCommands(b, serial, &cmd);
            if (!cmd.empty()) st = sendCommand(b, cmd, deadline);
            if (st >= VI_SUCCESS) b->stalePrimary = kNoDevice;
            if (st >= VI_SUCCESS && serial)
                st = awaitVersions(b, deadline, tracing ? &dropped : nullptr);
        } catch (const std::bad_alloc &) {
            st = VI_ERROR_ALLOC;
        }
    }
    if (st >= VI_SUCCESS) b->outOfStep = false;
    if (tracing) traceResync(b, dropped, st);
    return st;
}

// Finds or creates the board's record and counts one more user of it.
ViStatus takeBoard(ViUInt16 number, Board **out) {
    // Only the "++" controller roads are this transport's (a listener check
    // on another road's board finds nobody here).
    VtxBoardRoad road{};
    if (!vtxvisa_board_road(number, &road) ||
        (road.kind != VtxBoardRoadKind::tcpGateway && road.kind != VtxBoardRoadKind::serialGateway))
        return VI_ERROR_RSRC_NFOUND;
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
        b->road = road;
        b->io = road.kind == VtxBoardRoadKind::serialGateway ? &vtx_tty_stream : &vtx_tcp_stream;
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

// Runs op(board) for the link under the board's lock. A loss that another
// session's operation found fails this session's next operation once: the
// gateway or its instruments may have been reset meanwhile. A loss found by
// op itself is reported by op's status.
template <typename Op>
ViStatus onBoard(GatewayLink *link, Op op) {
    Board *b = link->board;
    std::lock_guard<std::mutex> guard(b->lock);
    ViStatus st = VI_ERROR_CONN_LOST;
    if (link->lossesSeen == b->losses) st = op(b);
    link->lossesSeen = b->losses;
    return st;
}

// Receives the gateway's one-line answer to a "++" query about `primary`
// (kNoDevice: about the controller itself) into *answer, its CR LF removed;
// on a failure *answer holds what came of it. Lock held. VI_ERROR_TMO (the
// connection is then out of step); VI_ERROR_CONN_LOST; VI_ERROR_IO for a
// line longer than `longest`, too long to be an answer.
ViStatus awaitAnswer(Board *b, unsigned primary, unsigned secondary, VtxDeadline deadline,
                     std::string *answer, std::size_t longest = kMaxAnswer) {
    std::string &line = *answer;
    line.clear();
    std::size_t length = 0;
    ViStatus st = VI_SUCCESS;
    while (st >= VI_SUCCESS && length == 0) {
        char chunk[kMaxAnswer];
        std::size_t got = 0;
        st = line.empty() ? b->io->recv_awaited(b->fd, chunk, sizeof chunk, deadline, &b->rcv, &got)
                          : b->io->recv_some(b->fd, chunk, sizeof chunk, deadline, &got);
        if (st >= VI_SUCCESS) line.append(chunk, got);
        length = vtxgw_reply_length(line.data(), line.size());
        if (length == 0 && line.size() > longest) st = VI_ERROR_IO;
    }
    if (st == VI_ERROR_CONN_LOST) return lose(b);
    if (st < VI_SUCCESS) {
        fallOutOfStep(b, primary, secondary);
        return st;
    }
    if (length < line.size()) noteStray(b, line.data() + length, line.size() - length);
    line.resize(length - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return VI_SUCCESS;
}

// A "++" controller answers "++ver" with its name and version; a peer that
// answers otherwise, or not at all (a plain SCPI instrument takes "++ver"
// for an unknown command), is not one, and the open fails instead of talking
// to it as if it were (an instrument there would even answer "*IDN?" sent
// as data); one that closes the connection instead has lost it. Asked at
// the board's first connect, within the open's deadline;
// the answer is kept for the serial resynchronisation. On a serial port what
// was waiting before the question is dropped first. The trace shows what
// answered. Lock held.
ViStatus identifyController(Board *b, VtxDeadline deadline) {
    if (!b->version.empty()) return VI_SUCCESS;
    ViStatus st = VI_SUCCESS;
    if (b->road.kind == VtxBoardRoadKind::serialGateway)
        st = b->io->discard_pending(b->fd, vtx_deadline_in(0), nullptr, 0, nullptr);
    std::string answer;
    try {
        if (st >= VI_SUCCESS) st = sendCommand(b, std::string(kVtxGatewayVersionQuery), deadline);
        if (st >= VI_SUCCESS)
            st = awaitAnswer(b, kNoDevice, VI_NO_SEC_ADDR, deadline, &answer, kMaxVersionLine);
        if (st >= VI_SUCCESS && vtxgw_is_version_answer(answer)) b->version = answer;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
    if (st != VI_ERROR_CONN_LOST && b->version.empty()) st = VTX_VISA_ERROR_NOT_CONTROLLER;
    char what[48];
    std::snprintf(what, sizeof what, "GPIB%u ++ver", static_cast<unsigned>(b->number));
    vtxvisa_trace(VI_NULL, what, answer.data(), answer.size(), st);
    if (st < VI_SUCCESS) disconnect(b);
    return st;
}

ViStatus gatewayOpen(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **out) {
    Board *b = nullptr;
    ViStatus st = takeBoard(rsrc->board, &b);
    if (st < VI_SUCCESS) return st;
    const bool intfc = rsrc->kind == VtxResourceKind::gpibIntfc;
    const unsigned primary = intfc ? kNoDevice : rsrc->primary;
    const unsigned secondary = intfc ? VI_NO_SEC_ADDR : rsrc->secondary;
    GatewayLink *link = new (std::nothrow) GatewayLink{b, primary, secondary};
    if (!link) st = VI_ERROR_ALLOC;
    if (st >= VI_SUCCESS) {
        std::lock_guard<std::mutex> guard(b->lock);
        st = ensureConnected(b, deadline);
        if (st < VI_SUCCESS) st = VI_ERROR_RSRC_NFOUND;
        if (st >= VI_SUCCESS) st = identifyController(b, deadline);
        link->lossesSeen = b->losses;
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

// Makes the connection ready for an exchange: a reply still coming in is
// given up, the connection brought back in step if needed and connected.
// Lock held.
ViStatus readyForExchange(Board *b, VtxDeadline deadline) {
    abandonReply(b);
    ViStatus st = resync(b, deadline);
    return st < VI_SUCCESS ? st : reconnect(b, deadline);
}

// The write, lock held.
ViStatus writeLocked(Board *b, GatewayLink *link, const ViByte *data, std::size_t len, bool end,
                     VtxDeadline deadline, std::size_t *sent) {
    *sent = 0;
    ViStatus st = readyForExchange(b, deadline);
    if (st < VI_SUCCESS) return st;
    try {
        std::string &cmd = b->cmd;
        cmd.clear();
        addressIfNeeded(b, link, &cmd);
        if (b->eoi != end) {
            vtxgw_append_setting("eoi", end ? 1 : 0, &cmd);
            b->eoi = end;
        }
        // END is EOI with the last byte; no byte is added to the data.
        if (len > 0 || end) vtxgw_append_data(data, len, false, &cmd);
        st = sendCommand(b, cmd, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st >= VI_SUCCESS) *sent = len;
    return st;
}

ViStatus gatewayWrite(VtxLink *opaque, const ViByte *data, std::size_t len, bool end,
                      VtxDeadline deadline, std::size_t *sent) {
    GatewayLink *link = gatewayOf(opaque);
    *sent = 0;
    return onBoard(link,
                   [&](Board *b) { return writeLocked(b, link, data, len, end, deadline, sent); });
}

// Sends "++read" for the link's instrument (addressing it and setting the
// gateway's read time-out first when needed). Nothing is due before it: bytes
// already there were not asked for, and fail the read (they are dropped).
// Lock held.
ViStatus askForReply(Board *b, GatewayLink *link, VtxDeadline deadline) {
    std::size_t unasked = 0;
    ViStatus st = b->io->discard_pending(b->fd, deadline, nullptr, kVtxDroppedShown, &unasked);
    if (st == VI_ERROR_CONN_LOST) return lose(b);
    if (unasked > 0) return VTX_VISA_ERROR_UNEXPECTED_DATA;
    try {
        std::string &cmd = b->cmd;
        cmd.clear();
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
    if (st >= VI_SUCCESS) {
        b->replyFor = link;
        b->scan = VtxGwReplyScan{};
    }
    return st;
}

// Receives the next bytes of the reply in progress (at most one receive's
// worth) into buf, up to and including the line feed that ends it, its END
// (a line feed inside a block's data does not); bytes after it are not ours:
// they are dropped, and the next discard reports them. `fresh`: the reply was
// just asked for, so nothing of it can be there yet. Lock held.
ViStatus receiveReply(Board *b, bool fresh, char *buf, std::size_t cap, VtxDeadline deadline,
                      std::size_t *got, bool *end) {
    ViStatus st = fresh ? b->io->recv_awaited(b->fd, buf, cap, deadline, &b->rcv, got)
                        : b->io->recv_some(b->fd, buf, cap, deadline, got);
    if (st == VI_ERROR_CONN_LOST) lose(b);
    if (st < VI_SUCCESS) {
        *got = 0;
        abandonReply(b);
        return st;
    }
    const std::size_t length = vtxgw_scan_reply(&b->scan, buf, *got);
    if (length) {
        if (length < *got) noteStray(b, buf + length, *got - length);
        *got = length;
        *end = true;
        b->replyFor = nullptr;
    }
    return VI_SUCCESS;
}

ViStatus gatewayRead(VtxLink *opaque, char *buf, std::size_t cap, VtxDeadline deadline,
                     std::size_t *got, bool *end) {
    GatewayLink *link = gatewayOf(opaque);
    *end = false;
    *got = 0;
    return onBoard(link, [&](Board *b) {
        const bool fresh = b->replyFor != link;
        ViStatus st = fresh ? readyForExchange(b, deadline) : VI_SUCCESS;
        if (fresh && st >= VI_SUCCESS) st = askForReply(b, link, deadline);
        return st < VI_SUCCESS ? st : receiveReply(b, fresh, buf, cap, deadline, got, end);
    });
}

// A device clear of the link's instrument. One that the resynchronisation
// has just sent is not sent twice.
ViStatus gatewayClear(VtxLink *opaque, VtxDeadline deadline) {
    GatewayLink *link = gatewayOf(opaque);
    return onBoard(link, [&](Board *b) {
        abandonReply(b);
        const bool clearedByResync = b->outOfStep && b->stalePrimary == link->primary &&
                                     b->staleSecondary == link->secondary;
        ViStatus st = readyForExchange(b, deadline);
        if (st < VI_SUCCESS || clearedByResync) return st;
        try {
            std::string &cmd = b->cmd;
            cmd.clear();
            addressIfNeeded(b, link, &cmd);
            cmd.append("++clr\n");
            st = sendCommand(b, cmd, deadline);
        } catch (const std::bad_alloc &) {
            st = VI_ERROR_ALLOC;
        }
        return st;
    });
}

// Anything waiting on the connection before a command was not asked for:
// the gateway sends only what a "++read" asks for, and a read takes its
// reply whole (or gives it up, and the connection is brought back in step
// here). A connection the gateway has closed is found here too: the write
// is then not made, and the next operation reconnects. Lock held.
ViStatus discardLocked(Board *b, VtxDiscardFor why, VtxDeadline deadline, std::string *dropped) {
    abandonReply(b);
    ViStatus st = resync(b, deadline);
    if (st < VI_SUCCESS || b->fd < 0) return st;
    std::size_t count = b->strayCount;
    if (dropped) dropped->append(b->stray);
    b->strayCount = 0;
    b->stray.clear();
    std::size_t pending = 0;
    st = b->io->discard_pending(b->fd, deadline, dropped, kVtxDroppedShown, &pending);
    if (st == VI_ERROR_CONN_LOST) return lose(b);
    if (count + pending > 0 && why != VtxDiscardFor::clear) st = VTX_VISA_ERROR_UNEXPECTED_DATA;
    return st;
}

ViStatus gatewayDiscard(VtxLink *opaque, VtxDiscardFor why, VtxDeadline deadline,
                        std::string *dropped) {
    return onBoard(gatewayOf(opaque),
                   [&](Board *b) { return discardLocked(b, why, deadline, dropped); });
}

// Every command goes out after a discard: one hold of the board's lock for both.
ViStatus gatewayDiscardAndWrite(VtxLink *opaque, const ViByte *data, std::size_t len, bool end,
                                VtxDiscardFor why, VtxDeadline deadline, std::string *dropped,
                                ViStatus *discarded, std::size_t *sent) {
    GatewayLink *link = gatewayOf(opaque);
    *discarded = VI_SUCCESS;
    *sent = 0;
    return onBoard(link, [&](Board *b) {
        *discarded = discardLocked(b, why, deadline, dropped);
        if (*discarded < VI_SUCCESS) return *discarded;
        return writeLocked(b, link, data, len, end, deadline, sent);
    });
}

// Sends the "++" command `command` (with its line feed), first addressing the
// link's instrument when `addressed`, and with `answer` receives its answer.
ViStatus exchange(GatewayLink *link, const char *command, bool addressed, VtxDeadline deadline,
                  std::string *answer) {
    return onBoard(link, [&](Board *b) {
        ViStatus st = readyForExchange(b, deadline);
        if (st < VI_SUCCESS) return st;
        try {
            std::string &cmd = b->cmd;
            cmd.clear();
            if (addressed) addressIfNeeded(b, link, &cmd);
            cmd.append(command);
            st = sendCommand(b, cmd, deadline);
            if (st >= VI_SUCCESS && answer)
                st = awaitAnswer(b, addressed ? link->primary : kNoDevice, link->secondary,
                                 deadline, answer);
        } catch (const std::bad_alloc &) {
            st = VI_ERROR_ALLOC;
        }
        return st;
    });
}

// A decimal byte, 0..255, and nothing else.
bool parseByte(const std::string &text, ViUInt16 *value) {
    if (text.empty() || text.size() > 3) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 255) return false;
    *value = static_cast<ViUInt16>(v);
    return true;
}

// Serial poll of the link's instrument ("++spoll" polls the addressed one).
ViStatus gatewayReadStb(VtxLink *opaque, VtxDeadline deadline, ViUInt16 *stb) {
    GatewayLink *link = gatewayOf(opaque);
    if (link->primary == kNoDevice) return VI_ERROR_NSUP_OPER;
    std::string answer;
    ViStatus st = exchange(link, "++spoll\n", true, deadline, &answer);
    if (st >= VI_SUCCESS && !parseByte(answer, stb)) st = VI_ERROR_IO;
    return st;
}

// Group execute trigger of the addressed instrument.
ViStatus gatewayTrigger(VtxLink *opaque, VtxDeadline deadline) {
    GatewayLink *link = gatewayOf(opaque);
    if (link->primary == kNoDevice) return VI_ERROR_NSUP_OPER;
    return exchange(link, "++trg\n", true, deadline, nullptr);
}

// The controller holds REN asserted while it is in charge and can neither
// release it nor address an instrument without data; what it can do is send
// go-to-local ("++loc") and local lockout ("++llo") to the addressed device.
ViStatus gatewayRemoteLocal(VtxLink *opaque, ViUInt16 mode, VtxDeadline deadline) {
    GatewayLink *link = gatewayOf(opaque);
    const bool device = link->primary != kNoDevice;
    switch (mode) {
        case VI_GPIB_REN_ASSERT:
            return VI_SUCCESS;
        case VI_GPIB_REN_ASSERT_LLO:
        case VI_GPIB_REN_ASSERT_ADDRESS_LLO:
            return device ? exchange(link, "++llo\n", true, deadline, nullptr) : VI_ERROR_NSUP_MODE;
        case VI_GPIB_REN_ADDRESS_GTL:
            return device ? exchange(link, "++loc\n", true, deadline, nullptr) : VI_ERROR_NSUP_MODE;
        default:
            return VI_ERROR_NSUP_MODE;
    }
}

ViStatus gatewaySrqState(VtxLink *opaque, VtxDeadline deadline, bool *asserted) {
    std::string answer;
    ViStatus st = exchange(gatewayOf(opaque), "++srq\n", false, deadline, &answer);
    if (st < VI_SUCCESS) return st;
    if (answer != "0" && answer != "1") return VI_ERROR_IO;
    *asserted = answer == "1";
    return VI_SUCCESS;
}

ViStatus gatewaySendIfc(VtxLink *opaque, VtxDeadline deadline) {
    return exchange(gatewayOf(opaque), "++ifc\n", false, deadline, nullptr);
}

void gatewayPeerAddress(VtxLink *opaque, char *addr, std::size_t size) {
    Board *b = gatewayOf(opaque)->board;
    std::lock_guard<std::mutex> guard(b->lock);
    b->io->peer_address(b->fd, addr, size);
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
    .discard_and_write = gatewayDiscardAndWrite,
    .peer_address = gatewayPeerAddress,
    .configure = nullptr,
    .bytes_waiting = nullptr,
    .read_stb = gatewayReadStb,
    .trigger = gatewayTrigger,
    .remote_local = gatewayRemoteLocal,
    .lock = nullptr,
    .unlock = nullptr,
    .srq_state = gatewaySrqState,
    .send_ifc = gatewaySendIfc,
    .push_srq = nullptr,
};

namespace {

// Bound of one poll of the listener check beyond the controller's own read
// time-out: the "++ver" answer that follows the poll is the controller's, and
// comes at once.
constexpr unsigned kPollSlackMs = 100;

// Receives what answers one poll of the listener check, up to the
// controller's answer to the "++ver" sent after it (the first line that is
// no status byte): *stb is set when a status byte came before it. Bytes
// after that answer were not asked for (noted as stray). Lock held.
// VI_ERROR_TMO (the connection is then out of step), VI_ERROR_CONN_LOST,
// VI_ERROR_IO for a line too long to be an answer.
ViStatus awaitPollOutcome(Board *b, VtxDeadline deadline, bool *stb) {
    std::string got;
    std::size_t from = 0;  // where the line being received starts
    for (;;) {
        const std::size_t lf = got.find('\n', from);
        if (lf == std::string::npos) {
            ViStatus st = got.size() - from > kMaxVersionLine ? VI_ERROR_IO : VI_SUCCESS;
            char chunk[kMaxVersionLine];
            std::size_t n = 0;
            if (st >= VI_SUCCESS) st = b->io->recv_some(b->fd, chunk, sizeof chunk, deadline, &n);
            if (st == VI_ERROR_CONN_LOST) return lose(b);
            if (st < VI_SUCCESS) {
                fallOutOfStep(b, kNoDevice, VI_NO_SEC_ADDR);
                return st;
            }
            got.append(chunk, n);
            continue;
        }
        std::string line = got.substr(from, lf - from);
        from = lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ViUInt16 value = 0;
        if (parseByte(line, &value)) {
            *stb = true;
            continue;
        }
        if (from < got.size()) noteStray(b, got.data() + from, got.size() - from);
        return VI_SUCCESS;
    }
}

// One serial poll of the listener check ("++spoll P" or "++spoll P S", S
// being 96 + the secondary address), followed by "++ver": the controller
// finishes the poll (giving up on a silent address after its read time-out)
// before it answers that itself, so a silent address costs what the
// controller spends on it, not a wait of ours for an answer that never
// comes. True in *answered when a status byte came back. Lock held.
ViStatus pollListener(Board *b, unsigned tmo, VtxGpibAddress at, bool *answered) {
    std::string cmd = "++spoll " + std::to_string(at.primary);
    if (at.secondary != VI_NO_SEC_ADDR) cmd += " " + std::to_string(96 + at.secondary);
    cmd += "\n++ver\n";
    VtxDeadline deadline = vtx_deadline_in(2 * tmo + kPollSlackMs);
    bool stb = false;
    ViStatus st = sendCommand(b, cmd, deadline);
    if (st >= VI_SUCCESS) st = awaitPollOutcome(b, deadline, &stb);
    *answered = st >= VI_SUCCESS && stb;
    return st;
}

}  // namespace

// A listener check through a "++" controller: a serial poll of every primary
// address, then of the secondary addresses asked for, each bounded by its own
// short time-out (the controller is told the same time-out for the bus). A
// controller that does not finish a poll in time ends the check: the board
// then lists no instrument.
ViStatus vtx_gpib_listeners(ViUInt16 board, ViUInt32 perAddressMs, ViUInt32 searchSecondaries,
                            std::vector<VtxGpibAddress> *found) {
    Board *b = nullptr;
    ViStatus st = takeBoard(board, &b);
    if (st < VI_SUCCESS) return st;
    const unsigned tmo = vtxgw_read_timeout(perAddressMs);
    try {
        std::lock_guard<std::mutex> guard(b->lock);
        st = resync(b, vtx_deadline_in(5 * tmo));
        if (st >= VI_SUCCESS) st = ensureConnected(b, vtx_deadline_in(5 * tmo));
        if (st >= VI_SUCCESS) {
            std::string cmd;
            vtxgw_append_setting("read_tmo_ms", tmo, &cmd);
            b->readTimeout = tmo;
            st = sendCommand(b, cmd, vtx_deadline_in(tmo));
        }
        ViUInt32 silent = 0;  // the primary addresses that did not answer
        for (ViUInt16 pad = 0; pad <= 30 && st >= VI_SUCCESS; ++pad) {
            bool answered = false;
            st = pollListener(b, tmo, {pad, VI_NO_SEC_ADDR}, &answered);
            if (answered) found->push_back({pad, VI_NO_SEC_ADDR});
            if (!answered) silent |= ViUInt32{1} << pad;
        }
        for (ViUInt16 pad = 0; pad <= 30 && st >= VI_SUCCESS; ++pad) {
            if (!(searchSecondaries & silent & (ViUInt32{1} << pad))) continue;
            for (ViUInt16 sad = 0; sad <= 30 && st >= VI_SUCCESS; ++sad) {
                bool answered = false;
                st = pollListener(b, tmo, {pad, sad}, &answered);
                if (answered) found->push_back({pad, sad});
            }
        }
        std::sort(found->begin(), found->end(), [](VtxGpibAddress x, VtxGpibAddress y) {
            return x.primary != y.primary ? x.primary < y.primary : x.secondary < y.secondary;
        });
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    releaseBoard(b);
    return st == VI_ERROR_TMO || st == VI_ERROR_CONN_LOST ? VI_ERROR_RSRC_NFOUND : st;
}
