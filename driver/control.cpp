// The public functions for setpoints, limits, output and measurements, the
// safe state, the rounding and pacing helpers, and the thin pass-throughs to
// the engine. None of them formats a command: the instrument is reached
// through attributes.
#include <cmath>
#include <cstdint>

#include "driver/command_pacing.h"
#include "driver/internal.h"
#include "driver/pause.h"

namespace {

constexpr ViInt32 kSetpointDecimals = 3;
constexpr ViInt32 kValuePosition = 2;
// Instruments from this model code or this firmware version on need no pacing.
constexpr ViInt32 kFirstUnpacedModel = 6;
constexpr ViInt32 kFirstUnpacedFirmware = 200;
// The instrument needs its current setpoint settled before the voltage one.
constexpr double kSettleSeconds = 0.03;

// 10 to the power `digits`: from a table where the power is an exact double
// (as pow gives it there, so a rounding is the same either way), else by pow.
double powerOfTen(ViInt32 digits) {
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr ViInt32 kLastExact = 22;
    return digits >= 0 && digits <= kLastExact ? kExactPowers[digits] : std::pow(10.0, digits);
}

// Ends a setter: a refused value is recorded as parameter 2 with the
// function's elaboration (unless error information is already stored).
ViStatus endSetter(ViSession vi, ViStatus status, ViConstString elaboration) {
    if (status < VI_SUCCESS) {
        Ivi_SetErrorInfo(vi, VI_FALSE, status, Ivi_ParamPositionError(kValuePosition), elaboration);
    }
    return vtx4000_without_warning(status);
}

// Rounds the value to the setpoint resolution and sets the attribute, as one
// paced operation: the rounding, the range check and any limit it reads run
// within the command's pause.
ViStatus setReal(ViSession vi, ViAttr attributeId, ViReal64 value, ViConstString elaboration) {
    const Vtx4000PacedOperation operation(vi);
    Vtx4000_CheckFloat(value, kSetpointDecimals, &value);
    return endSetter(vi, Ivi_SetAttributeViReal64(vi, VI_NULL, attributeId, 0, value), elaboration);
}

// Gets a real attribute into the caller's variable, as one paced operation;
// warnings give 0.
ViStatus getReal(ViSession vi, ViAttr attributeId, ViReal64 *value) {
    const Vtx4000PacedOperation operation(vi);
    return vtx4000_without_warning(Ivi_GetAttributeViReal64(vi, VI_NULL, attributeId, 0, value));
}

}  // namespace

extern "C" {

ViStatus Vtx4000_SetVoltage(ViSession vi, ViReal64 voltage) {
    return setReal(vi, VTX4000_ATTR_VOLT, voltage, "Voltage");
}

ViStatus Vtx4000_SetVoltageLimit(ViSession vi, ViReal64 limit) {
    return setReal(vi, VTX4000_ATTR_VOLT_LIMIT, limit, "Voltage limits");
}

ViStatus Vtx4000_SetCurrent(ViSession vi, ViReal64 current) {
    return setReal(vi, VTX4000_ATTR_CURR, current, "Current");
}

ViStatus Vtx4000_SetCurrentLimit(ViSession vi, ViReal64 limit) {
    return setReal(vi, VTX4000_ATTR_CURR_LIMIT, limit, "Current limits (high)");
}

ViStatus Vtx4000_GetVoltage(ViSession vi, ViReal64 *voltage) {
    return getReal(vi, VTX4000_ATTR_VOLT, voltage);
}

ViStatus Vtx4000_GetVoltageLimit(ViSession vi, ViReal64 *limit) {
    return getReal(vi, VTX4000_ATTR_VOLT_LIMIT, limit);
}

ViStatus Vtx4000_GetCurrent(ViSession vi, ViReal64 *current) {
    return getReal(vi, VTX4000_ATTR_CURR, current);
}

ViStatus Vtx4000_GetCurrentLimit(ViSession vi, ViReal64 *limit) {
    return getReal(vi, VTX4000_ATTR_CURR_LIMIT, limit);
}

// Switches the output: 0 off, 1 on; any other value is refused by the output
// table and recorded as parameter 2.
ViStatus Vtx4000_SetOutput(ViSession vi, ViInt32 state) {
    return endSetter(vi, Ivi_SetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_OUTPUT, 0, state),
                     "Output ON/OFF");
}

ViStatus Vtx4000_GetOutput(ViSession vi, ViInt32 *state) {
    return vtx4000_without_warning(
        Ivi_GetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_OUTPUT, 0, state));
}

ViStatus Vtx4000_MeasVoltage(ViSession vi, ViReal64 *voltage) {
    return getReal(vi, VTX4000_ATTR_MEAS_VOLT, voltage);
}

ViStatus Vtx4000_MeasCurrent(ViSession vi, ViReal64 *current) {
    return getReal(vi, VTX4000_ATTR_MEAS_CURR, current);
}

// A supply left on by an earlier program must not stay on at its old
// setpoint, so a failed 0 A or 0 V step is still followed by output off (and,
// after a failed 0 A step, 0 V). Output off goes first there, since it needs
// no limit reading that could wait for a time-out; the error information keeps
// the first failure's, as later ones never overwrite it.
ViStatus Vtx4000_ApplySafeState(ViSession vi) {
    ViStatus status = Vtx4000_SetCurrent(vi, 0.0);
    if (status < 0) {
        Vtx4000_SetOutput(vi, 0);
        Vtx4000_SetVoltage(vi, 0.0);
        return status;
    }
    vtx4000_pause(kSettleSeconds);
    status = Vtx4000_SetVoltage(vi, 0.0);
    if (status < 0) {
        Vtx4000_SetOutput(vi, 0);
        return status;
    }
    return Vtx4000_SetOutput(vi, 0);
}

