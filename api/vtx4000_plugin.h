/* The host's view of the Vtx4000 plug-in (libvtx4000.so).
 *
 * A host loads the library, resolves its one export API_GetFuncTable, and
 * calls the operations of the returned table by index through the typedefs
 * below. Every operation returns VTX_API_OK (0) or API_ERROR; on failure the
 * error record handed over with the first open holds the instrument's numbers
 * and a readable message. Calls must come from one thread at a time.
 *
 * Valid C99 and C++. */
#ifndef VTX_API_VTX4000_PLUGIN_H
#define VTX_API_VTX4000_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---- */
#define VTX_API_OK 0
#define API_ERROR 20480 /* 0x5000: the one failure result */

/* ---- Sizes ---- */
#define FUNC_TABLE_SIZE 80           /* entries of the table, indices 0 to 79 */
#define MAX_INSTRUMENTS 40           /* slots, numbered 0 to 39 */
#define API_MESSAGE_MAX_LEN 512      /* characters of a message, terminator excluded */
#define API_RESPONSE_BUFFER_SIZE 512 /* least size of the raw reply buffer */

/* ---- Indices of the filled table entries; every other entry is null ---- */
#define API_IDX_DC_INIT 0
#define API_IDX_DC_CLOSE 1
#define API_IDX_DC_STANDBY 2
#define API_IDX_DC_WRITE_COMMAND_STRING 3
#define API_IDX_DC_READ_RESPONSE_STRING 4
#define API_IDX_DC_SET_VOUT 5
#define API_IDX_DC_SET_OUTPUT_PHASE_TYPE 8
#define API_IDX_DC_SET_ILIMIT 9
#define API_IDX_DC_SET_OUTPUT_STATUS 12
#define API_IDX_DC_SELECT_PHASE 13
#define API_IDX_DC_READ_VOUT 14
#define API_IDX_DC_AC_READ_IOUT 15
#define API_IDX_DC_READ_IOUT 25
#define API_IDX_DC_READ_VOUT2 28
#define API_IDX_AC_SET_MODE 35
#define API_IDX_DC_SET_MEASUREMENT_TYPE 41
#define API_IDX_DC_INVALID_ALL_ATTR 53

/* The host's configuration record for an open. Only the first five fields are
 * the plug-in's; the host's further settings may follow them in its own record. */
typedef struct DeviceConfig {
    int32_t deviceType;    /* same code for every instrument open at once */
    int32_t interfaceType; /* 0: GPIB, the only interface accepted */
    int32_t gpibBoard;
    int32_t gpibPrimaryAddress;
    int32_t gpibSecondaryAddress;
} DeviceConfig;

/* The host's error record: written on every failure until API_DC_Close. */
typedef struct ApiErrorRecord {
    int32_t deviceType;
    int32_t interfaceType;
    int32_t gpibBoard;
    int32_t gpibPrimaryAddress;
    int32_t gpibSecondaryAddress;
    char message[API_MESSAGE_MAX_LEN + 1]; /* NUL-terminated, at most 512 characters */
} ApiErrorRecord;

/* ---- Signatures of the table entries ---- */
typedef int32_t (*API_DC_Init_Fn)(const DeviceConfig *config, ApiErrorRecord *errorRecord,
                                  int32_t *slot);
