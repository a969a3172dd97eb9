// What every standard entry point of the bundled VISA does around its work:
// finds the session, checks that it may take the operation, locks it for the
// operation's own duration, turns any exception into a status, and traces.
#ifndef VTX_PLATFORM_VISA_ENTRY_GUARD_H
#define VTX_PLATFORM_VISA_ENTRY_GUARD_H

#include "platform/c_boundary.h"
#include "platform/visa/session.h"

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

#endif
