// The driver's general-purpose operations on an open session: reset, the
// (unsupported) self-test, the instrument's error queue, status texts, the
// revisions and saving the instrument's settings. All but the error message
// hold the session lock from start to end, argument checks included.
#include <algorithm>
#include <climits>
#include <cstring>

#include "driver/command_pacing.h"
#include "driver/internal.h"
#include "platform/bounded_text.h"

namespace {

constexpr char kResetCommand[] = "*RST";
constexpr char kSaveCommand[] = "*SAV";
constexpr ViReal64 kResetSeconds = 2.0;
// Zero, yet *SAV goes through Vtx4000_Delay like *RST: that is where the
// model/firmware pacing rule applies, so a pause needs only this constant.
constexpr ViReal64 kSaveSeconds = 0.0;
// The error code, a comma, an opening quote, then the text up to the closing
// quote. %ld assigns a C long: the variable it fills must be one.
constexpr char kErrorReplyFormat[] = "%ld,\"%255[^\"]";

// Narrows the instrument's error number to the 32-bit error code, holding it
// at the nearest bound when the instrument sent something wider.
ViInt32 narrowErrorCode(long code) {
    return static_cast<ViInt32>(std::clamp<long>(code, INT_MIN, INT_MAX));
}

// Unless simulating: marks a status check pending, sends a command that
// changes the instrument's state and gives the instrument `seconds` for it.
ViStatus sendStateCommand(ViSession vi, const char *command, ViUInt32 length, ViReal64 seconds) {
    ViStatus status = VI_SUCCESS;
    if (!Ivi_Simulating(vi)) {
        VTX_STEP(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        VTX_STEP(vtx4000_send(vi, Ivi_IOSession(vi), command, length));
        VTX_STEP(Vtx4000_Delay(vi, seconds));
    }
Error:
    return status;
}

}  // namespace

extern "C" {

// Resets the instrument (unless simulating: "*RST" and a 2 s pause), discards
// the cached output state, runs the default setup and the status check.
ViStatus Vtx4000_reset(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    VTX_STEP(Ivi_LockSession(vi, &locked));
    VTX_STEP(sendStateCommand(vi, kResetCommand, sizeof kResetCommand - 1, kResetSeconds));
    VTX_STEP(Ivi_InvalidateAttribute(vi, VI_NULL, VTX4000_ATTR_OUTPUT));
    VTX_STEP(Vtx4000_DefaultInstrSetup(vi));
    VTX_STEP(Vtx4000_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return status;
}

// The supply has no self-test: with valid arguments the not-supported warning
// is recorded and returned, and neither output is written.
ViStatus Vtx4000_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]) {
    ViStatus status = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    VTX_STEP(Ivi_LockSession(vi, &locked));
    if (testResult == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 2, "Null address for Test Result"));
    }
    if (testMessage == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 3, "Null address for Test Message"));
    }
    vtx4000_record_failure(vi, VI_WARN_NSUP_SELF_TEST);
    status = VI_WARN_NSUP_SELF_TEST;
Error:
    Ivi_UnlockSession(vi, &locked);
    return status;
}

// Reads the instrument's next error ("SYST:ERR?"); when simulating reports 0
// and "No error.". Both outputs are written only when the reply was read.
ViStatus Vtx4000_error_query(ViSession vi, ViInt32 *errorCode,
                             ViChar errorMessage[VTX4000_ERROR_MESSAGE_SIZE]) {
    ViStatus status = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    long code = 0;
    ViChar message[VTX4000_ERROR_MESSAGE_SIZE] = "";
    VTX_STEP(Ivi_LockSession(vi, &locked));
    if (errorCode == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 2, "Null address for Error Code"));
    }
    if (errorMessage == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 3, "Null address for Error Message"));
    }
    if (Ivi_Simulating(vi)) {
        vtx_copy_text(message, sizeof message, "No error.");
    } else {
        ViSession io = Ivi_IOSession(vi);
        VTX_STEP(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        status = viPrintf(io, "SYST:ERR?");
        vtx4000_exchange_ended();
        VTX_RECORDED_STEP(vi, status);
        VTX_STEP(Vtx4000_Delay(vi, VTX4000_COMMAND_PAUSE_SECONDS));
        status = viScanf(io, kErrorReplyFormat, &code, message);
        vtx4000_exchange_ended();
        VTX_RECORDED_STEP(vi, status);
        VTX_STEP(Vtx4000_Delay(vi, VTX4000_COMMAND_PAUSE_SECONDS));
    }
    *errorCode = narrowErrorCode(code);
    vtx_copy_text(errorMessage, VTX4000_ERROR_MESSAGE_SIZE, message);
Error:
    Ivi_UnlockSession(vi, &locked);
    return status;
}

// The text of a VISA, engine or driver status; works without a session (0).
ViStatus Vtx4000_error_message(ViSession vi, ViStatus statusCode,
                               ViChar errorMessage[VTX4000_ERROR_MESSAGE_SIZE]) {
    ViStatus status = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    if (vi != VI_NULL) {
        Ivi_LockSession(vi, &locked);  // the text is given even when the lock fails
    }
    if (errorMessage == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 3, "Null address for Error Message"));
    }
    VTX_STEP(Ivi_GetSpecificDriverStatusDesc(vi, statusCode, errorMessage, Vtx4000_ErrorTable));
Error:
    if (vi != VI_NULL) {
        Ivi_UnlockSession(vi, &locked);
    }
    return status;
}

// The driver revision and the instrument's firmware revision, then the status check.
ViStatus Vtx4000_revision_query(ViSession vi, ViChar driverRev[VTX4000_REVISION_SIZE],
                                ViChar instrRev[VTX4000_REVISION_SIZE]) {
    ViStatus status = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    VTX_STEP(Ivi_LockSession(vi, &locked));
    if (driverRev == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 2, "Null address for Driver Revision"));
    }
    if (instrRev == VI_NULL) {
        VTX_STEP(vtx4000_argument_error(vi, 3, "Null address for Instrument Revision"));
    }
    VTX_STEP(Ivi_GetAttributeViString(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_REVISION, 0,
                                      VTX4000_REVISION_SIZE, driverRev));
    VTX_STEP(Ivi_GetAttributeViString(vi, VI_NULL, IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION, 0,
                                      VTX4000_REVISION_SIZE, instrRev));
    VTX_STEP(Vtx4000_CheckStatus(vi));
Error:
    Ivi_UnlockSession(vi, &locked);
    return status;
}

// Stores the instrument's settings in the instrument ("*SAV"); when simulating
// only locks and unlocks.
ViStatus Vtx4000_SaveConfigure(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    ViBoolean locked = VI_FALSE;
    VTX_STEP(Ivi_LockSession(vi, &locked));
    VTX_STEP(sendStateCommand(vi, kSaveCommand, sizeof kSaveCommand - 1, kSaveSeconds));
Error:
    Ivi_UnlockSession(vi, &locked);
    return status;
}

}  // extern "C"