typedef int32_t (*API_DC_Close_Fn)(void);
typedef int32_t (*API_DC_StandBy_Fn)(int32_t slot);
typedef int32_t (*API_DC_WriteCommandString_Fn)(int32_t slot, const char *command);
/* response must hold API_RESPONSE_BUFFER_SIZE bytes; the reply is terminated. */
typedef int32_t (*API_DC_ReadResponseString_Fn)(int32_t slot, char *response);
typedef int32_t (*API_DC_SetVout_Fn)(int32_t slot, float volts);
typedef int32_t (*API_DC_SetOutputPhaseType_Fn)(int32_t slot, int32_t phaseType);
typedef int32_t (*API_DC_SetILimit_Fn)(int32_t slot, float amps);
typedef int32_t (*API_DC_SetOutputStatus_Fn)(int32_t slot, int32_t on);
typedef int32_t (*API_DC_SelectPhase_Fn)(int32_t slot, int32_t phase);
typedef int32_t (*API_DC_ReadVout_Fn)(int32_t slot, float *volts);
typedef int32_t (*API_DC_ACReadIout_Fn)(int32_t slot, int32_t function, float *amps);
typedef int32_t (*API_DC_ReadIout_Fn)(int32_t slot, float *amps);
typedef int32_t (*API_DC_ReadVout2_Fn)(int32_t slot, int32_t mode, float *volts);
typedef int32_t (*API_AC_SetMode_Fn)(int32_t slot, int32_t mode);
typedef int32_t (*API_DC_SetMeasurementType_Fn)(int32_t slot, int32_t type);
typedef int32_t (*API_DC_InvalidAllAttr_Fn)(int32_t slot);

/* An entry of the table: an operation's address, or null where the plug-in
 * offers none. Cast to the entry's typedef above before calling. */
typedef void (*ApiFunction)(void);

/* The one export of the library: the address of the 80-entry table. Always the
 * same address; may be called at any time. */
typedef const ApiFunction *(*API_GetFuncTable_Fn)(void);
#define API_GET_FUNC_TABLE_SYMBOL "API_GetFuncTable"

/* Declared for the plug-in itself and for hosts that link it directly. */
const ApiFunction *API_GetFuncTable(void);

/* ---- Layouts a host relies on ---- */
#define VTX_PLUGIN_CONCAT2(a, b) a##b
#define VTX_PLUGIN_CONCAT(a, b) VTX_PLUGIN_CONCAT2(a, b)
#if defined(__cplusplus)
#define VTX_PLUGIN_STATIC_ASSERT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define VTX_PLUGIN_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#else /* C99: an array of negative size stops the build */
#define VTX_PLUGIN_STATIC_ASSERT(cond, what) \
    typedef char VTX_PLUGIN_CONCAT(vtx_plugin_layout_check_, __LINE__)[(cond) ? 1 : -1]
#endif
VTX_PLUGIN_STATIC_ASSERT(sizeof(int32_t) == 4, "int32 fields");
VTX_PLUGIN_STATIC_ASSERT(offsetof(DeviceConfig, deviceType) == 0, "DeviceConfig layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(DeviceConfig, interfaceType) == 4, "DeviceConfig layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(DeviceConfig, gpibBoard) == 8, "DeviceConfig layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(DeviceConfig, gpibPrimaryAddress) == 12, "DeviceConfig layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(DeviceConfig, gpibSecondaryAddress) == 16, "DeviceConfig layout");
VTX_PLUGIN_STATIC_ASSERT(sizeof(DeviceConfig) == 20, "DeviceConfig size");
VTX_PLUGIN_STATIC_ASSERT(offsetof(ApiErrorRecord, deviceType) == 0, "ApiErrorRecord layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(ApiErrorRecord, interfaceType) == 4, "ApiErrorRecord layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(ApiErrorRecord, gpibBoard) == 8, "ApiErrorRecord layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(ApiErrorRecord, gpibPrimaryAddress) == 12,
                         "ApiErrorRecord layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(ApiErrorRecord, gpibSecondaryAddress) == 16,
                         "ApiErrorRecord layout");
VTX_PLUGIN_STATIC_ASSERT(offsetof(ApiErrorRecord, message) == 20, "ApiErrorRecord layout");
VTX_PLUGIN_STATIC_ASSERT(sizeof(((ApiErrorRecord *)0)->message) == 513, "ApiErrorRecord message");
VTX_PLUGIN_STATIC_ASSERT(sizeof(ApiFunction) == sizeof(void *), "table entry size");

#ifdef __cplusplus
}
#endif

#endif /* VTX_API_VTX4000_PLUGIN_H */
