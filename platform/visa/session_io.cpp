// I/O of instrument sessions: raw reads and writes through the session's
// transport, the formatted-I/O buffers and their flushing rules.
#include <cstring>
#include <new>

#include "platform/visa/formatted_io.h"
#include "platform/visa/message_framing.h"
#include "platform/visa/session.h"
#include "platform/visa_trace.h"

namespace {

VtxDeadline deadlineOf(const VtxSession *s) {
    return vtx_deadline_in(s->attrs.timeoutMs);
}

VtxReadRules rulesOf(const VtxSession *s) {
    return {s->attrs.termcharEnabled, s->attrs.termchar, s->attrs.suppressEnd};
}

// A read that ended its message, with nothing received beyond it, leaves
// nothing due from the instrument until the next write; any other outcome
// (the count, a failure, bytes kept for the next read) may leave some.
ViStatus noteReadEnd(VtxSession *s, ViStatus why) {
    s->replyRead = (why == VI_SUCCESS || why == VI_SUCCESS_TERM_CHAR) && s->in.empty();
    return why;
}

// Moves the first n received bytes to dst.
void deliver(VtxSession *s, ViByte *dst, std::size_t n) {
    if (n) std::memcpy(dst, s->in.data(), n);
    s->in.erase(0, n);
    if (s->in.empty()) s->inEnd = false;
}

// Receives once from the link into the session's buffer.
ViStatus receiveMore(VtxSession *s, VtxDeadline deadline, bool *end) {
    char chunk[kVtxReceiveChunk];
    std::size_t n = 0;
    ViStatus st = s->ops->read(s->link, chunk, sizeof chunk, deadline, &n, end);
    try {
        s->in.append(chunk, n);
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
    return st;
}

// A read with nothing kept from before: the link receives straight into the
// reader's buffer, so the reply is copied only by the system. Bytes that came
// beyond the read's end are kept for the next read. Otherwise as receive.
ViStatus receiveInPlace(VtxSession *s, ViByte *dst, std::size_t count, VtxDeadline deadline,
                        std::size_t *got) {
    const VtxReadRules rules = rulesOf(s);
    char *buf = reinterpret_cast<char *>(dst);
    std::size_t have = 0;
    for (bool first = true;; first = false) {
        std::size_t n = 0;
        bool end = false;
        ViStatus st = !first && vtx_deadline_passed(deadline)
                          ? VI_ERROR_TMO
                          : s->ops->read(s->link, buf + have, count - have, deadline, &n, &end);
        const std::size_t scanned = have;
        have += n;
        std::size_t take = 0;
        ViStatus why = VI_SUCCESS;
        if (st < VI_SUCCESS) {
            *got = have;
            if (st == VI_ERROR_TMO) s->outOfStep = true;
            return noteReadEnd(s, st);
        }
        if (vtxvisa_frame_read(buf, have, end, count, rules, &take, &why, scanned)) {
            // The session's buffer is empty here; it keeps only what came beyond.
            try {
                if (have > take) s->in.assign(buf + take, have - take);
            } catch (const std::bad_alloc &) {
                why = VI_ERROR_ALLOC;
            }
            s->inEnd = !s->in.empty() && end;
            *got = take;
            return noteReadEnd(s, why);
        }
    }
}

// One read of at most `count` bytes into dst, ended by END, the termination
// character or the count (the read's status says which); bytes beyond stay
// for the next read. On a transport failure (time-out, lost connection) the
// bytes received so far are delivered with that status. The deadline holds
// on every pass, whatever arrives: a peer that sends without end cannot
// stretch the read. Memory stays within the count and one receive's worth,
// and each pass looks only at the bytes that are new.
ViStatus receive(VtxSession *s, ViByte *dst, std::size_t count, VtxDeadline deadline,
                 std::size_t *got) {
    if (s->in.empty() && count > 0) return receiveInPlace(s, dst, count, deadline, got);
    const VtxReadRules rules = rulesOf(s);
    std::size_t scanned = 0;  // bytes of `in` known to hold no termination character
    for (bool first = true;; first = false) {
        std::size_t take = 0;
        ViStatus why = VI_SUCCESS;
        if (vtxvisa_frame_read(s->in.data(), s->in.size(), s->inEnd, count, rules, &take, &why,
                               scanned)) {
            deliver(s, dst, take);
            *got = take;
            return noteReadEnd(s, why);
        }
        scanned = s->in.size();
        s->inEnd = false;  // a suppressed END does not end the read
        bool end = false;
        ViStatus st =
            !first && vtx_deadline_passed(deadline) ? VI_ERROR_TMO : receiveMore(s, deadline, &end);
        if (st < VI_SUCCESS) {
            std::size_t n = s->in.size() < count ? s->in.size() : count;
            deliver(s, dst, n);
            *got = n;
            if (st == VI_ERROR_TMO) s->outOfStep = true;
            return noteReadEnd(s, st);
        }
        s->inEnd = end;
    }
}

// Drops the rest of a message that a read left unread (it stopped at its
// count), reading on to the message's end, so that the rest is not taken for
// the next reply. Each pass empties what it has looked at: linear in the
// bytes dropped, bounded in memory, and bounded by the deadline. Returns
// VI_SUCCESS or the status that stopped it (VI_ERROR_TMO: no end in time).
ViStatus dropRestOfMessage(VtxSession *s, VtxDeadline deadline) {
    for (bool first = true;; first = false) {
        const void *term = s->attrs.termcharEnabled && !s->in.empty()
                               ? std::memchr(s->in.data(), s->attrs.termchar, s->in.size())
                               : nullptr;
        if (term) {
            s->in.erase(
                0, static_cast<std::size_t>(static_cast<const char *>(term) - s->in.data()) + 1);
            if (s->in.empty()) s->inEnd = false;
            return VI_SUCCESS;
        }
        bool ended = s->inEnd && !s->attrs.suppressEnd;
        s->in.clear();
        s->inEnd = false;
        if (ended) return VI_SUCCESS;
        bool end = false;
        ViStatus st =
            !first && vtx_deadline_passed(deadline) ? VI_ERROR_TMO : receiveMore(s, deadline, &end);
        if (st < VI_SUCCESS) {
            if (st == VI_ERROR_TMO) s->outOfStep = true;
            return st;
        }
        s->inEnd = end;
    }
}

// Empties the session's own buffer of received bytes (kept in *dropped for
// the trace, when tracing).
void dropSessionInput(VtxSession *s, bool tracing, std::string *dropped) {
    if (tracing) dropped->assign(s->in, 0, kVtxDroppedShown);
    s->in.clear();
    s->inEnd = false;
}

void traceDiscard(const VtxSession *s, const std::string &dropped, ViStatus st) {
    if (!dropped.empty() || st < VI_SUCCESS)
        vtxvisa_trace(s->handle, "discard", dropped.data(), dropped.size(), st);
}

// Why the discard before a command runs: whether the instrument may still
// owe the reply to an earlier query.
VtxDiscardFor beforeCommand(const VtxSession *s) {
    return s->replyRead ? VtxDiscardFor::nothingDue : VtxDiscardFor::write;
}

// Drops what was received and not read, the session's and the link's, with
// one look at the link that also finds a peer gone. The trace shows what was
// dropped. Returns the link's status: a lost connection, or bytes that
// nothing asked for, fail the command that was to follow.
ViStatus discardReceived(VtxSession *s, VtxDiscardFor why, VtxDeadline deadline) {
    const bool tracing = vtxvisa_tracing();
    std::string dropped;
    dropSessionInput(s, tracing, &dropped);
    ViStatus st = VI_SUCCESS;
    if (s->ops->discard) st = s->ops->discard(s->link, why, deadline, tracing ? &dropped : nullptr);
    traceDiscard(s, dropped, st);
    return st;
}

// Before a command goes out, nothing received earlier may remain to be taken
// for its reply. The unread rest of a reply cut at the read's count is read
// on to its end and dropped; after a read that gave up, the device is
// cleared first (the gateway's "++clr" empties the instrument's output
// queue), since the reply it waited for may still come; then whatever has
// arrived is discarded, as a 488.2 instrument discards an unread reply when a
// new command comes. A failed device clear fails the write (the session stays
// out of step), and so does a discard that finds the connection lost or bytes
// that nothing asked for. backInStep does all but the discard, and says why
// the discard runs: after a time-out the link brings itself back in step
// (the session's read may have given up between two receives, unseen by it).
ViStatus backInStep(VtxSession *s, VtxDeadline *deadline, VtxDiscardFor *why) {
    // A rest that never ends (a peer that sends without end) has had the
    // whole time-out: the clear and the command then get a time-out of their
    // own, so that the clear can stop the peer.
    if (s->unreadRest) {
        s->unreadRest = false;
        if (dropRestOfMessage(s, *deadline) == VI_ERROR_TMO) *deadline = deadlineOf(s);
    }
    *why = s->outOfStep ? VtxDiscardFor::afterTimeout : beforeCommand(s);
    if (s->outOfStep) {
        ViStatus st = s->ops->clear(s->link, *deadline);
        if (st < VI_SUCCESS) return st;
        s->outOfStep = false;
    }
    return VI_SUCCESS;
}

// All of it. Once it succeeded the command goes out: whatever was due is
// no longer awaited.
ViStatus prepareToSend(VtxSession *s, VtxDeadline *deadline) {
    VtxDiscardFor why = VtxDiscardFor::write;
    ViStatus st = backInStep(s, deadline, &why);
    if (st >= VI_SUCCESS) st = discardReceived(s, why, *deadline);
    if (st >= VI_SUCCESS) s->replyRead = false;
    return st;
}

// Sends data[0..len) as one message, prepared for as prepareToSend says; a
// road that can discard and write in one call does both at once.
ViStatus sendMessage(VtxSession *s, const ViByte *data, std::size_t len, bool end,
                     VtxDeadline deadline, std::size_t *sent) {
    if (!s->ops->discard_and_write) {
        ViStatus st = prepareToSend(s, &deadline);
        return st < VI_SUCCESS ? st : s->ops->write(s->link, data, len, end, deadline, sent);
    }
    VtxDiscardFor why = VtxDiscardFor::write;
    ViStatus st = backInStep(s, &deadline, &why);
    if (st < VI_SUCCESS) return st;
    const bool tracing = vtxvisa_tracing();
    std::string dropped;
    dropSessionInput(s, tracing, &dropped);
    ViStatus discarded = VI_SUCCESS;
    st = s->ops->discard_and_write(s->link, data, len, end, why, deadline,
                                   tracing ? &dropped : nullptr, &discarded, sent);
    traceDiscard(s, dropped, discarded);
    if (discarded >= VI_SUCCESS) s->replyRead = false;
    return st;
}

// Sends the formatted write buffer, with END when asked, and empties it (an
// empty buffer with END is an empty message).
ViStatus flushOut(VtxSession *s, bool end) {
    if (s->fmtOut.empty() && !end) return VI_SUCCESS;
    const auto *data = reinterpret_cast<const ViByte *>(s->fmtOut.data());
    std::size_t sent = 0;
    ViStatus st = sendMessage(s, data, s->fmtOut.size(), end, deadlineOf(s), &sent);
    s->fmtOut.clear();
    return st;
}

// Flush-when-full: sends whole buffers' worth, without END, while the
// formatted write buffer holds that much.
ViStatus sendFullBuffers(VtxSession *s) {
    ViStatus st = VI_SUCCESS;
    VtxDeadline deadline = deadlineOf(s);
    if (s->fmtOut.size() >= s->writeBufSize) st = prepareToSend(s, &deadline);
    while (st >= VI_SUCCESS && s->fmtOut.size() >= s->writeBufSize) {
        std::size_t sent = 0;
        st = s->ops->write(s->link, reinterpret_cast<const ViByte *>(s->fmtOut.data()),
                           s->writeBufSize, false, deadline, &sent);
        s->fmtOut.erase(0, st >= VI_SUCCESS ? s->writeBufSize : s->fmtOut.size());
    }
    if (st < VI_SUCCESS) s->fmtOut.clear();
    return st;
}

// Reads one message (up to END or the termination character, at most the
// read buffer's size) into the formatted read buffer. Returns the read's
// status; VI_SUCCESS_MAX_CNT means the message went on beyond the buffer.
ViStatus readMessage(VtxSession *s, VtxDeadline deadline) {
    s->fmtIn.resize(s->readBufSize);
    std::size_t got = 0;
    ViStatus st =
        receive(s, reinterpret_cast<ViByte *>(s->fmtIn.data()), s->readBufSize, deadline, &got);
    s->fmtIn.resize(got);
    s->fmtInStatus = st;
    return st;
}

}  // namespace

ViStatus vtxvisa_write(VtxSession *s, const ViByte *buf, ViUInt32 count, ViUInt32 *sent) {
    std::size_t n = 0;
    ViStatus st = sendMessage(s, buf, count, s->attrs.sendEnd, deadlineOf(s), &n);
    *sent = static_cast<ViUInt32>(n);
    return st;
}

ViStatus vtxvisa_read(VtxSession *s, ViByte *buf, ViUInt32 count, ViUInt32 *got) {
    std::size_t n = 0;
    ViStatus st = receive(s, buf, count, deadlineOf(s), &n);
    s->unreadRest = st == VI_SUCCESS_MAX_CNT;
    *got = static_cast<ViUInt32>(n);
    return st;
}

namespace {

// Formats into the write buffer, taking the arguments from *ap, and sends by
// the buffer's rules: a line feed at the end of the text sends the buffer at
// once with END (VISA's "\n" in a format), flush-on-access sends after every
// call, flush-when-full sends whole buffers' worth. *shown (when not null)
// gets the text formatted.
ViStatus printInto(VtxSession *s, const char *fmt, va_list *ap, std::string *shown) {
    std::size_t mark = s->fmtOut.size();
    ViStatus st = vtxfmt_vformat_consume(fmt, ap, &s->fmtOut);
    if (st >= VI_SUCCESS && shown) shown->assign(s->fmtOut, mark, std::string::npos);
    if (st >= VI_SUCCESS) {
        bool endsWithLf = !s->fmtOut.empty() && s->fmtOut.back() == '\n' && s->attrs.sendEnd;
        if (endsWithLf)
            st = flushOut(s, true);
        else if (s->attrs.writeBufMode == VI_FLUSH_ON_ACCESS)
            st = s->fmtOut.empty() ? VI_SUCCESS : flushOut(s, s->attrs.sendEnd);
        else
            st = sendFullBuffers(s);
    }
    return st;
}

}  // namespace

ViStatus vtxvisa_vprintf(VtxSession *s, const char *fmt, va_list args, std::string *shown) {
    va_list ap;
    va_copy(ap, args);
    ViStatus st = printInto(s, fmt, &ap, shown);
    va_end(ap);
    return st;
}

ViStatus vtxvisa_vscanf(VtxSession *s, const char *fmt, va_list args, std::string *shown) {
    VtxDeadline deadline = deadlineOf(s);
    ViStatus st = VI_SUCCESS;
    bool cut = false;
    // What an earlier viScanf left of its message, if only white space (the
    // reply's own line feed, say), holds nothing to parse: a new message is read.
    if (s->fmtIn.find_first_not_of(" \t\r\n") == std::string::npos) s->fmtIn.clear();
    if (s->fmtIn.empty()) {
        st = readMessage(s, deadline);
        cut = st == VI_SUCCESS_MAX_CNT;
    }
    std::size_t consumed = 0;
    if (st >= VI_SUCCESS) st = vtxfmt_vscan(s->fmtIn.data(), s->fmtIn.size(), fmt, args, &consumed);
    if (shown) shown->assign(s->fmtIn);
    // Flush on access: the message is used up by this call, parsed or not. A
    // failed read leaves nothing buffered either.
    bool onAccess = s->attrs.readBufMode == VI_FLUSH_ON_ACCESS;
    if (onAccess || st == VI_ERROR_TMO || st == VI_ERROR_CONN_LOST)
        s->fmtIn.clear();
    else
        s->fmtIn.erase(0, consumed);
    if (onAccess && cut) dropRestOfMessage(s, deadline);
    return st;
}

ViStatus vtxvisa_set_buf(VtxSession *s, ViUInt16 mask, ViUInt32 size) {
    const ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;
    if (mask == 0 || (mask & ~known)) return VI_ERROR_INV_MASK;
    std::size_t n = size ? size : 1;
    ViStatus st = VI_SUCCESS;
    if (mask & VI_WRITE_BUF) {
        if (!s->fmtOut.empty()) st = flushOut(s, s->attrs.sendEnd);
        s->writeBufSize = n;
    }
    if (mask & VI_READ_BUF) {
        s->fmtIn.clear();
        s->readBufSize = n;
    }
    // The low-level buffers are the transport's; their size is not settable.
    if (st >= VI_SUCCESS && (mask & (VI_IO_IN_BUF | VI_IO_OUT_BUF))) st = VI_WARN_NSUP_BUF;
    return st;
}

ViStatus vtxvisa_flush(VtxSession *s, ViUInt16 mask) {
    auto both = [mask](ViUInt16 a, ViUInt16 b) { return (mask & a) && (mask & b); };
    if (mask == 0 || (mask & ~0xFF) || both(VI_READ_BUF, VI_READ_BUF_DISCARD) ||
        both(VI_WRITE_BUF, VI_WRITE_BUF_DISCARD) || both(VI_IO_IN_BUF, VI_IO_IN_BUF_DISCARD) ||
        both(VI_IO_OUT_BUF, VI_IO_OUT_BUF_DISCARD))
        return VI_ERROR_INV_MASK;
    ViStatus st = VI_SUCCESS;
    if (mask & (VI_READ_BUF | VI_READ_BUF_DISCARD)) s->fmtIn.clear();
    if ((mask & VI_WRITE_BUF) && !s->fmtOut.empty()) st = flushOut(s, s->attrs.sendEnd);
    if (mask & VI_WRITE_BUF_DISCARD) s->fmtOut.clear();
    if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) {
        s->in.clear();
        s->inEnd = false;
    }
    return st;
}

