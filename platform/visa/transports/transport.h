// The contract between the bundled VISA's session layer and its transports.
// Each transport is one constant table of operations (filled with designated
// initialisers in its own file); the session layer picks the table by the
// resource class and calls nothing else of the transport.
//
// Locking: the session layer calls every operation of one link with that
// session's lock held, so a link never sees two operations at once. Links
// that share something between sessions (the GPIB gateway connection of one
// board) guard that with their own lock. No operation calls back into the
// session layer.
//
// Statuses: every operation returns a VISA status; system errors (errno) are
// translated inside the transport, once, where the call failed. An operation
// never throws.
//
// Lost connections: when a link finds its connection lost (the peer closed
// or reset it, found by the discard before a write, by the write or by a
// read), the operation that found it fails with VI_ERROR_CONN_LOST and sends
// nothing further; the link is then disconnected, and the next operation
// connects again (with the road's whole set-up, as at open) and goes on. A
// restart of the instrument or its gateway under an open session is so
// reported once, never carried on silently. Links that share a connection
// (a board's gateway) report the loss once to each of their sessions.
//
// Time-outs: a read or exchange that gave up leaves the link out of step,
// since its reply may still come. A stream road with no message ids then
// brings itself back in step before its next exchange, so that no byte sent
// before the time-out is ever taken for a later reply: TCP roads make a new
// connection (the "++" controller then gets its set-up and a device clear of
// the instrument given up on), the serial "++" controller a device clear and
// a query it answers itself, all up to whose answer is dropped. That
// reconnect is deliberate: it is no loss. What it drops goes to the trace.
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_TRANSPORT_H
#define VTX_PLATFORM_VISA_TRANSPORTS_TRANSPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/visa.h"
#include "platform/visa/transports/deadline.h"
#include "platform/wire/resource_name.h"

// At most this many discarded bytes are shown in the trace per discard.
inline constexpr std::size_t kVtxDroppedShown = 512;

// At most this many bytes are taken by one receive into the session's own
// buffer.
inline constexpr std::size_t kVtxReceiveChunk = 4096;

// One open link of a session to its instrument: an opaque handle that each
// transport casts to its own record.
struct VtxLink;

// How a road hands a service request to the session `who`.
using VtxSrqNotify = void (*)(ViSession who, int stb);

// What configure passes: the session's attributes, with their VISA meanings.
struct VtxLinkSettings {
    ViUInt32 timeoutMs;      // VI_ATTR_TMO_VALUE
    ViUInt32 lockTimeoutMs;  // the time-out of the pending viLock, 0 otherwise
    ViUInt8 termchar;        // VI_ATTR_TERMCHAR
    bool termcharEnabled;    // VI_ATTR_TERMCHAR_EN
    bool sendEnd;            // VI_ATTR_SEND_END_EN
    // Serial ports (VI_ATTR_ASRL_*): VISA's own values.
    ViUInt32 baud;       // bits per second
    ViUInt16 dataBits;   // 5..8
    ViUInt16 parity;     // VI_ASRL_PAR_NONE 0, ODD 1, EVEN 2, MARK 3, SPACE 4
    ViUInt16 stopBits;   // VI_ASRL_STOP_ONE 10, ONE5 15, TWO 20
    ViUInt16 flowCntrl;  // VI_ASRL_FLOW_NONE 0, XON_XOFF 1, RTS_CTS 2, DTR_DSR 4
    ViUInt16 endIn;      // VI_ASRL_END_NONE 0, LAST_BIT 1, TERMCHAR 2
    ViUInt16 endOut;     // VI_ASRL_END_NONE 0, LAST_BIT 1, TERMCHAR 2, BREAK 3
};

// Why the session layer asks a link to discard what it received, which tells
// the link whether bytes it finds may have been due.
enum class VtxDiscardFor {
    clear,         // after a device clear: whatever is there goes, without complaint
    write,         // before a command: the reply to an earlier query may be there
    afterTimeout,  // before a command, after a read of the session timed out:
                   // as write, and the link brings itself back in step
    nothingDue,    // before a command, with the session's last reply read whole
                   // and nothing written since: any byte there was not asked for
};

struct VtxTransportOps {
    // Name for the trace ("SOCKET", "GPIB", "null").
    const char *name;

    // Creates a link to the instrument named by *rsrc and connects it, trying
    // no longer than `deadline`. On success *link owns the new link (released
    // only by close). Returns VI_SUCCESS; VI_ERROR_RSRC_NFOUND when the
    // instrument (or its gateway) cannot be reached or is not configured;
    // VI_ERROR_ALLOC when memory runs out. On failure *link is left null and
    // nothing stays allocated.
    ViStatus (*open)(const VtxResource *rsrc, VtxDeadline deadline, VtxLink **link);

    // Disconnects and frees the link. Never fails; `link` is invalid afterwards.
    void (*close)(VtxLink *link);

