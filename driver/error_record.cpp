// How the driver records a failure in the session's error information: the
// failing status alone, or a refused argument with its position and why.
#include "driver/internal.h"

extern "C" {

void vtx4000_record_failure(ViSession vi, ViStatus status) {
    Ivi_SetErrorInfo(vi, VI_FALSE, status, VI_SUCCESS, VI_NULL);
}

ViStatus vtx4000_argument_error(ViSession vi, ViInt32 position, ViConstString elaboration) {
    Ivi_SetErrorInfo(vi, VI_FALSE, IVI_ERROR_INVALID_PARAMETER, Ivi_ParamPositionError(position),
                     elaboration);
    return IVI_ERROR_INVALID_PARAMETER;
}

}  // extern "C"