ViStatus vtxvisa_clear(VtxSession *s) {
    s->fmtIn.clear();
    s->fmtOut.clear();
    s->unreadRest = false;
    VtxDeadline deadline = deadlineOf(s);
    ViStatus st = s->ops->clear(s->link, deadline);
    s->in.clear();
    s->inEnd = false;
    s->replyRead = false;
    if (st < VI_SUCCESS) return st;
    s->outOfStep = false;
    ViStatus discarded = discardReceived(s, VtxDiscardFor::clear, deadline);
    return discarded < VI_SUCCESS ? discarded : st;
}

ViStatus vtxvisa_vqueryf(VtxSession *s, const char *writeFmt, const char *readFmt, va_list args,
                         std::string *sent, std::string *read) {
    va_list ap;
    va_copy(ap, args);
    ViStatus st = printInto(s, writeFmt, &ap, sent);
    // The query goes out whole before its reply is read.
    if (st >= VI_SUCCESS && !s->fmtOut.empty()) st = flushOut(s, s->attrs.sendEnd);
    if (st >= VI_SUCCESS) st = vtxvisa_vscanf(s, readFmt, ap, read);
    va_end(ap);
    return st;
}

ViStatus vtxvisa_buf_write(VtxSession *s, const ViByte *buf, ViUInt32 count, ViUInt32 *taken) {
    s->fmtOut.append(reinterpret_cast<const char *>(buf), count);
    ViStatus st = s->attrs.writeBufMode == VI_FLUSH_ON_ACCESS ? flushOut(s, s->attrs.sendEnd)
                                                              : sendFullBuffers(s);
    *taken = st >= VI_SUCCESS ? count : 0;
    return st;
}