    // Sends data[0..len) as one message; with `end`, ends it with the road's
    // END: EOI with the last byte on GPIB (no byte added). A plain socket has
    // no END: it sends exactly the data, `end` or not, and a message's
    // terminator is the caller's to write. Blocks until the bytes are
    // handed to the system, or until `deadline`. If an earlier operation
    // found the link lost it reconnects first. *sent receives the data bytes
    // sent (a byte a road adds as its END is not counted). Returns VI_SUCCESS;
    // VI_ERROR_TMO when the deadline passed first; VI_ERROR_CONN_LOST when the
    // peer went away (the link is then disconnected and the next operation
    // reconnects). The write does not test the peer itself: the discard
    // before it does.
    ViStatus (*write)(VtxLink *link, const ViByte *data, std::size_t len, bool end,
                      VtxDeadline deadline, std::size_t *sent);

    // Receives bytes of the incoming message into buf[0..cap) (owned by the
    // caller: the session's own buffer, or the reader's when the session
    // holds nothing), at least one of them and no more than one receive's
    // worth, waiting until `deadline`; *got says how many. A road that asks
    // its instrument for a reply asks for no more than cap. The caller calls
    // again for more, so that it can stop at its count and leave the rest
    // unread; sets *end when the last byte received carries END (a transport
    // without END of its own, like a plain socket, never sets it). Reconnects
    // first if an earlier operation found the link lost. cap is at least 1. Returns VI_SUCCESS;
    // VI_ERROR_TMO when nothing more arrived in time (bytes received before a
    // failure still count in *got); VI_ERROR_CONN_LOST when the peer closed
    // the connection; VI_ERROR_ALLOC.
    ViStatus (*read)(VtxLink *link, char *buf, std::size_t cap, VtxDeadline deadline,
                     std::size_t *got, bool *end);

    // Device clear: asks the instrument to clear its input and output where
    // the bus can (the gateway's "++clr"); a plain socket, which cannot, drops
    // what arrives until the peer has been quiet a while (a reply in flight
    // included). The session layer discards what arrived after it. Returns
    // VI_SUCCESS or a status as for write.
    ViStatus (*clear)(VtxLink *link, VtxDeadline deadline);

    // Drops every byte received and not yet delivered by read, without
    // blocking and no longer than `deadline`; called before every write (and
    // after a clear), so that a late or unasked reply is never taken for the
    // reply to the next command. A link out of step after a time-out brings
    // itself back in step here (see above). It is also the write's test for a
    // peer that has gone: a link found closed is disconnected and the status
    // is VI_ERROR_CONN_LOST, and the write is not made. Bytes dropped that
    // were not asked for (`why` is nothingDue, or the road itself knows that
    // nothing was asked, as a "++" controller that sends only what a read
    // asks for does) give VTX_VISA_ERROR_UNEXPECTED_DATA, and the write is not
    // made either; otherwise VI_SUCCESS. With `dropped` not null the first
    // kVtxDroppedShown bytes dropped are appended to it, for the trace. Null
    // for a road that holds no received bytes of its own (a request-and-reply
    // road such as RPC).
    ViStatus (*discard)(VtxLink *link, VtxDiscardFor why, VtxDeadline deadline,
                        std::string *dropped);
    // Optional: discard, then write, in one call, with the effects of the two
    // in turn: *discarded receives the discard's status, and a failed discard
    // is also the call's status, nothing then being written. A road whose
    // links share a connection under a lock (the gateway) takes it once for
    // both, not twice on every command. Null: the session layer calls
    // discard, then write.
    ViStatus (*discard_and_write)(VtxLink *link, const ViByte *data, std::size_t len, bool end,
                                  VtxDiscardFor why, VtxDeadline deadline, std::string *dropped,
                                  ViStatus *discarded, std::size_t *sent);

    // Writes the peer's numeric address (dotted IPv4 or IPv6 text) into
    // addr[0..size), "" when not connected or not a network link. Never fails.
    void (*peer_address)(VtxLink *link, char *addr, std::size_t size);

    // ---- Optional operations: null when the road cannot do them; the session
    // layer then answers VI_ERROR_NSUP_OPER without calling anything. Each
    // returns VI_SUCCESS or a status as for write.

    // Tells the link the session's settings that shape transfers on the wire
    // (VXI-11 sends the termination character and the lock time-out with each
    // call; a serial port applies baud, parity and flow control). Called once
    // after open and again whenever one of them changes. A value the road
    // cannot apply is refused with VI_ERROR_NSUP_ATTR_STATE and the link keeps
    // its previous settings.
    ViStatus (*configure)(VtxLink *link, const VtxLinkSettings *settings);

    // The bytes received and held for reading, the link's own and those the
    // system holds for it (FIONREAD), into *count; nothing is read.
    ViStatus (*bytes_waiting)(VtxLink *link, std::size_t *count);

    // Serial poll: the instrument's status byte into *stb.
    ViStatus (*read_stb)(VtxLink *link, VtxDeadline deadline, ViUInt16 *stb);

