// The standard entry points for events, asynchronous transfers and locks.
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
        // The session is not held locked while the wait sleeps.
        return vtx_boundary<VI_ERROR_ALLOC>([&]() -> ViStatus {
            VtxSessionRef s = vtxvisa_find_recent(vi);
            if (!s) return VI_ERROR_INV_OBJECT;
            return vtxvisa_wait_on_event(s, inEventType, timeout, outEventType, outContext);
        });
    });
}

ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle) {
    return vtxvisa_entry("viInstallHandler", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X", eventType);
        if (!handler) return VI_ERROR_INV_HNDLR_REF;
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_install_handler(s, eventType, handler, userHandle);
        });
    });
}

ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                            ViAddr userHandle) {
    return vtxvisa_entry("viUninstallHandler", vi, [&](VtxCall &call) {
        call.showText("event=0x%08X", eventType);
        return vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
            return vtxvisa_uninstall_handler(s, eventType, handler, userHandle);
        });
    });
}

ViStatus viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId) {
    return vtxvisa_entry("viReadAsync", vi, [&](VtxCall &call) {
        call.showText("count=%u", cnt);
        if (jobId) *jobId = VI_NULL;
        return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
            return vtxvisa_read_async(s, buf, cnt, jobId);
        });
    });
}

ViStatus viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId) {
    return vtxvisa_entry("viWriteAsync", vi, [&](VtxCall &call) {
        call.show(buf, buf ? cnt : 0);
        if (jobId) *jobId = VI_NULL;
        return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
            return vtxvisa_write_async(s, buf, cnt, jobId);
        });
    });
}

ViStatus viTerminate(ViSession vi, ViUInt16 degree, ViJobId jobId) {
    return vtxvisa_entry("viTerminate", vi, [&](VtxCall &call) {
        call.showText("degree=%u job=%u", degree, jobId);
        // Not behind the session's lock, which the running job holds.
        return vtx_boundary<VI_ERROR_ALLOC>([&]() -> ViStatus {
            VtxSessionRef s = vtxvisa_find_recent(vi);
            if (!s || s->leftTable.load()) return VI_ERROR_INV_OBJECT;
            if (!s->isInstrument()) return VI_ERROR_NSUP_OPER;
            return vtxvisa_terminate(s.get(), degree, jobId);
        });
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
