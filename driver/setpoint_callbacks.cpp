// The SCPI exchanges behind the setpoint, protection-limit, measurement,
// output and configuration attributes: each callback formats one command (two
// for the limit reads), writes it, reads the reply where there is one and
// converts it. A failed exchange leaves the caller's value untouched.
#include <cstring>

#include "driver/command_pacing.h"
#include "driver/internal.h"
#include "driver/reply_parse.h"
#include "driver/wire_text.h"

namespace {

constexpr int kSetpointDecimals = 3;
// Zero, yet the Vtx4000_Delay call stays: it is where the model/firmware
// pacing rule applies to this command, so a pause needs only this constant.
constexpr ViReal64 kOutputDelaySeconds = 0.0;

// Sends "<header> <value>" with the value in %.3f, after the command pause;
// the text is made while the pause runs.
ViStatus writeReal(ViSession vi, ViSession io, const char *header, ViReal64 value) {
    ViChar command[VTX4000_IO_BUFFER_SIZE];
    Vtx4000Text text = vtx4000_text(command, sizeof command);
    vtx4000_text_append(&text, header);
    vtx4000_text_append(&text, " ");
    vtx4000_text_append_fixed(&text, value, kSetpointDecimals);
    vtx4000_wait_command_pause();
    return vtx4000_send(vi, io, command, static_cast<ViUInt32>(text.length));
}

// Sends "<header> <value>" with the value in plain decimal, after the command pause.
ViStatus writeInt(ViSession vi, ViSession io, const char *header, ViInt32 value) {
    ViChar command[VTX4000_IO_BUFFER_SIZE];
    Vtx4000Text text = vtx4000_text(command, sizeof command);
    vtx4000_text_append(&text, header);
    vtx4000_text_append(&text, " ");
    vtx4000_text_append_int(&text, value);
    vtx4000_wait_command_pause();
    return vtx4000_send(vi, io, command, static_cast<ViUInt32>(text.length));
}

// Queries and reads a reply that must have ended within the buffer: a cut
// reply is a failure whatever it begins with, since its number may go on in
// the part not read ("+000...01.5E+00" cut before its digits reads 0).
ViStatus queryWhole(ViSession vi, ViSession io, const char *query,
                    ViChar reply[VTX4000_IO_BUFFER_SIZE], ViUInt32 *received) {
    ViStatus status = VI_SUCCESS;
    ViBoolean whole = VI_FALSE;
    VTX_STEP(vtx4000_query(vi, io, query, reply, received, &whole));
    VTX_STEP(whole ? VI_SUCCESS : vtx4000_reply_too_long_error(vi, query));
Error:
    return status;
}

// Queries a decimal number; *value is written only after a complete exchange
// whose whole reply begins with a number. A reply with none is a failure: on a
// supply a reading of 0 would say "output off" when nothing was measured.
ViStatus readReal(ViSession vi, ViSession io, const char *query, ViReal64 *value) {
    ViStatus status = VI_SUCCESS;
    ViChar reply[VTX4000_IO_BUFFER_SIZE];
    ViUInt32 received = 0;
    VTX_STEP(queryWhole(vi, io, query, reply, &received));
    VTX_STEP(vtx4000_scan_real(reply, value) ? VI_SUCCESS
                                             : vtx4000_no_number_error(vi, query, reply, received));
Error:
    return status;
}

// Queries a decimal integer, with the same rules as readReal.
ViStatus readInt(ViSession vi, ViSession io, const char *query, ViInt32 *value) {
    ViStatus status = VI_SUCCESS;
    ViChar reply[VTX4000_IO_BUFFER_SIZE];
    ViUInt32 received = 0;
    VTX_STEP(queryWhole(vi, io, query, reply, &received));
    VTX_STEP(vtx4000_scan_int(reply, value) ? VI_SUCCESS
                                            : vtx4000_no_number_error(vi, query, reply, received));
Error:
    return status;
}

// A protection limit is the smaller of the rated maximum and the protection
// level; the level is not asked for when the maximum cannot be read.
ViStatus readLimit(ViSession vi, ViSession io, const char *maximumQuery, const char *levelQuery,
                   ViReal64 *value) {
    ViStatus status = VI_SUCCESS;
    ViReal64 maximum = 0.0;
    ViReal64 level = 0.0;
    VTX_STEP(readReal(vi, io, maximumQuery, &maximum));
    VTX_STEP(readReal(vi, io, levelQuery, &level));
    *value = maximum < level ? maximum : level;
Error:
    return status;
}

}  // namespace

