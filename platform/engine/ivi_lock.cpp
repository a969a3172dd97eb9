// The session lock as callers hold it across several engine calls.
#include "platform/engine/engine_state.h"

using namespace vtxivi;

extern "C" {

// With a caller-has-lock flag: nothing to do when it says the lock is held,
// else the lock is taken and the flag set. Waits while another thread holds it.
ViStatus Ivi_LockSession(ViSession vi, ViBoolean *callerHasLock) {
    return boundary([&]() -> ViStatus {
        if (callerHasLock && *callerHasLock) return VI_SUCCESS;
        std::shared_ptr<Session> s = findRecentSession(vi);
        if (!s) return IVI_ERROR_INVALID_SESSION_HANDLE;
        ViStatus status = acquireLock(*s);
        if (status < 0) return status;
        if (callerHasLock) *callerHasLock = VI_TRUE;
        return VI_SUCCESS;
    });
}

// With a caller-has-lock flag: nothing to do when it says the lock is not
// held, else one level is released and the flag cleared.
ViStatus Ivi_UnlockSession(ViSession vi, ViBoolean *callerHasLock) {
    return boundary([&]() -> ViStatus {
        if (callerHasLock && !*callerHasLock) return VI_SUCCESS;
        std::shared_ptr<Session> s = findRecentSession(vi);
        if (!s) return IVI_ERROR_INVALID_SESSION_HANDLE;
        ViStatus status = releaseLock(*s);
        if (status < 0) return status;
        if (callerHasLock) *callerHasLock = VI_FALSE;
        return VI_SUCCESS;
    });
}

}  // extern "C"
