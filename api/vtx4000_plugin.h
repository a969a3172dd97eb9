/** @file
 * The host's view of the Vtx4000 plug-in (libvtx4000.so).
 *
 * A host loads the library, resolves its one export API_GetFuncTable, and
 * calls the operations of the returned table by index through the typedefs
 * below. Every operation returns VTX_API_OK (0) or API_ERROR; on failure the
 * error record handed over with the first open holds the instrument's numbers
 * and a readable message. Calls must come from one thread at a time.
 *
 * Valid C99 and C++. The manual's page for hosts is docs/host-integration.md. */
#ifndef VTX_API_VTX4000_PLUGIN_H
#define VTX_API_VTX4000_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** @name Results
 * What every operation of the table returns. */
/** @{ */
#define VTX_API_OK 0    /**< Success. */
#define API_ERROR 20480 /**< 0x5000: the one failure result; the error record says why. */
/** @} */

/** @name Sizes */
/** @{ */
#define FUNC_TABLE_SIZE 80           /**< Entries of the table, indices 0 to 79. */
#define MAX_INSTRUMENTS 40           /**< Slots, numbered 0 to 39. */
#define API_MESSAGE_MAX_LEN 512      /**< Characters of a message, terminator excluded. */
#define API_RESPONSE_BUFFER_SIZE 512 /**< Least size of the raw reply buffer. */
/** @} */

/** @name Table indices
 * Indices of the filled table entries, each with the typedef of its entry; every other entry is
 * null. */
/** @{ */
#define API_IDX_DC_INIT 0    /**< API_DC_Init_Fn: opens an instrument in the next free slot. */
#define API_IDX_DC_CLOSE 1   /**< API_DC_Close_Fn: closes every open slot. */
#define API_IDX_DC_STANDBY 2 /**< API_DC_StandBy_Fn: 0 V, output off. */
#define API_IDX_DC_WRITE_COMMAND_STRING 3  /**< API_DC_WriteCommandString_Fn: raw SCPI out. */
#define API_IDX_DC_READ_RESPONSE_STRING 4  /**< API_DC_ReadResponseString_Fn: a raw reply in. */
#define API_IDX_DC_SET_VOUT 5              /**< API_DC_SetVout_Fn: the voltage setpoint. */
#define API_IDX_DC_SET_OUTPUT_PHASE_TYPE 8 /**< API_DC_SetOutputPhaseType_Fn. */
#define API_IDX_DC_SET_ILIMIT 9            /**< API_DC_SetILimit_Fn: the current setpoint. */
#define API_IDX_DC_SET_OUTPUT_STATUS 12    /**< API_DC_SetOutputStatus_Fn: output on or off. */
#define API_IDX_DC_SELECT_PHASE 13         /**< API_DC_SelectPhase_Fn. */
#define API_IDX_DC_READ_VOUT 14            /**< API_DC_ReadVout_Fn: measures the voltage. */
#define API_IDX_DC_AC_READ_IOUT 15         /**< API_DC_ACReadIout_Fn: measures the current. */
#define API_IDX_DC_READ_IOUT 25            /**< API_DC_ReadIout_Fn: measures the current. */
#define API_IDX_DC_READ_VOUT2 28           /**< API_DC_ReadVout2_Fn: measures the voltage. */
#define API_IDX_AC_SET_MODE 35             /**< API_AC_SetMode_Fn. */
#define API_IDX_DC_SET_MEASUREMENT_TYPE 41 /**< API_DC_SetMeasurementType_Fn. */
#define API_IDX_DC_INVALID_ALL_ATTR 53 /**< API_DC_InvalidAllAttr_Fn: forgets cached settings. */
/** @} */

/** The host's configuration record for an open. Only the first five fields are
 * the plug-in's; the host's further settings may follow them in its own record. */
typedef struct DeviceConfig {
    int32_t deviceType;           /**< Same code for every instrument open at once. */
    int32_t interfaceType;        /**< 0: GPIB, the only interface accepted. */
    int32_t gpibBoard;            /**< The board: `GPIB<board>::...` */
    int32_t gpibPrimaryAddress;   /**< Primary address, 0 to 30. */
    int32_t gpibSecondaryAddress; /**< Secondary address, 0 to 30. */
} DeviceConfig;

/** The host's error record: written on every failure until API_DC_Close, and untouched on
 * success. Pass it with the first open and keep it in place until API_DC_Close. */