    // Group Execute Trigger (GPIB) or the road's trigger message.
    ViStatus (*trigger)(VtxLink *link, VtxDeadline deadline);

    // Remote enable and go-to-local: `mode` is one of the VI_GPIB_REN_* values
    // of viGpibControlREN (0 deassert, 1 assert, 2 deassert and go to local,
    // 3 assert and address, 4 assert, address and lock out local, 5 assert
    // and address, 6 go to local). A road that has only "remote" and "local"
    // maps the modes onto those two.
    ViStatus (*remote_local)(VtxLink *link, ViUInt16 mode, VtxDeadline deadline);

    // Exclusive lock held by the instrument (or its gateway) across processes,
    // waiting up to lockTimeoutMs for another holder to let go;
    // VI_ERROR_RSRC_LOCKED when it did not, VI_ERROR_TMO when the instrument
    // did not answer. The session layer takes it with a session's first
    // exclusive lock and gives it back with the last; while it is held the
    // link's I/O goes on and other links' I/O is refused by the instrument.
    ViStatus (*lock)(VtxLink *link, ViUInt32 lockTimeoutMs, VtxDeadline deadline);
    ViStatus (*unlock)(VtxLink *link, VtxDeadline deadline);

    // The bus's service-request line: *asserted is true while any device on
    // it requests service.
    ViStatus (*srq_state)(VtxLink *link, VtxDeadline deadline, bool *asserted);

    // Interface clear, from the controller of the board (INTFC sessions).
    ViStatus (*send_ifc)(VtxLink *link, VtxDeadline deadline);

    // The shared lock held by the instrument across processes, for roads
    // that have one (null otherwise: shared locks then stay in the process):
    // granted to every link that gives the same access key while no other
    // link holds the exclusive lock, waiting up to lockTimeoutMs; the same
    // statuses as lock. The session layer takes it with a session's first
    // shared lock (with the key the process granted) and gives it back with
    // that session's last, so that the instrument lets it go with its last
    // holder. Null unless a table names them.
    ViStatus (*lock_shared)(VtxLink *link, const char *accessKey, ViUInt32 lockTimeoutMs,
                            VtxDeadline deadline) = nullptr;
    ViStatus (*unlock_shared)(VtxLink *link, VtxDeadline deadline) = nullptr;

    // Service requests that the road is told of (an interrupt channel, an
    // asynchronous message) instead of a line to poll. With `notify` set,
    // the road asks its instrument to send them and from then on calls
    // notify(who, stb) from a thread of its own for each (stb: the status
    // byte that came with it, or -1); notify never blocks on the session.
    // With `notify` null it stops asking. Closing the link stops it too.
    // Null for a road without them.
    ViStatus (*push_srq)(VtxLink *link, VtxSrqNotify notify, ViSession who, VtxDeadline deadline);
};

// The transports of this library.
extern const VtxTransportOps vtx_socket_transport;
extern const VtxTransportOps vtx_gateway_transport;
extern const VtxTransportOps
    vtx_vxi11_transport;  // TCPIP INSTR, and GPIB boards on a VXI-11 gateway
extern const VtxTransportOps vtx_hislip_transport;  // TCPIP hislipN INSTR
extern const VtxTransportOps vtx_serial_transport;  // ASRL INSTR
// The attributes of a link of vtx_hislip_transport that the connection
// itself keeps (VI_ATTR_TCPIP_HISLIP_VERSION, _OVERLAP_EN, _MAX_MESSAGE_KB):
// get writes the attribute's width; set returns VI_ERROR_NSUP_ATTR_STATE for
// a value the link cannot take; VI_ERROR_NSUP_ATTR for any other attribute.
ViStatus vtx_hislip_get_attribute(VtxLink *link, ViAttr attr, void *value);
ViStatus vtx_hislip_set_attribute(VtxLink *link, ViAttr attr, ViAttrState value);
extern const VtxTransportOps vtx_linux_gpib_transport;  // GPIB boards through libgpib.so.0

// A bus address: secondary VI_NO_SEC_ADDR when the instrument has none.
struct VtxGpibAddress {
    ViUInt16 primary, secondary;
};

// The addresses on `board` where an instrument answers a serial poll, in
// ascending order: every primary address, then, for each primary address
// in `searchSecondaries` (bit n: primary n) that did not answer itself,
// its secondary addresses 0..30. Each poll is given at most `perAddressMs`.
// VI_SUCCESS (possibly none found); VI_ERROR_RSRC_NFOUND when the board's
// road cannot be reached.
ViStatus vtx_gpib_listeners(ViUInt16 board, ViUInt32 perAddressMs, ViUInt32 searchSecondaries,
                            std::vector<VtxGpibAddress> *found);

// Every operation a clean failure (open succeeds on nothing; write, read and
// clear return VI_ERROR_NSUP_OPER). For tests of the session layer, and as
// the table of a session whose transport is gone.
extern const VtxTransportOps vtx_null_transport;

#endif
