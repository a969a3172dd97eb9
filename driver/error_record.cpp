// How the driver records a failure in the session's error information: the
// failing status alone, or a refused argument with its position and why; and
// what a failure of the instrument I/O does to the cached settings.
#include "driver/internal.h"

extern "C" {

void vtx4000_record_failure(ViSession vi, ViStatus status) {
    Ivi_SetErrorInfo(vi, VI_FALSE, status, VI_SUCCESS, VI_NULL);
    vtx4000_distrust_cache_after(vi, status);
}

void vtx4000_distrust_cache_after(ViSession vi, ViStatus status) {
    // After a stall the instrument may have taken some of what was sent, or
    // none; after a lost connection it may have been restarted at its power-on
    // settings. Either way no cached value tells what it holds now, and a set
    // of the value the cache shows must reach the instrument again.
    if (status == VI_ERROR_TMO || status == VI_ERROR_CONN_LOST) {
        Ivi_InvalidateAllAttributes(vi);
    }
}

ViStatus vtx4000_argument_error(ViSession vi, ViInt32 position, ViConstString elaboration) {
    Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INVALID_PARAMETER, Ivi_ParamPositionError(position),
                     elaboration);
    return IVI_ERROR_INVALID_PARAMETER;
}

}  // extern "C"
