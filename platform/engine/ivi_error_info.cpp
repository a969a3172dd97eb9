// Error information (per session, and per thread for handle 0) and status texts.
#include <cstring>

#include "platform/engine/engine_state.h"
#include "platform/status_text.h"

using namespace vtxivi;

namespace {

// How far the look-up in a driver's status table goes before it must have met
// its closing entry.
constexpr size_t kStatusTableScanBound = 4096;

// Runs `use` on the error record of `vi` (the thread's for handle 0), under
// the session lock. IVI_ERROR_INVALID_SESSION_HANDLE for a bad handle.
template <typename Use>
ViStatus withErrorInfo(ViSession vi, Use &&use) {
    return boundary([&]() -> ViStatus {
        if (vi == 0) return use(threadErrorInfo());
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        return use(s->error);
    });
}

// The text of `status` in a driver's table (closed by an entry with code 0 or
// no text), or null.
const char *driverTableText(const IviStringValueTableEntry *table, ViStatus status) {
    if (!table) return nullptr;
    for (size_t i = 0; i < kStatusTableScanBound; ++i) {
        const IviStringValueTableEntry &e = table[i];
        if (e.value == 0 || !e.string) return nullptr;
        if (e.value == status) return e.string;
    }
    return nullptr;
}

}  // namespace

extern "C" {

ViStatus Ivi_SetErrorInfo(ViSession vi, ViBoolean overwrite, ViStatus primaryError,
                          ViStatus secondaryError, ViConstString errorElaboration) {
    return withErrorInfo(vi, [&](ErrorInfo &info) -> ViStatus {
        storeErrorInfo(info, overwrite != VI_FALSE, primaryError, secondaryError, errorElaboration);
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                          ViChar errorElaboration[IVI_MAX_MESSAGE_BUF_SIZE]) {
    // Whatever happens, the outputs say "no information" unless it is found.
    if (primaryError) *primaryError = 0;
    if (secondaryError) *secondaryError = 0;
    if (errorElaboration) errorElaboration[0] = '\0';
    return withErrorInfo(vi, [&](ErrorInfo &info) -> ViStatus {
        if (primaryError) *primaryError = info.primary;
        if (secondaryError) *secondaryError = info.secondary;
        if (errorElaboration)
            copyTextOut(info.elaboration, IVI_MAX_MESSAGE_BUF_SIZE, errorElaboration);
        info = ErrorInfo();  // each report stands on its own
        return VI_SUCCESS;
    });
}

ViStatus Ivi_ClearErrorInfo(ViSession vi) {
    return withErrorInfo(vi, [&](ErrorInfo &info) -> ViStatus {
        info = ErrorInfo();
        return VI_SUCCESS;
    });
}

ViStatus Ivi_ParamPositionError(ViInt32 parameterPosition) {
    if (parameterPosition < 1 || parameterPosition > 8) return IVI_ERROR_INVALID_PARAMETER;
    return VI_ERROR_PARAMETER1 + (parameterPosition - 1);
}

// The handle is not looked at: texts are the same for every session, and a
// caller may ask after its session is gone.
ViStatus Ivi_GetSpecificDriverStatusDesc(ViSession vi, ViStatus statusCode,
                                         ViChar messageBuf[IVI_MAX_MESSAGE_BUF_SIZE],
                                         const IviStringValueTableEntry *additionalTable) {
    return boundary([&]() -> ViStatus {
        if (!messageBuf) return IVI_ERROR_NULL_POINTER;
        if (const char *text = driverTableText(additionalTable, statusCode)) {
            copyTextOut(text, IVI_MAX_MESSAGE_BUF_SIZE, messageBuf);
            return VI_SUCCESS;
        }
        return vtx_status_describe(statusCode, messageBuf, IVI_MAX_MESSAGE_BUF_SIZE);
    });
}

}  // extern "C"