typedef struct ApiErrorRecord {
    int32_t deviceType;                    /**< The open device type. */
    int32_t interfaceType;                 /**< The slot's interface (-1: no such slot). */
    int32_t gpibBoard;                     /**< The slot's board (-1: no such slot). */
    int32_t gpibPrimaryAddress;            /**< The slot's primary address (-1: no such slot). */
    int32_t gpibSecondaryAddress;          /**< The slot's secondary address (-1: no such slot). */
    char message[API_MESSAGE_MAX_LEN + 1]; /**< NUL-terminated, at most 512 characters. */
} ApiErrorRecord;

/** @name Signatures of the table entries
 * Each returns VTX_API_OK or API_ERROR. */
/** @{ */
/** Opens `GPIB<board>::<primary>::<secondary>` of @p config (identity checked), brings it to 0 A,
 * 0 V, output off, and writes its slot number (0 to 39) to @p slot; -1 when refused. The first
 * open's @p errorRecord receives every later failure. */
typedef int32_t (*API_DC_Init_Fn)(const DeviceConfig *config, ApiErrorRecord *errorRecord,
                                  int32_t *slot);
/** Closes every open slot, highest first; afterwards the plug-in holds no pointer to the error
 * record. */
typedef int32_t (*API_DC_Close_Fn)(void);
/** 0 V and output off; the current setpoint is kept. */
typedef int32_t (*API_DC_StandBy_Fn)(int32_t slot);
/** Sends @p command, raw SCPI, to the instrument. */
typedef int32_t (*API_DC_WriteCommandString_Fn)(int32_t slot, const char *command);
/** Reads a raw reply into @p response, which must hold API_RESPONSE_BUFFER_SIZE bytes: at most
 * 511 characters, always terminated. */
typedef int32_t (*API_DC_ReadResponseString_Fn)(int32_t slot, char *response);
/** Sets the voltage setpoint in volts. */
typedef int32_t (*API_DC_SetVout_Fn)(int32_t slot, float volts);
/** Accepts a phase type of 0 or less. */
typedef int32_t (*API_DC_SetOutputPhaseType_Fn)(int32_t slot, int32_t phaseType);
/** Sets the current setpoint in amperes. */
typedef int32_t (*API_DC_SetILimit_Fn)(int32_t slot, float amps);
/** Switches the output on (@p on non-zero) or off. */
typedef int32_t (*API_DC_SetOutputStatus_Fn)(int32_t slot, int32_t on);
/** Accepts phase 0 or 1. */
typedef int32_t (*API_DC_SelectPhase_Fn)(int32_t slot, int32_t phase);
/** Measures the output voltage in volts. */
typedef int32_t (*API_DC_ReadVout_Fn)(int32_t slot, float *volts);
/** Measures the output current in amperes for @p function 0; 1 to 3 give 99999.0. */
typedef int32_t (*API_DC_ACReadIout_Fn)(int32_t slot, int32_t function, float *amps);
/** Measures the output current in amperes. */
typedef int32_t (*API_DC_ReadIout_Fn)(int32_t slot, float *amps);
/** Measures the output voltage in volts; @p mode must be 1. */
typedef int32_t (*API_DC_ReadVout2_Fn)(int32_t slot, int32_t mode, float *volts);
/** Accepts mode 0. */
typedef int32_t (*API_AC_SetMode_Fn)(int32_t slot, int32_t mode);
/** Accepts type 1 (measure). */
typedef int32_t (*API_DC_SetMeasurementType_Fn)(int32_t slot, int32_t type);
/** Forgets the slot's cached settings: the next reads go to the instrument. */
typedef int32_t (*API_DC_InvalidAllAttr_Fn)(int32_t slot);
/** @} */

/** An entry of the table: an operation's address, or null where the plug-in
 * offers none. Cast to the entry's typedef above before calling. */
typedef void (*ApiFunction)(void);

/** The type of the one export of the library, API_GetFuncTable(): the address of the 80-entry
 * table. Always the same address; may be called at any time. */
typedef const ApiFunction *(*API_GetFuncTable_Fn)(void);
#define API_GET_FUNC_TABLE_SYMBOL "API_GetFuncTable" /**< Its name, for dlsym(). */

/** The one export: the address of the 80-entry table. Declared for the plug-in itself and for
 * hosts that link it directly. */
const ApiFunction *API_GetFuncTable(void);

/* ---- Layouts a host relies on ---- */
/** @cond */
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
/** @endcond */

#ifdef __cplusplus
}
#endif

#endif /* VTX_API_VTX4000_PLUGIN_H */
