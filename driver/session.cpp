// The driver session's life cycle: open (resolve, create, attributes, VISA
// connection, identity check, set-up), close, the status check, the default
// instrument setup, and the two callbacks registered for status checking and
// operation-complete waiting.
#include <cstring>

#include "driver/internal.h"
#include "driver/reply_parse.h"

namespace {

constexpr char kDriverPrefix[] = "Vtx4000";
constexpr char kChannelList[] = "1";
constexpr ViUInt32 kVisaTimeoutMs = 5000;
constexpr ViUInt32 kVisaBufferSize = 4000;
constexpr ViUInt16 kReadAndWriteBuffers = VI_READ_BUF | VI_WRITE_BUF;
constexpr ViInt32 kMeasureForm = 1;          // VTX4000_ATTR_FETC_MEAS: "MEAS"
constexpr ViInt32 kDefaultSetpointCode = 3;  // VTX4000_ATTR_CONF_SETPT
constexpr ViInt32 kRemoteSenseOn = 1;        // VTX4000_ATTR_CONF_REM_SENSE

// Opens the VISA session to the instrument, stores it as the session's I/O
// session and configures it. *io receives the VISA session as soon as it is
// open, so that the caller can close it after a later failure.
ViStatus openInstrument(ViSession vi, ViConstString resourceName, ViSession *io) {
    ViStatus status = VI_SUCCESS;
    ViSession rm = VI_NULL;
    VTX_STEP(Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_VISA_RM_SESSION, 0, &rm));
    VTX_RECORDED_STEP(vi, viOpen(rm, resourceName, VI_NO_LOCK, 0, io));
    VTX_STEP(Ivi_SetAttributeViSession(vi, VI_NULL, IVI_ATTR_IO_SESSION, 0, *io));
    VTX_RECORDED_STEP(vi, viSetAttribute(*io, VI_ATTR_TMO_VALUE, kVisaTimeoutMs));
    VTX_RECORDED_STEP(vi, viSetBuf(*io, kReadAndWriteBuffers, kVisaBufferSize));
    VTX_RECORDED_STEP(vi, viSetAttribute(*io, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
    VTX_RECORDED_STEP(vi, viSetAttribute(*io, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS));
Error:
    return status;
}

// Reads the identification reply and accepts it only from the maker's supply
// with a complete four-field reply; a refusal is recorded as a failed
// identification query.
ViStatus checkIdentity(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    ViChar reply[VTX4000_IO_BUFFER_SIZE] = "";
    VTX_STEP(Ivi_GetAttributeViString(vi, VI_NULL, VTX4000_ATTR_ID_QUERY_RESPONSE, 0, sizeof reply,
                                      reply));
    VTX_RECORDED_STEP(vi, vtx4000_identity_accepted(reply) ? VI_SUCCESS : VI_ERROR_FAIL_ID_QUERY);
Error:
    return status;
}

}  // namespace

extern "C" {

// Opens a session with the identity check and reset as asked and no options.
// A null handle pointer is refused as parameter 4; otherwise the result of
// Vtx4000_InitWithOptions, with warnings given as 0.
ViStatus Vtx4000_init(ViRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                      ViSession *vi) {
    constexpr ViInt32 kHandlePosition = 4;
    if (vi == VI_NULL) {
        return vtx4000_argument_error(VI_NULL, kHandlePosition,
                                      "Null address for Instrument Handle");
    }
    return vtx4000_without_warning(
        Vtx4000_InitWithOptions(resourceName, idQuery, resetDevice, "", vi));
}

// Opens a session: resolves the name and options, creates the engine session,
// runs Vtx4000_IviInit and hands out the handle. On failure the session is
// disposed of, *newVi stays 0 and the failing status is returned.
ViStatus Vtx4000_InitWithOptions(ViRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                                 ViConstString optionString, ViSession *newVi) {
    constexpr ViInt32 kHandlePosition = 5;
    ViStatus status = VI_SUCCESS;
    ViSession vi = VI_NULL;
    ViChar resolvedName[IVI_MAX_MESSAGE_BUF_SIZE] = "";
    ViChar resolvedOptions[IVI_MAX_MESSAGE_BUF_SIZE] = "";
    ViBoolean isLogicalName = VI_FALSE;

    if (newVi == VI_NULL) {
        return vtx4000_argument_error(VI_NULL, kHandlePosition,
                                      "Null address for Instrument Handle");
    }
    *newVi = VI_NULL;
    VTX_STEP(Ivi_GetInfoFromResourceName(resourceName, optionString, resolvedName, resolvedOptions,
                                         &isLogicalName));
    VTX_STEP(Ivi_SpecificDriverNew(kDriverPrefix, resolvedOptions, &vi));
    VTX_STEP(Vtx4000_IviInit(resolvedName, idQuery, resetDevice, vi));
    if (isLogicalName) {
        VTX_STEP(Ivi_ApplyDefaultSetup(vi));
    }
    *newVi = vi;
    return VI_SUCCESS;
Error:
    Ivi_Dispose(vi);
    return status;
}

// Prepares a new engine session: channel table, attributes, the VISA
// connection (not when simulating), the identity check if asked, then reset or
// the default setup, then the status check. On failure a VISA session opened
// here is closed again; the caller disposes of the engine session.
ViStatus Vtx4000_IviInit(ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset, ViSession vi) {
    ViStatus status = VI_SUCCESS;
    ViSession io = VI_NULL;
    VTX_STEP(Ivi_BuildChannelTable(vi, kChannelList, VI_FALSE, VI_NULL));
    VTX_STEP(Vtx4000_InitAttributes(vi));
    if (!Ivi_Simulating(vi)) {
        VTX_STEP(openInstrument(vi, resourceName, &io));
    }
    if (idQuery) {
        VTX_STEP(checkIdentity(vi));
    }
    VTX_STEP(reset ? Vtx4000_reset(vi) : Vtx4000_DefaultInstrSetup(vi));
    VTX_STEP(Vtx4000_CheckStatus(vi));
    return VI_SUCCESS;
Error:
    if (io != VI_NULL && !Ivi_Simulating(vi)) {
        viClose(io);
    }
    return status;
}

// Closes the session under its lock and disposes of it. Unlock and dispose run
// whatever happened before; the status of the lock or of the teardown is
// returned.
ViStatus Vtx4000_close(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    VTX_STEP(Ivi_LockSession(vi, VI_NULL));
    VTX_STEP(Vtx4000_IviClose(vi));
Error:
    Ivi_UnlockSession(vi, VI_NULL);
    Ivi_Dispose(vi);
    return status;
}

// Tears down the I/O: the I/O session attribute is cleared in any case, and the
// VISA session, if there was one, is closed. Returns the status of reading the
// I/O session.
ViStatus Vtx4000_IviClose(ViSession vi) {
    ViSession io = VI_NULL;
    ViStatus status = Ivi_GetAttributeViSession(vi, VI_NULL, IVI_ATTR_IO_SESSION, 0, &io);
    Ivi_SetAttributeViSession(vi, VI_NULL, IVI_ATTR_IO_SESSION, 0, VI_NULL);
    if (io != VI_NULL) {
        viClose(io);
    }
    return vtx4000_without_warning(status);
}

// Runs the pending status check when the engine asks for status checks and the
// session talks to an instrument; clears the pending flag after it.
ViStatus Vtx4000_CheckStatus(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    if (Ivi_QueryInstrStatus(vi) && Ivi_NeedToCheckStatus(vi) && !Ivi_Simulating(vi)) {
        VTX_STEP(Vtx4000_CheckStatusCallback(vi, Ivi_IOSession(vi)));
        VTX_STEP(Ivi_SetNeedToCheckStatus(vi, VI_FALSE));
    }
Error:
    return status;
}

// Brings the instrument into the driver's known state: every cached value
// invalid, then (unless simulating) the measure form in the cache only and the
// setpoint code and remote sense sent to the instrument.
ViStatus Vtx4000_DefaultInstrSetup(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    VTX_STEP(Ivi_InvalidateAllAttributes(vi));
    if (!Ivi_Simulating(vi)) {
        VTX_STEP(Ivi_SetNeedToCheckStatus(vi, VI_TRUE));
        VTX_STEP(Ivi_SetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_FETC_MEAS,
                                         IVI_VAL_SET_CACHE_ONLY, kMeasureForm));
        VTX_STEP(
            Ivi_SetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_CONF_SETPT, 0, kDefaultSetpointCode));
        VTX_STEP(
            Ivi_SetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_CONF_REM_SENSE, 0, kRemoteSenseOn));
    }
Error:
    return status;
}

// The supply offers no status query the driver uses: nothing is sent, and the
// check always passes.
ViStatus Vtx4000_CheckStatusCallback(ViSession vi, ViSession io) {
    return VI_SUCCESS;
}

// No driver operation waits for operation complete: returns at once.
ViStatus Vtx4000_WaitForOPCCallback(ViSession vi, ViSession io) {
    return VI_SUCCESS;
}

}  // extern "C"