extern "C" {

ViStatus Vtx4000AttrVolt_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                       ViAttr attributeId, ViReal64 value) {
    return writeReal(vi, io, "SOUR:VOLT", value);
}

ViStatus Vtx4000AttrVolt_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                      ViAttr attributeId, ViReal64 *value) {
    return readReal(vi, io, "SOUR:VOLT?", value);
}

ViStatus Vtx4000AttrVoltLimit_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViReal64 value) {
    return writeReal(vi, io, "SOUR:VOLT:PROT", value);
}

ViStatus Vtx4000AttrVoltLimit_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                           ViAttr attributeId, ViReal64 *value) {
    return readLimit(vi, io, "VOLT?MAX", "SOUR:VOLT:PROT?", value);
}

ViStatus Vtx4000AttrCurr_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                       ViAttr attributeId, ViReal64 value) {
    return writeReal(vi, io, "SOUR:CURR", value);
}

ViStatus Vtx4000AttrCurr_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                      ViAttr attributeId, ViReal64 *value) {
    return readReal(vi, io, "SOUR:CURR?", value);
}

ViStatus Vtx4000AttrCurrLimit_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViReal64 value) {
    return writeReal(vi, io, "SOUR:CURR:PROT", value);
}

ViStatus Vtx4000AttrCurrLimit_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                           ViAttr attributeId, ViReal64 *value) {
    return readLimit(vi, io, "CURR?MAX", "SOUR:CURR:PROT?", value);
}

ViStatus Vtx4000AttrMeasVolt_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                          ViAttr attributeId, ViReal64 *value) {
    return readReal(vi, io, "MEAS:VOLT?", value);
}

ViStatus Vtx4000AttrMeasCurr_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                          ViAttr attributeId, ViReal64 *value) {
    return readReal(vi, io, "MEAS:CURR?", value);
}

// Sends "OUTP:STOP" or "OUTP:START" with no pause before it, then paces the
// instrument with Vtx4000_Delay. A value outside the output table sends nothing.
ViStatus Vtx4000AttrOutput_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                         ViAttr attributeId, ViInt32 value) {
    ViStatus status = VI_SUCCESS;
    ViConstString word = VI_NULL;
    ViChar command[VTX4000_IO_BUFFER_SIZE];
    Vtx4000Text text = vtx4000_text(command, sizeof command);
    VTX_STEP(Ivi_GetViInt32EntryFromValue(value, &Vtx4000_OutputRangeTable, VI_NULL, VI_NULL,
                                          VI_NULL, VI_NULL, &word, VI_NULL));
    vtx4000_text_append(&text, "OUTP:");
    vtx4000_text_append(&text, word != VI_NULL ? word : "");
    VTX_STEP(vtx4000_send(vi, io, command, static_cast<ViUInt32>(text.length)));
    VTX_STEP(Vtx4000_Delay(vi, kOutputDelaySeconds));
Error:
    return status;
}

// Reads "OUTP?" and hands the whole reply, as received, to the output table
// lookup: "STOP" is 0, "START" is 1; any other reply returns the lookup's
// status, and a reply cut at the buffer fails as too long.
ViStatus Vtx4000AttrOutput_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                        ViAttr attributeId, ViInt32 *value) {
    ViStatus status = VI_SUCCESS;
    ViChar reply[VTX4000_IO_BUFFER_SIZE];
    ViUInt32 received = 0;
    VTX_STEP(queryWhole(vi, io, "OUTP?", reply, &received));
    VTX_STEP(Ivi_GetViInt32EntryFromString(reply, &Vtx4000_OutputRangeTable, value, VI_NULL,
                                           VI_NULL, VI_NULL, VI_NULL));
Error:
    return status;
}

ViStatus Vtx4000AttrConfSetpt_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViInt32 value) {
    return writeInt(vi, io, "CONF:SETPT", value);
}

ViStatus Vtx4000AttrConfSetpt_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                           ViAttr attributeId, ViInt32 *value) {
    return readInt(vi, io, "CONF:SETPT?", value);
}

ViStatus Vtx4000AttrConfRemSense_WriteCallback(ViSession vi, ViSession io,
                                               ViConstString channelName, ViAttr attributeId,
                                               ViInt32 value) {
    return writeInt(vi, io, "CONF:REM:SENS", value);
}

ViStatus Vtx4000AttrConfRemSense_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                              ViAttr attributeId, ViInt32 *value) {
    return readInt(vi, io, "CONF:REM:SENS?", value);
}

}  // extern "C"
