/* The Vtx4000 instrument driver: public functions, attribute identifiers,
 * the driver's own status codes and the sizes of caller buffers. */
#ifndef VTX_DRIVER_VTX4000_H
#define VTX_DRIVER_VTX4000_H

#include "platform/ivi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Caller buffer sizes (characters, terminator included) ---- */
#define VTX4000_ERROR_MESSAGE_SIZE 256
#define VTX4000_REVISION_SIZE 256
#define VTX4000_SELF_TEST_MESSAGE_SIZE 256
#define VTX4000_ELABORATION_SIZE 256
#define VTX4000_IO_BUFFER_SIZE 512 /* command and reply buffers of the callbacks */

/* ---- Driver attributes ---- */
#define VTX4000_ATTR_ID_QUERY_RESPONSE 1150001 /* ViString, user read-only */
#define VTX4000_ATTR_OPC_TIMEOUT 1100001       /* ViInt32, hidden */
#define VTX4000_ATTR_OUTPUT 1150005            /* ViInt32: 0 off, 1 on */
#define VTX4000_ATTR_VOLT 1150009              /* ViReal64, volts */
#define VTX4000_ATTR_VOLT_LIMIT 1150012        /* ViReal64, volts */
#define VTX4000_ATTR_CURR 1150017              /* ViReal64, amperes */
#define VTX4000_ATTR_CURR_LIMIT 1150018        /* ViReal64, amperes */
#define VTX4000_ATTR_MEAS_VOLT 1150026         /* ViReal64, volts, never cached */
#define VTX4000_ATTR_MEAS_CURR 1150027         /* ViReal64, amperes, never cached */
#define VTX4000_ATTR_MODEL 1150029             /* ViInt32, 0 to 28 */
#define VTX4000_ATTR_FWVERSION 1150030         /* ViInt32 */
#define VTX4000_ATTR_FETC_MEAS 1150031         /* ViInt32: 0 fetch, 1 measure */
#define VTX4000_ATTR_CONF_SETPT 1150032        /* ViInt32, 0 to 3 */
#define VTX4000_ATTR_CONF_REM_SENSE 1150033    /* ViInt32, 0 or 1 */

/* ---- Driver status codes ---- */
#define VTX4000_ERROR_INTERFACE ((ViStatus)0xBFFA4001) /* "The interface is wrong." */
#define VTX4000_ERROR_MEAS_PARAM_RANGE \
    ((ViStatus)0xBFFA4002) /* "Measuring parameter is out of the range." */
#define VTX4000_ERROR_NOT_SUPPORT_FUNC ((ViStatus)0xBFFA4003)  /* "Not support this function." */
#define VTX4000_ERROR_NOT_SUPPORT_PHASE ((ViStatus)0xBFFA4004) /* "Not support this phase." */
#define VTX4000_ERROR_SETTING_CONFLICT ((ViStatus)0xBFFA4005)  /* "Setting conflict on master." */
#define VTX4000_ERROR_DC_ON_REF_VOLT ((ViStatus)0xBFFA4006)
#define VTX4000_ERROR_MEASURE_MASTER ((ViStatus)0xBFFA4007)
#define VTX4000_ERROR_MASTER_RUNNING ((ViStatus)0xBFFA4008)
#define VTX4000_ERROR_NO_READY_MASTER ((ViStatus)0xBFFA4009)
#define VTX4000_ERROR_NO_NUMBER ((ViStatus)0xBFFA400A)      /* "Instrument reply holds no number" */
#define VTX4000_ERROR_REPLY_TOO_LONG ((ViStatus)0xBFFA400B) /* "Instrument reply too long" */

/* ---- Session life cycle ---- */
ViStatus Vtx4000_init(ViRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice, ViSession *vi);
ViStatus Vtx4000_InitWithOptions(ViRsrc resourceName, ViBoolean idQuery, ViBoolean resetDevice,
                                 ViConstString optionString, ViSession *newVi);
ViStatus Vtx4000_IviInit(ViRsrc resourceName, ViBoolean idQuery, ViBoolean reset, ViSession vi);
ViStatus Vtx4000_close(ViSession vi);
ViStatus Vtx4000_IviClose(ViSession vi);

/* ---- Utility functions ---- */
ViStatus Vtx4000_reset(ViSession vi);
ViStatus Vtx4000_self_test(ViSession vi, ViInt16 *testResult, ViChar testMessage[]);
ViStatus Vtx4000_error_query(ViSession vi, ViInt32 *errorCode,
                             ViChar errorMessage[VTX4000_ERROR_MESSAGE_SIZE]);
ViStatus Vtx4000_error_message(ViSession vi, ViStatus statusCode,
                               ViChar errorMessage[VTX4000_ERROR_MESSAGE_SIZE]);