// Rounds `value` to `digits` decimals (negative digits round to tens, hundreds,
// ...), half away from zero. A scaled value outside the signed 32-bit range, or
// not a number, is left as it is, so that a range check still refuses it.
// Always returns 0; `result` may point at `value`'s own variable.
ViStatus Vtx4000_CheckFloat(ViReal64 value, ViInt32 digits, ViReal64 *result) {
    if (result == VI_NULL) {
        return VI_SUCCESS;
    }
    const double scale = powerOfTen(digits);
    double scaled = std::round(value * scale);
    if (!(scaled >= INT32_MIN && scaled <= INT32_MAX)) {
        *result = value;
        return VI_SUCCESS;
    }
    *result = static_cast<ViInt32>(scaled) / scale;
    return VI_SUCCESS;
}

// Waits `seconds` unless the instrument's model code or firmware version says
// that it needs no pacing. Returns the status of a failed attribute read.
ViStatus Vtx4000_Delay(ViSession vi, ViReal64 seconds) {
    ViStatus status = VI_SUCCESS;
    ViInt32 model = 0;
    ViInt32 firmware = 0;
    VTX_STEP(Ivi_GetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_MODEL, 0, &model));
    VTX_STEP(Ivi_GetAttributeViInt32(vi, VI_NULL, VTX4000_ATTR_FWVERSION, 0, &firmware));
    if (model < kFirstUnpacedModel && firmware < kFirstUnpacedFirmware) {
        vtx4000_pause(seconds);
    }
Error:
    return status;
}

ViStatus Vtx4000_InvalidAttribute(ViSession vi, ViAttr attributeId) {
    return vtx4000_without_warning(Ivi_InvalidateAttribute(vi, VI_NULL, attributeId));
}

ViStatus Vtx4000_InvalidateAllAttributes(ViSession vi) {
    return vtx4000_without_warning(Ivi_InvalidateAllAttributes(vi));
}

// ---- Pass-throughs: the engine's status unchanged, warnings included ----

ViStatus Vtx4000_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                     ViInt32 *value) {
    return Ivi_GetAttributeViInt32(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViReal64 *value) {
    return Ivi_GetAttributeViReal64(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViInt32 bufSize, ViChar value[]) {
    return Ivi_GetAttributeViString(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, bufSize,
                                    value);
}

ViStatus Vtx4000_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViBoolean *value) {
    return Ivi_GetAttributeViBoolean(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViSession *value) {
    return Ivi_GetAttributeViSession(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                     ViInt32 value) {
    return Ivi_SetAttributeViInt32(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViReal64 value) {
    return Ivi_SetAttributeViReal64(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViConstString value) {
    return Ivi_SetAttributeViString(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViBoolean value) {
    return Ivi_SetAttributeViBoolean(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViSession value) {
    return Ivi_SetAttributeViSession(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViInt32 value) {
    return Ivi_CheckAttributeViInt32(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL, value);
}

ViStatus Vtx4000_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                        ViReal64 value) {
    return Ivi_CheckAttributeViReal64(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL,
                                      value);
}

ViStatus Vtx4000_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                        ViConstString value) {
    return Ivi_CheckAttributeViString(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL,
                                      value);
}

ViStatus Vtx4000_CheckAttributeViBoolean(ViSession vi, ViConstString channelName,
                                         ViAttr attributeId, ViBoolean value) {
    return Ivi_CheckAttributeViBoolean(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL,
                                       value);
}

ViStatus Vtx4000_CheckAttributeViSession(ViSession vi, ViConstString channelName,
                                         ViAttr attributeId, ViSession value) {
    return Ivi_CheckAttributeViSession(vi, channelName, attributeId, IVI_VAL_DIRECT_USER_CALL,
                                       value);
}

ViStatus Vtx4000_LockSession(ViSession vi, ViBoolean *callerHasLock) {
    return Ivi_LockSession(vi, callerHasLock);
}

ViStatus Vtx4000_UnlockSession(ViSession vi, ViBoolean *callerHasLock) {
    return Ivi_UnlockSession(vi, callerHasLock);
}

ViStatus Vtx4000_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                              ViChar errorElaboration[VTX4000_ELABORATION_SIZE]) {
    return Ivi_GetErrorInfo(vi, primaryError, secondaryError, errorElaboration);
}

ViStatus Vtx4000_ClearErrorInfo(ViSession vi) {
    return Ivi_ClearErrorInfo(vi);
}

ViStatus Vtx4000_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize, ViChar record[]) {
    return Ivi_GetNextCoercionString(vi, bufferSize, record);
}

// The raw pass-throughs: a reply longer than the caller's count is theirs to
// read on. A time-out or a lost connection on them leaves the instrument's
// state as unknown as on the driver's own I/O.
ViStatus Vtx4000_WriteInstrData(ViSession vi, ViConstString writeBuffer) {
    ViStatus status = Ivi_WriteInstrData(vi, writeBuffer);
    vtx4000_distrust_cache_after(vi, status);
    return status;
}

ViStatus Vtx4000_ReadInstrData(ViSession vi, ViInt32 numBytes, ViChar readBuffer[],
                               ViInt32 *bytesRead) {
    ViStatus status = Ivi_ReadInstrData(vi, numBytes, readBuffer, bytesRead);
    vtx4000_distrust_cache_after(vi, status);
    return status;
}

}  // extern "C"
