// The HiSLIP transport: TCPIP[board]::host::hislipN[,port]::INSTR.
//
// Each session has its own two TCP connections to the server (port 4880
// unless the name gives one): the synchronous channel carries the data, the
// trigger and the end of a device clear; the asynchronous one the status
// query, locks, remote/local control, the message-size exchange and the
// start of a device clear, each a request and its response. The header
// codec is platform/wire/hislip_protocol.h.
//
// Opening: Initialize with version 2.0 and the sub-address, InitializeResponse
// with the server's version and the session id (the lower of the two
// versions is used: 1.0 or 2.0, without 2.0's secure connection and
// authentication, which are refused), AsyncInitialize with the session id,
// then AsyncMaximumMessageSize.
//
// Replies: a response's messages carry the message id of the client message
// that ended its query. Once a new program message has started, a response
// with an id from before it is stale, whatever the mode (synchronized or
// overlapped): it is dropped whole, unseen by any read, and so are
// Interrupted and the messages a client need not act on. Every receive is
// bounded by the session's deadline; a response message may be no longer
// than the size announced to the server, any other message no longer than
// kMaxControlPayload; a longer one, a header without "HS" or a FatalError
// ends the connection, and the next operation connects again.
//
// Lost connections: a connection found closed or reset fails the operation
// that found it with VI_ERROR_CONN_LOST; the next one connects again (the
// whole opening, and the lock again if this link held it).
//
// Service requests: while the session has them enabled, a watcher thread of
// the link is the only reader of the asynchronous channel. It hands each
// AsyncServiceRequest to the session at once, also while a request of the
// session's own is waiting for its response, and passes every other message
// to that request. The watcher never ends the connection: the operation that
// finds its failure does, after stopping it.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "platform/visa/transports/tcp.h"
#include "platform/visa/transports/transport.h"
#include "platform/visa_trace.h"
#include "platform/wire/hislip_protocol.h"