ViStatus Vtx4000_revision_query(ViSession vi, ViChar driverRev[VTX4000_REVISION_SIZE],
                                ViChar instrRev[VTX4000_REVISION_SIZE]);
ViStatus Vtx4000_SaveConfigure(ViSession vi);

/* ---- Setpoints, limits, output, measurements ---- */
ViStatus Vtx4000_SetVoltage(ViSession vi, ViReal64 voltage);
ViStatus Vtx4000_SetVoltageLimit(ViSession vi, ViReal64 limit);
ViStatus Vtx4000_SetCurrent(ViSession vi, ViReal64 current);
ViStatus Vtx4000_SetCurrentLimit(ViSession vi, ViReal64 limit);
ViStatus Vtx4000_GetVoltage(ViSession vi, ViReal64 *voltage);
ViStatus Vtx4000_GetVoltageLimit(ViSession vi, ViReal64 *limit);
ViStatus Vtx4000_GetCurrent(ViSession vi, ViReal64 *current);
ViStatus Vtx4000_GetCurrentLimit(ViSession vi, ViReal64 *limit);
ViStatus Vtx4000_SetOutput(ViSession vi, ViInt32 state);
ViStatus Vtx4000_GetOutput(ViSession vi, ViInt32 *state);
ViStatus Vtx4000_MeasVoltage(ViSession vi, ViReal64 *voltage);
ViStatus Vtx4000_MeasCurrent(ViSession vi, ViReal64 *current);
/* Brings the supply to its safe state: 0 A, the settling pause, 0 V, output
 * off. Returns the first failure; a failed step is still followed by output
 * off (and 0 V after a failed 0 A step), their statuses ignored. */
ViStatus Vtx4000_ApplySafeState(ViSession vi);

/* ---- Helpers ---- */
ViStatus Vtx4000_CheckFloat(ViReal64 value, ViInt32 digits, ViReal64 *result);
ViStatus Vtx4000_Delay(ViSession vi, ViReal64 seconds);
ViStatus Vtx4000_InvalidAttribute(ViSession vi, ViAttr attributeId);
ViStatus Vtx4000_InvalidateAllAttributes(ViSession vi);

/* ---- Pass-throughs to the engine (typed accessors pass the direct-user-call flag) ---- */
ViStatus Vtx4000_GetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                     ViInt32 *value);
ViStatus Vtx4000_GetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViReal64 *value);
ViStatus Vtx4000_GetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViInt32 bufSize, ViChar value[]);
ViStatus Vtx4000_GetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViBoolean *value);
ViStatus Vtx4000_GetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViSession *value);
ViStatus Vtx4000_SetAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                     ViInt32 value);
ViStatus Vtx4000_SetAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViReal64 value);
ViStatus Vtx4000_SetAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                      ViConstString value);
ViStatus Vtx4000_SetAttributeViBoolean(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViBoolean value);
ViStatus Vtx4000_SetAttributeViSession(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViSession value);
ViStatus Vtx4000_CheckAttributeViInt32(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                       ViInt32 value);
ViStatus Vtx4000_CheckAttributeViReal64(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                        ViReal64 value);
ViStatus Vtx4000_CheckAttributeViString(ViSession vi, ViConstString channelName, ViAttr attributeId,
                                        ViConstString value);
ViStatus Vtx4000_CheckAttributeViBoolean(ViSession vi, ViConstString channelName,
                                         ViAttr attributeId, ViBoolean value);
ViStatus Vtx4000_CheckAttributeViSession(ViSession vi, ViConstString channelName,
                                         ViAttr attributeId, ViSession value);
ViStatus Vtx4000_LockSession(ViSession vi, ViBoolean *callerHasLock);
ViStatus Vtx4000_UnlockSession(ViSession vi, ViBoolean *callerHasLock);
ViStatus Vtx4000_GetErrorInfo(ViSession vi, ViStatus *primaryError, ViStatus *secondaryError,
                              ViChar errorElaboration[VTX4000_ELABORATION_SIZE]);
ViStatus Vtx4000_ClearErrorInfo(ViSession vi);
ViStatus Vtx4000_GetNextCoercionRecord(ViSession vi, ViInt32 bufferSize, ViChar record[]);
ViStatus Vtx4000_WriteInstrData(ViSession vi, ViConstString writeBuffer);
ViStatus Vtx4000_ReadInstrData(ViSession vi, ViInt32 numBytes, ViChar readBuffer[],
                               ViInt32 *bytesRead);

#ifdef __cplusplus
}
#endif

#endif /* VTX_DRIVER_VTX4000_H */
