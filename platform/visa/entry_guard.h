// What every standard entry point of the bundled VISA does around its work:
// finds the session, checks that it may take the operation, locks it for the
// operation's own duration, turns any exception into a status, and traces
// the call once, with its status, whichever way it returned; a failure
// raises the session's exception event where a handler wants it.
#ifndef VTX_PLATFORM_VISA_ENTRY_GUARD_H
#define VTX_PLATFORM_VISA_ENTRY_GUARD_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/c_boundary.h"
#include "platform/visa/session.h"
#include "platform/visa_trace.h"

// What an operation needs of its session.
enum class VtxNeeds {
    any,         // any open object: RM, instrument, event, find list
    instrument,  // an instrument session (events, locks, buffer sizes)
    bus,         // an instrument session that no other session has locked out
    message,     // as bus, and one that carries messages (not a GPIB INTFC)
};

// Whether `s` may take an operation that needs `needs`: VI_SUCCESS,
// VI_ERROR_NSUP_OPER or VI_ERROR_RSRC_LOCKED.
inline ViStatus vtxvisa_admit(const VtxSession *s, VtxNeeds needs) {
    if (needs == VtxNeeds::any) return VI_SUCCESS;
    if (!s->isInstrument()) return VI_ERROR_NSUP_OPER;
    if (needs == VtxNeeds::instrument) return VI_SUCCESS;
    if (needs == VtxNeeds::message && s->rsrc.kind == VtxResourceKind::gpibIntfc)
        return VI_ERROR_NSUP_OPER;
    return vtxvisa_lock_allows(s) ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
}

// Runs `op` on the open session `vi`, locked, when it may take it.
template <typename Op>
ViStatus vtxvisa_on_session(ViSession vi, VtxNeeds needs, Op op) {
    return vtx_boundary<VI_ERROR_ALLOC>([&]() -> ViStatus {
        VtxSessionRef s = vtxvisa_find_recent(vi);
        if (!s) return VI_ERROR_INV_OBJECT;
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->closed) return VI_ERROR_INV_OBJECT;
        ViStatus st = vtxvisa_admit(s.get(), needs);
        return st < VI_SUCCESS ? st : op(s.get());
    });
}

// One call of an entry point as its trace line shows it. The entry point
// fills it while tracing: the session the line names (an open names the new
// session), and what the line shows: the data moved, or a short text of the
// arguments. A query shows what it sent and then what it read. With tracing
// off it holds no string, so that a call costs one look at a cached flag.
struct VtxCall {
    explicit VtxCall(ViSession session) : vi(session), tracing(vtxvisa_tracing()) {
        if (tracing) texts.emplace();
    }

    // The caller's bytes, data[0..len), valid until the call returns.
    void show(const void *data, std::size_t len) {
        bytes = data;
        count = len;
    }
    // A short printf-made text (cut at 319 bytes), formatted only when tracing.
    void showText(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!texts) return;
        char buf[320];
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        const std::size_t len = n < 0 ? 0 : static_cast<std::size_t>(n);
        texts->shown.assign(buf, len < sizeof buf ? len : sizeof buf - 1);
        show(texts->shown.data(), texts->shown.size());
    }
    // Where formatted I/O leaves the bytes the line shows (for a query, what
    // it sent), and a query what it read; null when not tracing.
    std::string *shownText() { return texts ? &texts->shown : nullptr; }
    std::string *replyText() { return texts ? &texts->reply : nullptr; }

    ViSession vi;
    const bool tracing;
    const void *bytes = nullptr;
    std::size_t count = 0;
    bool isQuery = false;

  private:
    struct Texts {
        std::string shown;
        std::string reply;
    };
    std::optional<Texts> texts;
};

// Runs the body of the entry point `name` on behalf of `vi`, with no
// exception leaving, then writes the call's one trace line. The body gets
// the call to fill; it returns the status, on every path.
template <typename Body>
ViStatus vtxvisa_entry(const char *name, ViSession vi, Body body) noexcept {
    VtxCall call(vi);
    const ViStatus st = vtx_boundary<VI_ERROR_ALLOC>([&] { return body(call); });
    if (st < VI_SUCCESS) vtxvisa_note_failure(vi, name, st);
    if (!call.tracing) return st;
    if (call.isQuery)
        vtxvisa_trace_query(call.vi, name, call.shownText()->data(), call.shownText()->size(),
                            call.replyText()->data(), call.replyText()->size(), st);
    else
        vtxvisa_trace(call.vi, name, call.bytes, call.count, st);
    return st;
}

#endif
