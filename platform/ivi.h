/* Our own declarations of the attribute engine that the driver relies on:
 * sessions, typed attributes with flags, callbacks and range tables, caches,
 * error information, locking and raw instrument I/O.
 *
 * The values of the attribute flags, call option flags and range-table types
 * that the driver passes are fixed here; the engine statuses follow the
 * instrument-driver status layout (0xBFFA0000 + offset). 0xBFFA0000 itself is
 * what every engine entry returns when the engine library cannot be loaded. */
#ifndef VTX_PLATFORM_IVI_H
#define VTX_PLATFORM_IVI_H

#include "platform/visa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Engine statuses ---- */
#define IVI_ERROR_BASE ((ViStatus)0xBFFA0000)
#define IVI_WARN_BASE ((ViStatus)0x3FFA0000)
#define IVI_SPECIFIC_ERROR_BASE ((ViStatus)0xBFFA4000)
#define IVI_SPECIFIC_WARN_BASE ((ViStatus)0x3FFA4000)

#define IVI_ERROR_CANNOT_LOAD_ENGINE ((ViStatus)0xBFFA0000) /* engine library or entry missing */
#define IVI_ERROR_INSTR_SPECIFIC ((ViStatus)0xBFFA0001)     /* the instrument reports an error */
#define IVI_ERROR_INVALID_ATTRIBUTE ((ViStatus)0xBFFA000C)  /* unknown attribute id */
#define IVI_ERROR_ATTR_NOT_WRITEABLE ((ViStatus)0xBFFA000D)
#define IVI_ERROR_ATTR_NOT_READABLE ((ViStatus)0xBFFA000E)
#define IVI_ERROR_INVALID_PARAMETER ((ViStatus)0xBFFA000F)
#define IVI_ERROR_INVALID_VALUE ((ViStatus)0xBFFA0010) /* value outside its range table */
#define IVI_ERROR_FUNCTION_NOT_SUPPORTED ((ViStatus)0xBFFA0011)
#define IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED ((ViStatus)0xBFFA0012)
#define IVI_ERROR_VALUE_NOT_SUPPORTED ((ViStatus)0xBFFA0013)
#define IVI_ERROR_INVALID_TYPE ((ViStatus)0xBFFA0014)
#define IVI_ERROR_TYPES_DO_NOT_MATCH ((ViStatus)0xBFFA0015)
#define IVI_ERROR_NO_RANGE_TABLE ((ViStatus)0xBFFA001B)
#define IVI_ERROR_INVALID_RANGE_TABLE ((ViStatus)0xBFFA001C)
#define IVI_ERROR_NOT_INITIALIZED ((ViStatus)0xBFFA001D)
#define IVI_ERROR_UNKNOWN_CHANNEL_NAME ((ViStatus)0xBFFA0020)
#define IVI_ERROR_CHANNEL_NAME_REQUIRED ((ViStatus)0xBFFA0044)
#define IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED ((ViStatus)0xBFFA0045)
#define IVI_ERROR_MISSING_OPTION_NAME ((ViStatus)0xBFFA0049)
#define IVI_ERROR_MISSING_OPTION_VALUE ((ViStatus)0xBFFA004A)
#define IVI_ERROR_BAD_OPTION_NAME ((ViStatus)0xBFFA004B)
#define IVI_ERROR_BAD_OPTION_VALUE ((ViStatus)0xBFFA004C)
#define IVI_ERROR_OUT_OF_MEMORY ((ViStatus)0xBFFA0056)
#define IVI_ERROR_NULL_POINTER ((ViStatus)0xBFFA0058)
#define IVI_ERROR_RESOURCE_UNKNOWN ((ViStatus)0xBFFA0060)
#define IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE ((ViStatus)0xBFFA0062)
#define IVI_ERROR_INVALID_SESSION_HANDLE                    \
    ((ViStatus)0xBFFA1001) /* unknown, stale or zero handle \
                            */
#define IVI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFA0067)

/* Size of the engine's text buffers (elaborations, status texts, resolved names) */
#define IVI_MAX_MESSAGE_BUF_SIZE 256
#define IVI_MAX_MESSAGE_LEN 255

/* ---- Inherent attributes ---- */
#define IVI_ATTR_BASE 1000000
#define IVI_INHERENT_ATTR_BASE 1050000
#define IVI_SPECIFIC_PUBLIC_ATTR_BASE 1150000
#define IVI_SPECIFIC_PRIVATE_ATTR_BASE 1100000