ViStatus vtxvisa_buf_read(VtxSession *s, ViByte *buf, ViUInt32 count, ViUInt32 *got) {
    ViStatus st = VI_SUCCESS;
    *got = 0;
    if (s->fmtIn.empty()) st = readMessage(s, deadlineOf(s));
    if (st < VI_SUCCESS) {
        s->fmtIn.clear();
        return st;
    }
    std::size_t n = s->fmtIn.size() < count ? s->fmtIn.size() : count;
    if (n) std::memcpy(buf, s->fmtIn.data(), n);
    s->fmtIn.erase(0, n);
    *got = static_cast<ViUInt32>(n);
    return s->fmtIn.empty() ? s->fmtInStatus : VI_SUCCESS_MAX_CNT;
}

ViStatus vtxvisa_query_line(VtxSession *s, const std::string &command, char replyEnd,
                            std::string *reply) {
    ViUInt32 sent = 0;
    ViStatus st = vtxvisa_write(s, reinterpret_cast<const ViByte *>(command.data()),
                                static_cast<ViUInt32>(command.size()), &sent);
    // No call of the caller's: the trace shows the question on a line of its own.
    vtxvisa_trace(s->handle, "viWrite", command.data(), command.size(), st);
    // The reply is one line, whatever the session's termination settings.
    const VtxSessionAttrs saved = s->attrs;
    s->attrs.termcharEnabled = true;
    s->attrs.termchar = static_cast<ViUInt8>(replyEnd);
    VtxDeadline deadline = deadlineOf(s);
    while (st >= VI_SUCCESS) {
        ViByte chunk[64];
        std::size_t got = 0;
        st = receive(s, chunk, sizeof chunk, deadline, &got);
        if (st >= VI_SUCCESS) reply->append(reinterpret_cast<const char *>(chunk), got);
        if (st != VI_SUCCESS_MAX_CNT) break;
        if (reply->size() > 256) st = VI_ERROR_IO;  // not the one number asked for
    }
    s->attrs = saved;
    return st;
}
