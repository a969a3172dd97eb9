// The standard entry points for events and locks.
#include "platform/visa.h"
#include "platform/visa/entry_guard.h"
#include "platform/visa_trace.h"

extern "C" {

ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                       ViEventFilter context) {
    if (context != VI_NULL) return VI_ERROR_INV_CONTEXT;
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
        return vtxvisa_enable_event(s, eventType, mechanism);
    });
    vtxvisa_trace_text(vi, "viEnableEvent", st, "event=0x%08X mech=%u", eventType, mechanism);
    return st;
}

ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
        return vtxvisa_disable_event(s, eventType, mechanism);
    });
    vtxvisa_trace_text(vi, "viDisableEvent", st, "event=0x%08X mech=%u", eventType, mechanism);
    return st;
}

ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
        return vtxvisa_discard_events(s, eventType, mechanism);
    });
    vtxvisa_trace_text(vi, "viDiscardEvents", st, "event=0x%08X mech=%u", eventType, mechanism);
    return st;
}

ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                       ViPEventType outEventType, ViPEvent outContext) {
    if (outEventType) *outEventType = 0;
    if (outContext) *outContext = VI_NULL;
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
        return vtxvisa_wait_on_event(s, inEventType, timeout, outEventType, outContext);
    });
    vtxvisa_trace_text(vi, "viWaitOnEvent", st, "event=0x%08X tmo=%u", inEventType, timeout);
    return st;
}

// Handlers are never called (no thread of this library would call them):
// the handler mechanism is refused where a handler would be installed.
ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle) {
    (void)eventType;
    (void)userHandle;
    if (!handler) return VI_ERROR_INV_HNDLR_REF;
    return vtxvisa_on_session(vi, VtxNeeds::instrument,
                              [](VtxSession *) { return VI_ERROR_NSUP_MECH; });
}

ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                            ViAddr userHandle) {
    (void)eventType;
    (void)handler;
    (void)userHandle;
    return vtxvisa_on_session(vi, VtxNeeds::instrument,
                              [](VtxSession *) { return VI_ERROR_INV_HNDLR_REF; });
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey,
                ViChar accessKey[]) {
    if (accessKey) accessKey[0] = 0;
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
        return vtxvisa_lock(s, lockType, timeout, requestedKey, accessKey);
    });
    vtxvisa_trace_text(vi, "viLock", st, "type=%u tmo=%u", lockType, timeout);
    return st;
}

ViStatus viUnlock(ViSession vi) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument,
                                     [](VtxSession *s) { return vtxvisa_unlock(s); });
    vtxvisa_trace_text(vi, "viUnlock", st, "%s", "");
    return st;
}

}  // extern "C"