#define IVI_ATTR_RANGE_CHECK 1050002                              /* ViBoolean */
#define IVI_ATTR_QUERY_INSTRUMENT_STATUS 1050003                  /* ViBoolean */
#define IVI_ATTR_CACHE 1050004                                    /* ViBoolean */
#define IVI_ATTR_SIMULATE 1050005                                 /* ViBoolean */
#define IVI_ATTR_RECORD_COERCIONS 1050006                         /* ViBoolean */
#define IVI_ATTR_DRIVER_SETUP 1050007                             /* ViString, read-only */
#define IVI_ATTR_INTERCHANGE_CHECK 1050021                        /* ViBoolean */
#define IVI_ATTR_PRIMARY_ERROR 1050101                            /* ViInt32 */
#define IVI_ATTR_SECONDARY_ERROR 1050102                          /* ViInt32 */
#define IVI_ATTR_ERROR_ELABORATION 1050103                        /* ViString */
#define IVI_ATTR_SPECIFIC_DRIVER_PREFIX 1050302                   /* ViString, read-only */
#define IVI_ATTR_IO_RESOURCE_DESCRIPTOR 1050304                   /* ViString, read-only */
#define IVI_ATTR_LOGICAL_NAME 1050305                             /* ViString, read-only */
#define IVI_ATTR_VISA_RM_SESSION 1050321                          /* ViSession, hidden */
#define IVI_ATTR_IO_SESSION 1050322                               /* ViSession */
#define IVI_ATTR_IO_SESSION_TYPE 1050324                          /* ViString */
#define IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS 1050327              /* ViString */
#define IVI_ATTR_GROUP_CAPABILITIES 1050401                       /* ViString */
#define IVI_ATTR_ENGINE_MAJOR_VERSION 1050501                     /* ViInt32 */
#define IVI_ATTR_ENGINE_MINOR_VERSION 1050502                     /* ViInt32 */
#define IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION 1050503            /* ViInt32 */
#define IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION 1050504            /* ViInt32 */
#define IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION 1050510             /* ViString */
#define IVI_ATTR_INSTRUMENT_MANUFACTURER 1050511                  /* ViString */
#define IVI_ATTR_INSTRUMENT_MODEL 1050512                         /* ViString */
#define IVI_ATTR_SPECIFIC_DRIVER_VENDOR 1050513                   /* ViString */
#define IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION 1050514              /* ViString */
#define IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION 1050515 /* ViInt32 */
#define IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION 1050516 /* ViInt32 */
#define IVI_ATTR_SPECIFIC_DRIVER_REVISION 1050551                 /* ViString */
#define IVI_ATTR_ENGINE_REVISION 1050553                          /* ViString */
#define IVI_ATTR_OPC_CALLBACK 1050602                             /* ViAddr: IviOPCCallbackPtr */
#define IVI_ATTR_CHECK_STATUS_CALLBACK 1050603           /* ViAddr: IviCheckStatusCallbackPtr */
#define IVI_ATTR_IO_SESSION_SUPPORTS_WR_BUF_MODE 1050704 /* ViBoolean */

/* ---- Attribute flags ---- */
typedef ViInt32 IviAttrFlags;
#define IVI_VAL_NOT_SUPPORTED 0x0001
#define IVI_VAL_NOT_READABLE 0x0002
#define IVI_VAL_NOT_WRITABLE 0x0004
#define IVI_VAL_NOT_USER_READABLE 0x0008
#define IVI_VAL_NOT_USER_WRITABLE 0x0010
#define IVI_VAL_HIDDEN (IVI_VAL_NOT_USER_READABLE | IVI_VAL_NOT_USER_WRITABLE)
#define IVI_VAL_NEVER_CACHE 0x0020
#define IVI_VAL_ALWAYS_CACHE 0x0040
#define IVI_VAL_MULTI_CHANNEL 0x0080
#define IVI_VAL_USE_CALLBACKS_FOR_SIMULATION 0x4000
#define IVI_VAL_DONT_CHECK_STATUS 0x8000

/* ---- Call option flags ---- */
#define IVI_VAL_DIRECT_USER_CALL 0x0001 /* enforce the user-access flags */
#define IVI_VAL_SET_CACHE_ONLY 0x0002   /* write the cache, run no write callback */

/* ---- Range tables ---- */
#define IVI_VAL_DISCRETE 0
#define IVI_VAL_RANGED 1

