// The standard entry points for events and locks.
#include "platform/visa.h"
#include "platform/visa/entry_guard.h"

extern "C" {

ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                       ViEventFilter context) {
    return vtxvisa_entry("viEnableEvent", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X mech=%u", eventType, mechanism);
        if (context != VI_NULL) return VI_ERROR_INV_CONTEXT;
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_enable_event(s, eventType, mechanism);
        });
    });
}

ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return vtxvisa_entry("viDisableEvent", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X mech=%u", eventType, mechanism);
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_disable_event(s, eventType, mechanism);
        });
    });
}

ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return vtxvisa_entry("viDiscardEvents", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X mech=%u", eventType, mechanism);
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_discard_events(s, eventType, mechanism);
        });
    });
}

ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                       ViPEventType outEventType, ViPEvent outContext) {
    return vtxvisa_entry("viWaitOnEvent", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X tmo=%u", inEventType, timeout);
        if (outEventType) *outEventType = 0;
        if (outContext) *outContext = VI_NULL;
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_wait_on_event(s, inEventType, timeout, outEventType, outContext);
        });
    });
}

// Handlers are never called (no thread of this library would call them):
// the handler mechanism is refused where a handler would be installed.
ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle) {
    (void)userHandle;
    return vtxvisa_entry("viInstallHandler", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X", eventType);
        if (!handler) return VI_ERROR_INV_HNDLR_REF;
        return vtxvisa_on_session(vi, VtxNeeds::instrument,
                                  [](VtxSession *) { return VI_ERROR_NSUP_MECH; });
    });
}

ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                            ViAddr userHandle) {
    (void)handler;
    (void)userHandle;
    return vtxvisa_entry("viUninstallHandler", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X", eventType);
        return vtxvisa_on_session(vi, VtxNeeds::instrument,
                                  [](VtxSession *) { return VI_ERROR_INV_HNDLR_REF; });
    });
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey,
                ViChar accessKey[]) {
    return vtxvisa_entry("viLock", vi, [&](VtxCall &call) {
        call.showText("type=%u tmo=%u", lockType, timeout);
        if (accessKey) accessKey[0] = 0;
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_lock(s, lockType, timeout, requestedKey, accessKey);
        });
    });
}

ViStatus viUnlock(ViSession vi) {
    return vtxvisa_entry("viUnlock", vi, [&](VtxCall &) {
        return vtxvisa_on_session(vi, VtxNeeds::instrument,
                                  [](VtxSession *s) { return vtxvisa_unlock(s); });
    });
}

}  // extern "C"