namespace {

constexpr std::uint16_t kOurVersion = kHislipVersion20;
constexpr char kVendorId[2] = {'V', 'X'};
// The payload of any message but Data and DataEnd: an error text at most.
constexpr std::uint64_t kMaxControlPayload = 1024;
// What the server may send in one message, unless VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB says.
constexpr ViUInt32 kDefaultMaxMessageKb = 1024;
// The largest data message sent, whatever the server accepts.
constexpr std::uint64_t kMaxPiece = std::uint64_t{1} << 20;

// The asynchronous channel's reader while service requests are pushed.
struct AsyncWatch {
    std::mutex m;
    std::condition_variable arrived;
    std::deque<HislipMessage> inbox;  // messages for the request in flight
    ViStatus failed = VI_SUCCESS;     // how the channel ended, as the watcher found it
    int wakeFd = -1;                  // written to stop the watcher
    std::thread thread;
};

struct HislipLink {
    char host[kVtxNameSize];
    ViUInt16 port;
    char subAddress[kVtxNameSize];
    int syncFd = -1, asyncFd = -1;
    bool connected = false;
    std::uint16_t version = 0;  // the version in use
    std::uint16_t sessionId = 0;
    bool overlapped = false;
    std::uint64_t serverAccepts = kMaxPiece;  // payload bytes in one message to the server
    ViUInt32 maxMessageKb = kDefaultMaxMessageKb;
    // Message ids: the next to send, the last sent, and the first of the
    // program message now being sent (responses from before it are stale).
    std::uint32_t nextId = kHislipFirstMessageId;
    std::uint32_t lastId = kHislipNoMessageId;
    std::uint32_t floorId = kHislipFirstMessageId;
    bool messageEnded = true;   // the last message sent was DataEnd (or none was sent)
    bool rmtDelivered = false;  // the last response was read whole
    // The synchronous channel's reader: bytes received and not yet taken,
    // the payload left of the message being read, and whether that payload
    // is a response being delivered (else it is skipped).
    std::string syncIn;
    std::uint64_t bodyLeft = 0;
    bool delivering = false;
    bool bodyEnds = false;  // the message being delivered is DataEnd
    std::string asyncIn;
    bool holdsLock = false;
    // The shared lock: its key while the session layer holds it, and whether
    // the server counts this link among its holders. A release gives back
    // the exclusive lock when the link holds both; the session layer lets go
    // of its exclusive lock first too.
    std::string sharedKey;
    bool holdsShared = false;
    VtxLinkSettings settings{};
    VtxSrqNotify notify = nullptr;  // set while the session wants service requests
    ViSession who = VI_NULL;
    std::unique_ptr<AsyncWatch> watch;  // running while connected and notify is set
};

HislipLink *hislipOf(VtxLink *link) {
    return reinterpret_cast<HislipLink *>(link);
}

void traceCause(const HislipLink *l, const char *what, ViStatus st) {
    if (!vtxvisa_tracing()) return;
    try {
        const std::string line =
            std::string("HiSLIP ") + l->host + " " + l->subAddress + ": " + what;
        vtxvisa_trace(VI_NULL, line.c_str(), nullptr, 0, st);
    } catch (const std::bad_alloc &) {
        // The trace shows less; the operation goes on.
    }
}

void resetIds(HislipLink *l) {
    l->nextId = kHislipFirstMessageId;
    l->lastId = kHislipNoMessageId;
    l->floorId = kHislipFirstMessageId;
    l->messageEnded = true;
    l->rmtDelivered = false;
}

// ---- The watcher of the asynchronous channel.

// Takes the whole messages received; false once the stream is unusable.
bool dispatchAsync(HislipLink *l, AsyncWatch *w) {
    for (;;) {
        HislipMessage m;
        const HislipTake took = hislip_take(&l->asyncIn, kMaxControlPayload, &m);
        if (took == HislipTake::needMore) return true;
        if (took != HislipTake::message) {
            std::lock_guard<std::mutex> guard(w->m);
            w->failed = VI_ERROR_IO;
            w->arrived.notify_all();
            return false;
        }
        if (m.header.type == kHislipAsyncServiceRequest) {
            l->notify(l->who, m.header.control);
            continue;
        }
        std::lock_guard<std::mutex> guard(w->m);
        w->inbox.push_back(std::move(m));
        w->arrived.notify_all();
    }
}

void watchAsync(HislipLink *l, AsyncWatch *w) {
    for (;;) {
        pollfd fds[2] = {{l->asyncFd, POLLIN, 0}, {w->wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) return;
        if (!fds[0].revents) continue;
        char chunk[kHislipMinAsyncBuffer + kMaxControlPayload];
        const ssize_t n = recv(l->asyncFd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n <= 0) break;
        try {
            l->asyncIn.append(chunk, static_cast<std::size_t>(n));
            if (!dispatchAsync(l, w)) return;
        } catch (const std::bad_alloc &) {
            break;
        }
    }
    std::lock_guard<std::mutex> guard(w->m);
    w->failed = VI_ERROR_CONN_LOST;
    w->arrived.notify_all();
}

void stopWatch(HislipLink *l) {
    if (!l->watch) return;
    AsyncWatch *w = l->watch.get();
    const std::uint64_t one = 1;
    if (write(w->wakeFd, &one, sizeof one) < 0) {
        // An eventfd takes a write unless its counter is full: it is woken.
    }
    if (w->thread.joinable()) w->thread.join();
    ::close(w->wakeFd);
    l->watch.reset();
}

ViStatus startWatch(HislipLink *l) {
    if (l->watch || !l->notify || !l->connected) return VI_SUCCESS;
    auto w = std::make_unique<AsyncWatch>();
    w->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (w->wakeFd < 0) return VI_ERROR_SYSTEM_ERROR;
    try {
        w->thread = std::thread(watchAsync, l, w.get());
    } catch (const std::system_error &) {
        ::close(w->wakeFd);
        return VI_ERROR_SYSTEM_ERROR;
    }
    l->watch = std::move(w);
    return VI_SUCCESS;
}

// The next message the watcher passed on, waiting until `deadline`.
ViStatus watchedReceive(AsyncWatch *w, VtxDeadline deadline, HislipMessage *m) {
    std::unique_lock<std::mutex> guard(w->m);
    const auto ready = [w] { return !w->inbox.empty() || w->failed < VI_SUCCESS; };
    if (deadline.infinite)
        w->arrived.wait(guard, ready);
    else if (!w->arrived.wait_until(guard, deadline.at, ready))
        return VI_ERROR_TMO;
    if (w->inbox.empty()) return w->failed;
    *m = std::move(w->inbox.front());
    w->inbox.pop_front();
    return VI_SUCCESS;
}

void disconnect(HislipLink *l) {
    stopWatch(l);
    for (int *fd : {&l->syncFd, &l->asyncFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    l->connected = false;
    l->holdsShared = false;  // the server gives back a connection's locks with it
    l->syncIn.clear();
    l->asyncIn.clear();
    l->bodyLeft = 0;
    l->delivering = false;
    resetIds(l);
}

// A failure that leaves the channels unusable ends the connection.
ViStatus fail(HislipLink *l, const char *why, ViStatus st) {
    traceCause(l, why, st);
    disconnect(l);
    return st;
}

ViStatus sendMessage(int fd, std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                     const void *payload, std::size_t len, VtxDeadline deadline) {
    char header[kHislipHeaderSize];
    hislip_put_header(HislipHeader{type, control, parameter, len}, header);
    iovec iov[2] = {{header, sizeof header}, {const_cast<void *>(payload), len}};
    return vtxtcp_send_all(fd, iov, len ? 2 : 1, deadline);
}

// ---- The synchronous channel's reader.

ViStatus fillSync(HislipLink *l, VtxDeadline deadline) {
    char chunk[kVtxReceiveChunk];
    std::size_t got = 0;
    ViStatus st = vtxtcp_recv_some(l->syncFd, chunk, sizeof chunk, deadline, &got);
    if (st >= VI_SUCCESS) l->syncIn.append(chunk, got);
    return st;
}

// Takes up to `cap` payload bytes of the current message: those received
// already first, else straight from the socket.
ViStatus takeBody(HislipLink *l, char *buf, std::size_t cap, VtxDeadline deadline,
                  std::size_t *got) {
    std::size_t want = l->bodyLeft < cap ? static_cast<std::size_t>(l->bodyLeft) : cap;
    ViStatus st = VI_SUCCESS;
    if (!l->syncIn.empty()) {
        *got = want < l->syncIn.size() ? want : l->syncIn.size();
        std::memcpy(buf, l->syncIn.data(), *got);
        l->syncIn.erase(0, *got);
    } else {
        st = vtxtcp_recv_some(l->syncFd, buf, want, deadline, got);
        if (st < VI_SUCCESS) *got = 0;
    }
    l->bodyLeft -= *got;
    return st;
}

// Skips what is left of the current message's payload.
ViStatus skipBody(HislipLink *l, VtxDeadline deadline) {
    char sink[kVtxReceiveChunk];
    ViStatus st = VI_SUCCESS;
    while (st >= VI_SUCCESS && l->bodyLeft > 0) {
        std::size_t got = 0;
        st = takeBody(l, sink, sizeof sink, deadline, &got);
    }
    if (l->bodyLeft == 0) l->delivering = false;
    return st;
}

// The next message's header on the synchronous channel; its payload is left
// to take or skip.
ViStatus nextHeader(HislipLink *l, VtxDeadline deadline, HislipHeader *h) {
    ViStatus st = skipBody(l, deadline);
    while (st >= VI_SUCCESS && l->syncIn.size() < kHislipHeaderSize) st = fillSync(l, deadline);
    if (st < VI_SUCCESS) return st;
    if (!hislip_get_header(l->syncIn.data(), h))
        return fail(l, "a message without its \"HS\": the stream is lost", VI_ERROR_IO);
    l->syncIn.erase(0, kHislipHeaderSize);
    l->bodyLeft = h->length;
    return VI_SUCCESS;
}

// The whole payload of a message other than a response, bounded.
ViStatus smallBody(HislipLink *l, VtxDeadline deadline, std::string *text) {
    if (l->bodyLeft > kMaxControlPayload)
        return fail(l, "a message longer than any but a response may be", VI_ERROR_IO);
    char buf[kMaxControlPayload];
    std::size_t have = 0;
    ViStatus st = VI_SUCCESS;
    while (st >= VI_SUCCESS && l->bodyLeft > 0) {
        std::size_t got = 0;
        st = takeBody(l, buf + have, sizeof buf - have, deadline, &got);
        have += got;
    }
    text->assign(buf, have);
    return st;
}

// The server's Error and FatalError: traced with their text; a FatalError
// ends the connection (the server closes its side too).
ViStatus serverError(HislipLink *l, const HislipHeader &h, const std::string &text) {
    char why[kMaxControlPayload + 64];
    std::snprintf(why, sizeof why, "the server sent %s %u: %.*s", hislip_type_name(h.type),
                  h.control, static_cast<int>(text.size()), text.data());
    if (h.type == kHislipFatalError) return fail(l, why, VI_ERROR_IO);
    traceCause(l, why, VI_ERROR_IO);
    return VI_ERROR_IO;
}

// Whether a response with message id `id` answers the program message now
// being sent or the last one ended: ids from before it are stale.
bool current(const HislipLink *l, std::uint32_t id) {
    return static_cast<std::uint32_t>(id - l->floorId) <=
           static_cast<std::uint32_t>(l->lastId - l->floorId);
}

// Reads headers until one starts a current response (which is then being
// delivered), dropping stale responses and what a client need not act on.
ViStatus nextResponse(HislipLink *l, VtxDeadline deadline) {
    for (;;) {
        HislipHeader h;
        ViStatus st = nextHeader(l, deadline, &h);
        if (st < VI_SUCCESS) return st;
        const bool data = h.type == kHislipData || h.type == kHislipDataEnd;
        if (data && h.length > std::uint64_t{l->maxMessageKb} * 1024)
            return fail(l, "a response longer than the size the server was given", VI_ERROR_IO);
        if (data && l->lastId != kHislipNoMessageId && current(l, h.parameter)) {
            l->delivering = true;
            l->bodyEnds = h.type == kHislipDataEnd;
            return VI_SUCCESS;
        }
        if (data) {
            traceCause(l, "a stale response dropped", VI_SUCCESS);
            continue;
        }
        if (h.type == kHislipError || h.type == kHislipFatalError) {
            std::string text;
            st = smallBody(l, deadline, &text);
            return st < VI_SUCCESS ? st : serverError(l, h, text);
        }
        if (h.length > kMaxControlPayload)
            return fail(l, "a message longer than any but a response may be", VI_ERROR_IO);
        if (h.type > kHislipLastKnownType && h.type < 128) {
            // Nothing this library asked for: the server is told, and both go on.
            st = sendMessage(l->syncFd, kHislipError, kHislipErrorUnknownType, 0, nullptr, 0,
                             deadline);
            if (st < VI_SUCCESS) return st;
        }
    }
}

// ---- The asynchronous channel: one request, its response.

ViStatus asyncReceive(HislipLink *l, VtxDeadline deadline, HislipMessage *m) {
    if (l->watch) return watchedReceive(l->watch.get(), deadline, m);
    for (;;) {
        HislipTake took = hislip_take(&l->asyncIn, kMaxControlPayload, m);
        if (took == HislipTake::message) return VI_SUCCESS;
        if (took == HislipTake::badHeader)
            return fail(l, "an asynchronous message without its \"HS\"", VI_ERROR_IO);
        if (took == HislipTake::tooLarge)
            return fail(l, "an asynchronous message longer than any may be", VI_ERROR_IO);
        char chunk[kHislipMinAsyncBuffer + kMaxControlPayload];
        std::size_t got = 0;
        ViStatus st = vtxtcp_recv_some(l->asyncFd, chunk, sizeof chunk, deadline, &got);
        if (st < VI_SUCCESS) return st;
        l->asyncIn.append(chunk, got);
    }
}

// Sends a request and waits for the response of type `answer`: a service
// request meanwhile is no answer (the status query reads the byte afresh).
ViStatus asyncExchange(HislipLink *l, std::uint8_t type, std::uint8_t control,
                       std::uint32_t parameter, const void *payload, std::size_t len,
                       std::uint8_t answer, VtxDeadline deadline, HislipMessage *reply) {
    ViStatus st = sendMessage(l->asyncFd, type, control, parameter, payload, len, deadline);
    while (st >= VI_SUCCESS) {
        st = asyncReceive(l, deadline, reply);
        if (st < VI_SUCCESS) break;
        const std::uint8_t got = reply->header.type;
        if (got == answer) return VI_SUCCESS;
        if (got == kHislipError || got == kHislipFatalError)
            return serverError(l, reply->header, reply->payload);
    }
    if (st == VI_ERROR_TMO) return fail(l, "no response in time: the connection is dropped", st);
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    return st;
}

// ---- Opening.

// Initialize on the synchronous channel: the versions, the session id.
ViStatus initialize(HislipLink *l, VtxDeadline deadline) {
    ViStatus st = sendMessage(l->syncFd, kHislipInitialize, 0,
                              hislip_initialize_parameter(kOurVersion, kVendorId), l->subAddress,
                              std::strlen(l->subAddress), deadline);
    HislipHeader h;
    if (st >= VI_SUCCESS) st = nextHeader(l, deadline, &h);
    if (st < VI_SUCCESS) return st;
    std::string text;
    st = smallBody(l, deadline, &text);
    if (st < VI_SUCCESS) return st;
    if (h.type == kHislipFatalError || h.type == kHislipError) return serverError(l, h, text);
    if (h.type > kHislipLastKnownType && h.type < 128)
        return fail(l, "the server asks for a secure connection or credentials, not offered here",
                    VI_ERROR_NSUP_OPER);
    const std::uint16_t theirs = hislip_upper(h.parameter);
    if (h.type != kHislipInitializeResponse || (theirs >> 8) == 0) {
        (void)sendMessage(l->syncFd, kHislipFatalError, kHislipFatalBadInitialization, 0, nullptr,
                          0, deadline);
        return fail(l, "no valid InitializeResponse", VI_ERROR_IO);
    }
    l->version = theirs < kOurVersion ? theirs : kOurVersion;
    l->sessionId = hislip_lower(h.parameter);
    l->overlapped = (h.control & kHislipOverlapped) != 0;
    return VI_SUCCESS;
}

// AsyncInitialize with the session id, then the message sizes both ways.
ViStatus initializeAsync(HislipLink *l, VtxDeadline deadline) {
    HislipMessage reply;
    ViStatus st = asyncExchange(l, kHislipAsyncInitialize, 0, l->sessionId, nullptr, 0,
                                kHislipAsyncInitializeResponse, deadline, &reply);
    if (st < VI_SUCCESS) return st;
    char size[kHislipSizePayload];
    hislip_put_size(std::uint64_t{l->maxMessageKb} * 1024, size);
    st = asyncExchange(l, kHislipAsyncMaximumMessageSize, 0, 0, size, sizeof size,
                       kHislipAsyncMaximumMessageSizeResponse, deadline, &reply);
    std::uint64_t accepts = 0;
    if (st >= VI_SUCCESS && !hislip_get_size(reply.payload, &accepts))
        return fail(l, "a malformed AsyncMaximumMessageSizeResponse", VI_ERROR_IO);
    // The size counts the header too; a server that takes less than a header
    // and a byte is taken at its smallest piece.
    if (st >= VI_SUCCESS)
        l->serverAccepts = accepts <= kHislipHeaderSize + 1          ? 1
                           : accepts - kHislipHeaderSize < kMaxPiece ? accepts - kHislipHeaderSize
                                                                     : kMaxPiece;
    return st;
}

ViStatus lockRequest(HislipLink *l, ViUInt32 lockTimeoutMs, VtxDeadline deadline,
                     const std::string &sharedKey = {});

ViUInt32 msLeft(VtxDeadline deadline) {
    const int ms = vtx_deadline_poll_ms(deadline);
    return ms < 0 ? VI_TMO_INFINITE : static_cast<ViUInt32>(ms);
}

ViStatus connectAll(HislipLink *l, VtxDeadline deadline) {
    disconnect(l);
    ViStatus st = vtxtcp_connect(l->host, l->port, deadline, &l->syncFd);
    if (st < VI_SUCCESS) {
        traceCause(l, "nothing answers", st);
        return VI_ERROR_RSRC_NFOUND;
    }
    st = initialize(l, deadline);
    if (st >= VI_SUCCESS) st = vtxtcp_connect(l->host, l->port, deadline, &l->asyncFd);
    if (st >= VI_SUCCESS) st = initializeAsync(l, deadline);
    if (st >= VI_SUCCESS) l->connected = true;
    // A link that held a lock asks for it again, waiting what is left.
    if (st >= VI_SUCCESS && l->holdsLock) st = lockRequest(l, msLeft(deadline), deadline);
    if (st >= VI_SUCCESS && !l->sharedKey.empty())
        st = lockRequest(l, msLeft(deadline), deadline, l->sharedKey);
    if (st >= VI_SUCCESS) st = startWatch(l);
    if (st < VI_SUCCESS) {
        traceCause(l, "the opening failed", st);
        disconnect(l);
    }
    return st;
}

// Connects again after a lost or dropped connection: a server that cannot
// be reached any more is a lost connection for an open session.
ViStatus reconnect(HislipLink *l, VtxDeadline deadline) {
    if (l->connected) return VI_SUCCESS;
    ViStatus st = connectAll(l, deadline);
    if (st >= VI_SUCCESS) traceCause(l, "connected again", st);
    return st == VI_ERROR_RSRC_NFOUND ? VI_ERROR_CONN_LOST : st;
}

// ---- The operations.

ViStatus hislipOpen(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **out) {
    auto *l = new (std::nothrow) HislipLink;
    if (!l) return VI_ERROR_ALLOC;
    std::memcpy(l->host, rsrc->host, sizeof l->host);
    l->port = rsrc->port ? rsrc->port : kHislipPort;
    std::memcpy(l->subAddress, rsrc->device, sizeof l->subAddress);
    ViStatus st = VI_SUCCESS;
    try {
        st = connectAll(l, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st < VI_SUCCESS) {
        delete l;
        return st == VI_ERROR_ALLOC || st == VI_ERROR_NSUP_OPER ? st : VI_ERROR_RSRC_NFOUND;
    }
    *out = reinterpret_cast<VtxLink *>(l);
    return st;
}

void hislipClose(VtxLink *link) {
    HislipLink *l = hislipOf(link);
    // Closing the connections gives back the server's lock too.
    disconnect(l);
    delete l;
}

// One data message: Data, or DataEnd for the last piece of a message with END.
ViStatus sendData(HislipLink *l, const ViByte *data, std::size_t len, bool last,
                  VtxDeadline deadline) {
    // A new program message makes every response before it stale, the rest
    // of one being read included.
    if (l->messageEnded) {
        l->floorId = l->nextId;
        l->delivering = false;
    }
    const std::uint8_t control = l->rmtDelivered ? kHislipRmtDelivered : 0;
    ViStatus st = sendMessage(l->syncFd, last ? kHislipDataEnd : kHislipData, control, l->nextId,
                              data, len, deadline);
    if (st < VI_SUCCESS) return st;
    l->rmtDelivered = false;
    l->lastId = l->nextId;
    l->nextId = hislip_next_id(l->nextId);
    l->messageEnded = last;
    return st;
}

ViStatus hislipWrite(VtxLink *link, const ViByte *data, std::size_t len, bool end,
                     VtxDeadline deadline, std::size_t *sent) {
    HislipLink *l = hislipOf(link);
    *sent = 0;
    ViStatus st = VI_SUCCESS;
    try {
        st = reconnect(l, deadline);
        // An empty message still goes out when it carries END.
        bool first = true;
        while (st >= VI_SUCCESS && (*sent < len || (first && len == 0 && end))) {
            first = false;
            const std::size_t left = len - *sent;
            const std::size_t piece = left < l->serverAccepts ? left : l->serverAccepts;
            const bool last = end && piece == left;
            st = sendData(l, data + *sent, piece, last, deadline);
            if (st >= VI_SUCCESS) *sent += piece;
        }
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    return st;
}

ViStatus hislipRead(VtxLink *link, char *buf, std::size_t cap, VtxDeadline deadline,
                    std::size_t *got, bool *end) {
    HislipLink *l = hislipOf(link);
    *got = 0;
    *end = false;
    ViStatus st = VI_SUCCESS;
    try {
        st = reconnect(l, deadline);
        // An empty Data message brings nothing: the next is awaited.
        while (st >= VI_SUCCESS && *got == 0 && !*end) {
            if (!l->delivering) st = nextResponse(l, deadline);
            if (st < VI_SUCCESS) break;
            if (l->bodyLeft > 0) st = takeBody(l, buf, cap, deadline, got);
            if (st >= VI_SUCCESS && l->bodyLeft == 0) {
                l->delivering = false;
                *end = l->bodyEnds;
                l->rmtDelivered = l->bodyEnds;
            }
        }
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    return st;
}

// Device clear: AsyncDeviceClear and its acknowledgement, then
// DeviceClearComplete (synchronized mode asked for) and DeviceClearAcknowledge
// on the synchronous channel; everything before it there is dropped, and the
// message ids start again.
ViStatus hislipClear(VtxLink *link, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    ViStatus st = VI_SUCCESS;
    // A response cut short (a server that stopped inside a message) would
    // hold the clear up to its deadline: a new connection starts clean.
    if (l->connected && l->bodyLeft > 0) {
        traceCause(l, "a message left unfinished: connecting again", VI_SUCCESS);
        disconnect(l);
    }
    try {
        st = reconnect(l, deadline);
        HislipMessage reply;
        if (st >= VI_SUCCESS)
            st = asyncExchange(l, kHislipAsyncDeviceClear, 0, 0, nullptr, 0,
                               kHislipAsyncDeviceClearAcknowledge, deadline, &reply);
        if (st >= VI_SUCCESS)
            st = sendMessage(l->syncFd, kHislipDeviceClearComplete, 0, 0, nullptr, 0, deadline);
        l->delivering = false;
        HislipHeader h;
        while (st >= VI_SUCCESS) {
            st = nextHeader(l, deadline, &h);
            if (st >= VI_SUCCESS && h.type == kHislipDeviceClearAcknowledge) break;
            if (st >= VI_SUCCESS && h.type == kHislipFatalError) {
                std::string text;
                st = smallBody(l, deadline, &text);
                if (st >= VI_SUCCESS) st = serverError(l, h, text);
            }
        }
        if (st >= VI_SUCCESS) {
            l->overlapped = (h.control & kHislipOverlapped) != 0;
            resetIds(l);
        }
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    if (st == VI_ERROR_TMO && l->connected)
        return fail(l, "the device clear was not acknowledged in time", st);
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    return st;
}

// Before a command nothing is dropped here: a response that comes now is
// stale by its id and the reader drops it. The connection is tested
// (without taking anything) so that a write is not made to a server that
// has gone.
ViStatus hislipDiscard(VtxLink *link, VtxDiscardFor, VtxDeadline deadline, std::string *) {
    HislipLink *l = hislipOf(link);
    if (!l->connected) return reconnect(l, deadline);
    char probe;
    const ssize_t n = recv(l->syncFd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        traceCause(l, "connection lost", VI_ERROR_CONN_LOST);
        disconnect(l);
        return VI_ERROR_CONN_LOST;
    }
    return VI_SUCCESS;
}

void hislipPeerAddress(VtxLink *link, char *addr, std::size_t size) {
    vtxtcp_peer_address(hislipOf(link)->syncFd, addr, size);
}

ViStatus hislipConfigure(VtxLink *link, const VtxLinkSettings *settings) {
    hislipOf(link)->settings = *settings;
    return VI_SUCCESS;
}

// An asynchronous request on a connected link, connecting first if need be.
ViStatus asyncCall(HislipLink *l, std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                   std::uint8_t answer, VtxDeadline deadline, HislipMessage *reply) {
    ViStatus st = VI_SUCCESS;
    try {
        st = reconnect(l, deadline);
        if (st >= VI_SUCCESS)
            st = asyncExchange(l, type, control, parameter, nullptr, 0, answer, deadline, reply);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    return st;
}

ViStatus hislipReadStb(VtxLink *link, VtxDeadline deadline, ViUInt16 *stb) {
    HislipLink *l = hislipOf(link);
    HislipMessage reply;
    ViStatus st = asyncCall(l, kHislipAsyncStatusQuery, l->rmtDelivered ? kHislipRmtDelivered : 0,
                            l->lastId, kHislipAsyncStatusResponse, deadline, &reply);
    if (st >= VI_SUCCESS) *stb = reply.header.control;
    return st;
}

ViStatus hislipTrigger(VtxLink *link, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    ViStatus st = reconnect(l, deadline);
    if (st < VI_SUCCESS) return st;
    if (l->messageEnded) l->floorId = l->nextId;
    st = sendMessage(l->syncFd, kHislipTrigger, l->rmtDelivered ? kHislipRmtDelivered : 0,
                     l->nextId, nullptr, 0, deadline);
    if (st == VI_ERROR_CONN_LOST) disconnect(l);
    if (st < VI_SUCCESS) return st;
    l->rmtDelivered = false;
    l->lastId = l->nextId;
    l->nextId = hislip_next_id(l->nextId);
    return st;
}

// The modes of viGpibControlREN are the control codes of AsyncRemoteLocalControl.
ViStatus hislipRemoteLocal(VtxLink *link, ViUInt16 mode, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    HislipMessage reply;
    return asyncCall(l, kHislipAsyncRemoteLocalControl, static_cast<std::uint8_t>(mode), l->lastId,
                     kHislipAsyncRemoteLocalResponse, deadline, &reply);
}

// The response to a lock request may take as long as the server waits for
// the lock, on top of the session's time-out.
VtxDeadline lockWait(ViUInt32 lockTimeoutMs, VtxDeadline deadline) {
    if (deadline.infinite || lockTimeoutMs >= VI_TMO_INFINITE - deadline.timeoutMs)
        return vtx_deadline_in(VI_TMO_INFINITE);
    return vtx_deadline_in(lockTimeoutMs + deadline.timeoutMs);
}

// AsyncLock request: of the exclusive lock with an empty payload, of the
// shared lock with its key as the payload.
ViStatus lockRequest(HislipLink *l, ViUInt32 lockTimeoutMs, VtxDeadline deadline,
                     const std::string &sharedKey) {
    HislipMessage reply;
    ViStatus st = asyncExchange(l, kHislipAsyncLock, kHislipLockRequest, lockTimeoutMs,
                                sharedKey.data(), sharedKey.size(), kHislipAsyncLockResponse,
                                lockWait(lockTimeoutMs, deadline), &reply);
    if (st < VI_SUCCESS) return st;
    if (reply.header.control == kHislipLockFailed) {
        traceCause(l, "another session holds the lock", VI_ERROR_RSRC_LOCKED);
        return VI_ERROR_RSRC_LOCKED;
    }
    (sharedKey.empty() ? l->holdsLock : l->holdsShared) = true;
    return VI_SUCCESS;
}

ViStatus hislipLock(VtxLink *link, ViUInt32 lockTimeoutMs, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    ViStatus st = VI_SUCCESS;
    try {
        st = reconnect(l, deadline);
        if (st >= VI_SUCCESS) st = lockRequest(l, lockTimeoutMs, deadline);
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    return st;
}

ViStatus hislipLockShared(VtxLink *link, const char *accessKey, ViUInt32 lockTimeoutMs,
                          VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    if (!accessKey || !*accessKey) return VI_ERROR_INV_ACCESS_KEY;
    ViStatus st = VI_SUCCESS;
    try {
        st = reconnect(l, deadline);
        if (st >= VI_SUCCESS) st = lockRequest(l, lockTimeoutMs, deadline, accessKey);
        if (st >= VI_SUCCESS) l->sharedKey = accessKey;
    } catch (const std::bad_alloc &) {
        st = VI_ERROR_ALLOC;
    }
    return st;
}

// One AsyncLock release, after the last message sent: the server gives back
// the exclusive lock when the link holds it, else the shared one. A lock
// that went with a lost connection is nothing to give back.
ViStatus releaseOne(HislipLink *l, VtxDeadline deadline) {
    HislipMessage reply;
    ViStatus st = asyncCall(l, kHislipAsyncLock, kHislipLockRelease, l->lastId,
                            kHislipAsyncLockResponse, deadline, &reply);
    if (st >= VI_SUCCESS && reply.header.control == kHislipLockError)
        traceCause(l, "the server held no lock of this session", st);
    return st;
}

ViStatus hislipUnlock(VtxLink *link, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    const bool held = l->holdsLock && l->connected;
    l->holdsLock = false;
    if (!held) return VI_SUCCESS;
    return releaseOne(l, deadline);
}

ViStatus hislipUnlockShared(VtxLink *link, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    l->sharedKey.clear();
    if (!l->holdsShared) return VI_SUCCESS;
    l->holdsShared = false;
    return releaseOne(l, deadline);
}

// The server sends AsyncServiceRequest unasked: the watcher is all it takes.
ViStatus hislipPushSrq(VtxLink *link, VtxSrqNotify notify, ViSession who, VtxDeadline deadline) {
    HislipLink *l = hislipOf(link);
    if (!notify) {
        stopWatch(l);
        l->notify = nullptr;
        return VI_SUCCESS;
    }
    l->notify = notify;
    l->who = who;
    ViStatus st = reconnect(l, deadline);
    if (st >= VI_SUCCESS) st = startWatch(l);
    if (st < VI_SUCCESS) l->notify = nullptr;
    return st;
}

ViStatus hislipGetAttribute(VtxLink *link, ViAttr attr, void *value) {
    const HislipLink *l = hislipOf(link);
    switch (attr) {
        case VI_ATTR_TCPIP_HISLIP_VERSION: {
            // ViVersion: major in bits 31-20, minor in 19-8.
            const ViVersion v = (ViVersion{static_cast<ViUInt32>(l->version >> 8)} << 20) |
                                (ViVersion{static_cast<ViUInt32>(l->version & 0xFF)} << 8);
            std::memcpy(value, &v, sizeof v);
            return VI_SUCCESS;
        }
        case VI_ATTR_TCPIP_HISLIP_OVERLAP_EN: {
            const ViBoolean b = l->overlapped ? VI_TRUE : VI_FALSE;
            std::memcpy(value, &b, sizeof b);
            return VI_SUCCESS;
        }
        case VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB:
            std::memcpy(value, &l->maxMessageKb, sizeof l->maxMessageKb);
            return VI_SUCCESS;
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

// The size the server may send applies from the next connection (and the
// server is told at once when connected). The mode is the server's choice.
ViStatus hislipSetAttribute(VtxLink *link, ViAttr attr, ViAttrState value) {
    HislipLink *l = hislipOf(link);
    switch (attr) {
        case VI_ATTR_TCPIP_HISLIP_OVERLAP_EN:
            return value == (l->overlapped ? VI_TRUE : VI_FALSE) ? VI_SUCCESS
                                                                 : VI_ERROR_NSUP_ATTR_STATE;
        case VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB: {
            if (value == 0 || value > 0x400000) return VI_ERROR_NSUP_ATTR_STATE;  // 4 GiB
            l->maxMessageKb = static_cast<ViUInt32>(value);
            if (!l->connected) return VI_SUCCESS;
            char size[kHislipSizePayload];
            hislip_put_size(std::uint64_t{l->maxMessageKb} * 1024, size);
            HislipMessage reply;
            ViStatus st = VI_SUCCESS;
            try {
                st = asyncExchange(l, kHislipAsyncMaximumMessageSize, 0, 0, size, sizeof size,
                                   kHislipAsyncMaximumMessageSizeResponse,
                                   vtx_deadline_in(l->settings.timeoutMs), &reply);
            } catch (const std::bad_alloc &) {
                st = VI_ERROR_ALLOC;
            }
            return st;
        }
        default:
            return VI_ERROR_NSUP_ATTR;
    }
}

}  // namespace

const VtxTransportOps vtx_hislip_transport = {
    .name = "HiSLIP",
    .open = hislipOpen,
    .close = hislipClose,
    .write = hislipWrite,
    .read = hislipRead,
    .clear = hislipClear,
    .discard = hislipDiscard,
    .discard_and_write = nullptr,
    .peer_address = hislipPeerAddress,
    .configure = hislipConfigure,
    .bytes_waiting = nullptr,
    .read_stb = hislipReadStb,
    .trigger = hislipTrigger,
    .remote_local = hislipRemoteLocal,
    .lock = hislipLock,
    .unlock = hislipUnlock,
    .srq_state = nullptr,
    .send_ifc = nullptr,
    .lock_shared = hislipLockShared,
    .unlock_shared = hislipUnlockShared,
    .push_srq = hislipPushSrq,
};

ViStatus vtx_hislip_get_attribute(VtxLink *link, ViAttr attr, void *value) {
    return hislipGetAttribute(link, attr, value);
}

ViStatus vtx_hislip_set_attribute(VtxLink *link, ViAttr attr, ViAttrState value) {
    return hislipSetAttribute(link, attr, value);
}
