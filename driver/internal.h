/* What the driver's files share among themselves and nobody else uses: the
 * status-taking steps, error recording, the command pause, the static tables,
 * and the callbacks and file-local steps that one file installs and another
 * defines. */
#ifndef VTX_DRIVER_INTERNAL_H
#define VTX_DRIVER_INTERNAL_H

#include <stddef.h>

#include "driver/vtx4000.h"

/* A warning counts as success: VI_SUCCESS for it, the status itself for an
 * error. The driver's one rule for what a step or a public function returns. */
static inline ViStatus vtx4000_without_warning(ViStatus status) {
    return status < VI_SUCCESS ? status : VI_SUCCESS;
}

/* Takes one step's status: a negative status leaves through the function's
 * Error label, which releases what was taken; a warning counts as success.
 * The function declares `ViStatus status` and ends with `Error:`. */
#define VTX_STEP(call)                          \
    do {                                        \
        status = vtx4000_without_warning(call); \
        if (status < VI_SUCCESS) {              \
            goto Error;                         \
        }                                       \
    } while (0)

/* Same for a step whose failure the driver records in the session's error
 * information (the failing status as primary error, nothing else). */
#define VTX_RECORDED_STEP(vi, call)               \
    do {                                          \
        status = vtx4000_without_warning(call);   \
        if (status < VI_SUCCESS) {                \
            vtx4000_record_failure((vi), status); \
            goto Error;                           \
        }                                         \
    } while (0)

/* The pause before each instrument command, and before the identity query. */
#define VTX4000_COMMAND_PAUSE_SECONDS 0.01

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error recording (error_record.cpp) ---- */

/* Records `status` as the session's primary error with no secondary error and
 * no elaboration, keeping any error information already stored. Every failed
 * VISA call of the driver passes here, so the cache rule below applies to all. */
void vtx4000_record_failure(ViSession vi, ViStatus status);

/* After an I/O failure that leaves the instrument's state unknown (a time-out,
 * a lost connection), invalidates every cached attribute of the session. */
void vtx4000_distrust_cache_after(ViSession vi, ViStatus status);

/* Records a refused argument: the engine's invalid-parameter status, the
 * status that names parameter `position`, and `elaboration`. Returns
 * IVI_ERROR_INVALID_PARAMETER. */
ViStatus vtx4000_argument_error(ViSession vi, ViInt32 position, ViConstString elaboration);

/* ---- Instrument I/O (instrument_io.cpp) ---- */

/* Writes `length` bytes of `command` to the instrument as one message (no
 * terminator added). A VISA failure is recorded and returned; a VISA warning
 * gives 0. */
ViStatus vtx4000_send(ViSession vi, ViSession io, const char *command, ViUInt32 length);

/* Reads one reply of at most VTX4000_IO_BUFFER_SIZE - 1 bytes into reply[] and puts a
 * NUL behind the bytes received; *received gets their count (NUL bytes in the
 * reply included). *whole (may be null) tells whether the reply's end was
 * read: false when it filled the buffer and went on (its rest is left to VISA,
 * which drops it before the next write). A VISA failure is recorded and
 * returned, with reply[] holding "", *received 0 and *whole false. */
ViStatus vtx4000_receive(ViSession vi, ViSession io, ViChar reply[VTX4000_IO_BUFFER_SIZE],
                         ViUInt32 *received, ViBoolean *whole);

/* Waits the command pause, sends the query and reads its reply, as
 * vtx4000_send and vtx4000_receive; no reply is read after a failed send. */
ViStatus vtx4000_query(ViSession vi, ViSession io, const char *query,
                       ViChar reply[VTX4000_IO_BUFFER_SIZE], ViUInt32 *received, ViBoolean *whole);

/* Records a reply to `query` that did not end within the reply buffer, naming
 * the query, and returns VTX4000_ERROR_REPLY_TOO_LONG. */
ViStatus vtx4000_reply_too_long_error(ViSession vi, const char *query);

/* Records a reply to `query` that holds no number, with the reply's first
 * bytes escaped as elaboration, and returns VTX4000_ERROR_NO_NUMBER. */
ViStatus vtx4000_no_number_error(ViSession vi, const char *query, const char *reply,
                                 ViUInt32 received);

/* ---- Static tables (attribute_set.cpp) ---- */
extern IviRangeTable Vtx4000_OutputRangeTable;
extern const IviStringValueTableEntry Vtx4000_ErrorTable[];

/* ---- File-local steps shared between files ---- */
ViStatus Vtx4000_InitAttributes(ViSession vi);
ViStatus Vtx4000_CheckStatus(ViSession vi);
ViStatus Vtx4000_DefaultInstrSetup(ViSession vi);

/* ---- Callbacks installed by Vtx4000_InitAttributes ---- */
ViStatus Vtx4000_CheckStatusCallback(ViSession vi, ViSession io);
ViStatus Vtx4000_WaitForOPCCallback(ViSession vi, ViSession io);

ViStatus Vtx4000AttrIdQueryResponse_ReadCallback(ViSession vi, ViSession io,
                                                 ViConstString channelName, ViAttr attributeId,
                                                 ViConstString cacheValue);
ViStatus Vtx4000AttrDriverRevision_ReadCallback(ViSession vi, ViSession io,
                                                ViConstString channelName, ViAttr attributeId,
                                                ViConstString cacheValue);
ViStatus Vtx4000AttrFirmwareRevision_ReadCallback(ViSession vi, ViSession io,
                                                  ViConstString channelName, ViAttr attributeId,
                                                  ViConstString cacheValue);
ViStatus Vtx4000AttrInstrManufacturer_ReadCallback(ViSession vi, ViSession io,
                                                   ViConstString channelName, ViAttr attributeId,
                                                   ViConstString cacheValue);
ViStatus Vtx4000AttrInstrModel_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViConstString cacheValue);

ViStatus Vtx4000AttrVolt_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                       ViAttr attributeId, ViReal64 value);
ViStatus Vtx4000AttrVolt_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                      ViAttr attributeId, ViReal64 *value);
ViStatus Vtx4000AttrVoltLimit_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViReal64 value);
ViStatus Vtx4000AttrVoltLimit_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                           ViAttr attributeId, ViReal64 *value);
ViStatus Vtx4000AttrCurr_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                       ViAttr attributeId, ViReal64 value);
ViStatus Vtx4000AttrCurr_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                      ViAttr attributeId, ViReal64 *value);
ViStatus Vtx4000AttrCurrLimit_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViReal64 value);
ViStatus Vtx4000AttrCurrLimit_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                           ViAttr attributeId, ViReal64 *value);
ViStatus Vtx4000AttrMeasVolt_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                          ViAttr attributeId, ViReal64 *value);
ViStatus Vtx4000AttrMeasCurr_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                          ViAttr attributeId, ViReal64 *value);
ViStatus Vtx4000AttrOutput_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                         ViAttr attributeId, ViInt32 value);
ViStatus Vtx4000AttrOutput_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                        ViAttr attributeId, ViInt32 *value);
ViStatus Vtx4000AttrConfSetpt_WriteCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViInt32 value);
ViStatus Vtx4000AttrConfSetpt_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                           ViAttr attributeId, ViInt32 *value);
ViStatus Vtx4000AttrConfRemSense_WriteCallback(ViSession vi, ViSession io,
                                               ViConstString channelName, ViAttr attributeId,
                                               ViInt32 value);
ViStatus Vtx4000AttrConfRemSense_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                              ViAttr attributeId, ViInt32 *value);

#ifdef __cplusplus
}
#endif

#endif /* VTX_DRIVER_INTERNAL_H */