/* The command string of the entry that closes a range table. */
#define IVI_RANGE_TABLE_END_STRING ((ViConstString)(-1))
#define IVI_RANGE_TABLE_LAST_ENTRY \
    { 0.0, 0.0, 0.0, IVI_RANGE_TABLE_END_STRING, 0 }

typedef struct {
    ViReal64 discreteOrMinValue;
    ViReal64 maxValue;
    ViReal64 coercedValue;
    ViConstString cmdString; /* may be VI_NULL; IVI_RANGE_TABLE_END_STRING ends the table */
    ViInt32 cmdValue;
} IviRangeTableEntry;

typedef struct {
    ViInt32 type; /* IVI_VAL_DISCRETE or IVI_VAL_RANGED */
    ViBoolean hasMin;
    ViBoolean hasMax;
    ViConstString customInfo;
    IviRangeTableEntry *rangeValues;
} IviRangeTable;
typedef IviRangeTable *IviRangeTablePtr;

/* Status-code texts handed to Ivi_GetSpecificDriverStatusDesc; the table ends
 * with an entry whose value is 0 and whose string is VI_NULL. */
typedef struct {
    ViStatus value;
    ViConstString string;
} IviStringValueTableEntry;

/* ---- Callbacks ---- */
typedef ViStatus (*ReadAttrViInt32_CallbackPtr)(ViSession vi, ViSession io,
                                                ViConstString channelName, ViAttr attributeId,
                                                ViInt32 *value);
typedef ViStatus (*WriteAttrViInt32_CallbackPtr)(ViSession vi, ViSession io,
                                                 ViConstString channelName, ViAttr attributeId,
                                                 ViInt32 value);
typedef ViStatus (*ReadAttrViReal64_CallbackPtr)(ViSession vi, ViSession io,
                                                 ViConstString channelName, ViAttr attributeId,
                                                 ViReal64 *value);
typedef ViStatus (*WriteAttrViReal64_CallbackPtr)(ViSession vi, ViSession io,
                                                  ViConstString channelName, ViAttr attributeId,
                                                  ViReal64 value);
/* cacheValue: the attribute's present cached text; the callback delivers the
 * new text with Ivi_SetValInStringCallback. */
typedef ViStatus (*ReadAttrViString_CallbackPtr)(ViSession vi, ViSession io,
                                                 ViConstString channelName, ViAttr attributeId,
                                                 ViConstString cacheValue);
typedef ViStatus (*WriteAttrViString_CallbackPtr)(ViSession vi, ViSession io,
                                                  ViConstString channelName, ViAttr attributeId,
                                                  ViConstString value);
typedef ViStatus (*ReadAttrViBoolean_CallbackPtr)(ViSession vi, ViSession io,
                                                  ViConstString channelName, ViAttr attributeId,
                                                  ViBoolean *value);
typedef ViStatus (*WriteAttrViBoolean_CallbackPtr)(ViSession vi, ViSession io,
                                                   ViConstString channelName, ViAttr attributeId,
                                                   ViBoolean value);
typedef ViStatus (*ReadAttrViSession_CallbackPtr)(ViSession vi, ViSession io,
                                                  ViConstString channelName, ViAttr attributeId,
                                                  ViSession *value);
typedef ViStatus (*WriteAttrViSession_CallbackPtr)(ViSession vi, ViSession io,
                                                   ViConstString channelName, ViAttr attributeId,
                                                   ViSession value);
typedef ViStatus (*ReadAttrViAddr_CallbackPtr)(ViSession vi, ViSession io,
                                               ViConstString channelName, ViAttr attributeId,
                                               ViAddr *value);
typedef ViStatus (*WriteAttrViAddr_CallbackPtr)(ViSession vi, ViSession io,
                                                ViConstString channelName, ViAttr attributeId,
                                                ViAddr value);
/* Hands the engine the range table that applies now; the engine range-checks against it. */
typedef ViStatus (*RangeTableCallbackPtr)(ViSession vi, ViConstString channelName,
                                          ViAttr attributeId, IviRangeTablePtr *rangeTablePtr);
/* Values of IVI_ATTR_OPC_CALLBACK and IVI_ATTR_CHECK_STATUS_CALLBACK. */
typedef ViStatus (*IviOPCCallbackPtr)(ViSession vi, ViSession io);
typedef ViStatus (*IviCheckStatusCallbackPtr)(ViSession vi, ViSession io);

/* ---- Entry points (the one list of them is ivi_entry_points.def) ---- */
#define VTX_IVI_ENTRY(name, ret, params, args, failure) ret name params;
#include "platform/ivi_entry_points.def"

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_IVI_H */
