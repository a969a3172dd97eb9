/** @file
 * Our own declarations of the VISA I/O interface that this system relies on:
 * types, the standard entry points (plain C ABI, 64-bit Linux), completion and
 * error statuses, attribute identifiers and buffer masks. Written from the
 * published standard's values; widths are those of 64-bit Linux. */
#ifndef VTX_PLATFORM_VISA_H
#define VTX_PLATFORM_VISA_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types (LP64: the 32-bit types are int, not long) ---- */
typedef unsigned int ViUInt32;       /**< Unsigned 32-bit integer. */
typedef int ViInt32;                 /**< Signed 32-bit integer. */
typedef unsigned short ViUInt16;     /**< Unsigned 16-bit integer. */
typedef short ViInt16;               /**< Signed 16-bit integer. */
typedef unsigned char ViUInt8;       /**< Unsigned 8-bit integer. */
typedef signed char ViInt8;          /**< Signed 8-bit integer. */
typedef char ViChar;                 /**< A character of a text. */
typedef unsigned char ViByte;        /**< A byte of data. */
typedef float ViReal32;              /**< 32-bit floating point. */
typedef double ViReal64;             /**< 64-bit floating point. */
typedef unsigned long long ViUInt64; /**< Unsigned 64-bit integer. */
typedef long long ViInt64;           /**< Signed 64-bit integer. */
typedef ViUInt16 ViBoolean;          /**< @ref VI_TRUE or @ref VI_FALSE. */
/** The result of every entry point: 0 success, positive a completion or warning, negative an
 * error. */
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;     /**< Any object: a session, a find list or an event. */
typedef ViObject ViSession;    /**< A session: a resource manager's or an instrument's. */
typedef ViUInt32 ViAttr;       /**< An attribute identifier (`VI_ATTR_...`). */
typedef ViUInt32 ViAccessMode; /**< The access mode of viOpen() (@ref VI_NO_LOCK, ...). */
/** An attribute's value as viSetAttribute() takes it (64 bits on 64-bit platforms). */
typedef ViUInt64 ViAttrState;
typedef unsigned char *ViBuf;            /**< A data buffer. */
typedef unsigned char *ViPBuf;           /**< A data buffer to be filled. */
typedef const unsigned char *ViConstBuf; /**< Data to be sent. */
typedef char *ViString;                  /**< A NUL-terminated text. */
typedef const char *ViConstString;       /**< A NUL-terminated text, read only. */
typedef char *ViRsrc;                    /**< A resource string. */
typedef const char *ViConstRsrc;         /**< A resource string, read only. */
typedef void *ViAddr;                    /**< An address. */
typedef ViSession *ViPSession;           /**< Where a session is returned. */
typedef ViUInt32 *ViPUInt32;             /**< Where an unsigned 32-bit value is returned. */
typedef ViInt32 *ViPInt32;               /**< Where a signed 32-bit value is returned. */
typedef ViStatus *ViPStatus;             /**< Where a status is returned. */
/** The arguments of a variadic entry point's `va_list` form. */
typedef va_list ViVAList;
typedef ViUInt16 *ViPUInt16;        /**< Where an unsigned 16-bit value is returned. */
typedef ViUInt8 *ViPUInt8;          /**< Where an unsigned 8-bit value is returned. */
typedef ViUInt64 *ViPUInt64;        /**< Where an unsigned 64-bit value is returned. */
typedef ViUInt8 *ViAUInt8;          /**< An array of unsigned 8-bit values. */
typedef ViUInt16 *ViAUInt16;        /**< An array of unsigned 16-bit values. */
typedef ViUInt32 *ViAUInt32;        /**< An array of unsigned 32-bit values. */
typedef ViUInt64 *ViAUInt64;        /**< An array of unsigned 64-bit values. */
typedef ViAddr *ViPAddr;            /**< Where an address is returned. */
typedef ViUInt32 ViVersion;         /**< A version: major, minor and sub-minor numbers. */
typedef ViUInt32 ViEventType;       /**< An event type (`VI_EVENT_...`). */
typedef ViEventType *ViPEventType;  /**< Where an event type is returned. */
typedef ViUInt32 ViEventFilter;     /**< An event filter. */
typedef ViObject ViEvent;           /**< An event object. */
typedef ViEvent *ViPEvent;          /**< Where an event is returned. */
typedef ViObject ViFindList;        /**< A find list of viFindRsrc(). */
typedef ViFindList *ViPFindList;    /**< Where a find list is returned. */
typedef ViUInt32 ViJobId;           /**< An asynchronous job. */
typedef ViJobId *ViPJobId;          /**< Where an asynchronous job is returned. */
typedef ViChar *ViKeyId;            /**< A lock's access key. */
typedef const ViChar *ViConstKeyId; /**< A lock's access key, read only. */
/** A register-based bus address (64 bits on 64-bit platforms). */
typedef ViUInt64 ViBusAddress;
typedef ViUInt64 ViBusSize;          /**< A register-based transfer size. */
typedef ViUInt64 ViBusAddress64;     /**< A 64-bit register-based bus address. */
typedef ViBusAddress *ViPBusAddress; /**< Where a bus address is returned. */
/** An event handler (never called here: handlers are not supported). */
typedef ViStatus (*ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event, ViAddr userHandle);

#define VI_NULL 0    /**< The null value. */
#define VI_TRUE 1    /**< True. */
#define VI_FALSE 0   /**< False. */
#define VI_SUCCESS 0 /**< Success. */

/* ---- Completion and warning statuses ---- */
/** Specified event is already enabled for at least one of the specified mechanisms. */
#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
/** Specified event is already disabled for at least one of the specified mechanisms. */
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
/** Operation completed successfully, but the queue was already empty. */
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
/** The event queue overflowed; some events were lost. */
#define VI_WARN_QUEUE_OVERFLOW ((ViStatus)0x3FFF000C)
/** Wait terminated successfully on receipt of an event; more events are queued. */
#define VI_SUCCESS_QUEUE_NEMPTY ((ViStatus)0x3FFF0080)
/** A handler's return: no further handler of the session is called for this event. */
#define VI_SUCCESS_NCHAIN ((ViStatus)0x3FFF0098)
/** Operation completed successfully; the session holds a nested shared lock. */
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099)
/** Operation completed successfully; the session holds a nested exclusive lock. */
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)
/** The specified termination character was read. */
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
/** The number of bytes transferred is equal to the requested input count. */
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
/** The specified object reference is uninitialized. */
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082)
/** The attribute state is valid, but this implementation does not support it. */
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084)
/** The status code passed to the operation could not be interpreted. */
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)
/** The specified I/O buffer type is not supported. */
#define VI_WARN_NSUP_BUF ((ViStatus)0x3FFF0088)

/* ---- Error statuses ---- */
/** Unknown system error (miscellaneous error). */
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
/** The given session or object reference is invalid. */
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
/** The given session or object reference is invalid. */
#define VI_ERROR_INV_SESSION ((ViStatus)0xBFFF000E)
/** The resource is locked by another session; the requested access is denied. */
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000F)
/** Invalid expression specified for the search. */
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
/** Insufficient location information, or the resource is not present in the system. */
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
/** Invalid resource reference (resource name syntax error). */
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
/** Invalid access mode. */
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013)
/** Timeout expired before the operation completed. */
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
/** The session or object reference could not be deallocated. */
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016)
/** The specified attribute is not defined or not supported by the referenced resource. */
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
/** The specified type of lock is not supported by this resource. */
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020)
/** The access key to the specified resource is invalid. */
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021)
/** The specified event type is not supported by the resource. */
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026)
/** Invalid mechanism specified. */
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027)
/** A handler was not installed. */
#define VI_ERROR_HNDLR_NINSTALLED ((ViStatus)0xBFFF0028)
/** The given handler reference is invalid. */
#define VI_ERROR_INV_HNDLR_REF ((ViStatus)0xBFFF0029)
/** The specified event context is invalid. */
#define VI_ERROR_INV_CONTEXT ((ViStatus)0xBFFF002A)
/** The session must be enabled for events of the specified type. */
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002F)
/** The specified state of the attribute is not valid or is not supported. */
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
/** The specified attribute is read-only. */
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
/** Violation of the raw write protocol during the transfer. */
#define VI_ERROR_RAW_WR_PROT_VIOL ((ViStatus)0xBFFF0034)
/** Violation of the raw read protocol during the transfer. */
#define VI_ERROR_RAW_RD_PROT_VIOL ((ViStatus)0xBFFF0035)
/** Device reported an output protocol error during the transfer. */
#define VI_ERROR_OUTP_PROT_VIOL ((ViStatus)0xBFFF0036)
/** Device reported an input protocol error during the transfer. */
#define VI_ERROR_INP_PROT_VIOL ((ViStatus)0xBFFF0037)
/** Bus error during the transfer. */
#define VI_ERROR_BERR ((ViStatus)0xBFFF0038)
/** Unable to start the operation because the setup is invalid (inconsistent attributes). */
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003A)
/** The operation was aborted. */
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030)
/** The specified degree is invalid. */
#define VI_ERROR_INV_DEGREE ((ViStatus)0xBFFF001B)
/** The specified job identifier is invalid. */
#define VI_ERROR_INV_JOB_ID ((ViStatus)0xBFFF001C)
/** Unable to queue the asynchronous operation. */
#define VI_ERROR_QUEUE_ERROR ((ViStatus)0xBFFF003B)
/** Insufficient system resources to perform the necessary memory allocation. */
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
/** Invalid buffer mask specified. */
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF003D)
/** Could not perform the operation because of an I/O error. */
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
/** A format specifier in the format string is invalid. */
#define VI_ERROR_INV_FMT ((ViStatus)0xBFFF003F)
/** A format specifier in the format string is not supported. */
#define VI_ERROR_NSUP_FMT ((ViStatus)0xBFFF0041)
/** The specified mode is not supported by this VISA implementation. */
#define VI_ERROR_NSUP_MODE ((ViStatus)0xBFFF0046)
/** No listeners are detected on the bus (no device at the address). */
#define VI_ERROR_NLISTENERS ((ViStatus)0xBFFF005F)
/** The interface is not currently the controller in charge. */
#define VI_ERROR_NCIC ((ViStatus)0xBFFF0060)
/** The interface is not the system controller. */
#define VI_ERROR_NSYS_CNTLR ((ViStatus)0xBFFF0061)
/** The session does not support this operation. */
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
/** A specified user buffer is not valid or cannot be accessed for the required size. */
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071)
/** The value of a parameter is invalid. */
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
/** Invalid size of window specified. */
#define VI_ERROR_INV_SIZE ((ViStatus)0xBFFF007B)
/** The given operation is not implemented. */
#define VI_ERROR_NIMPL_OPER ((ViStatus)0xBFFF0081)
/** Invalid length specified. */
#define VI_ERROR_INV_LENGTH ((ViStatus)0xBFFF0083)
/** The protocol specified is invalid. */
#define VI_ERROR_INV_PROT ((ViStatus)0xBFFF0079)
/** The specified mode is invalid. */
#define VI_ERROR_INV_MODE ((ViStatus)0xBFFF0091)
/** The current session did not have a lock on the resource. */
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009C)
/** The specified mechanism is not supported for the given event type. */
#define VI_ERROR_NSUP_MECH ((ViStatus)0xBFFF00A4)
/** A code library required by VISA could not be located or loaded. */
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009E)
/** The interface type is valid, but the specified interface number is not configured. */
#define VI_ERROR_INTF_NUM_NCONFIG ((ViStatus)0xBFFF00A5)
/** The connection for the given session has been lost. */
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)
/** This library's own error: bytes arrived from the instrument when nothing
   was asked of it (a reply had been read whole and nothing written since);
   they were dropped. The standard's error codes all lie below 0xBFFF0100
   (the last, the TLS ones, end at 0xBFFF00B4), so a code at 0x0F00 of the
   same range stays an error to every caller and meets none of them. */
#define VTX_VISA_ERROR_UNEXPECTED_DATA ((ViStatus)0xBFFF0F00)
/** This library's own error: the peer at a GPIB board's "++" controller
   address did not answer "++ver" as a controller does (it answered
   otherwise, or not at all), so it is not one; the open fails. The trace
   shows what answered. */
#define VTX_VISA_ERROR_NOT_CONTROLLER ((ViStatus)0xBFFF0F01)

/* ---- Instrument-driver statuses of the plug-and-play driver convention ---- */
/** Identification query not supported. */
#define VI_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFC0101)
/** Reset not supported. */
#define VI_WARN_NSUP_RESET ((ViStatus)0x3FFC0102)
/** Self-test not supported. */
#define VI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFC0103)
/** Error query not supported. */
#define VI_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFC0104)
/** Revision query not supported. */
#define VI_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFC0105)
/** Parameter 1 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER1 ((ViStatus)0xBFFC0001)
/** Parameter 2 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER2 ((ViStatus)0xBFFC0002)
/** Parameter 3 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER3 ((ViStatus)0xBFFC0003)
/** Parameter 4 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER4 ((ViStatus)0xBFFC0004)
/** Parameter 5 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER5 ((ViStatus)0xBFFC0005)
/** Parameter 6 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER6 ((ViStatus)0xBFFC0006)
/** Parameter 7 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER7 ((ViStatus)0xBFFC0007)
/** Parameter 8 out of range, or error trying to set it. */
#define VI_ERROR_PARAMETER8 ((ViStatus)0xBFFC0008)
/** Instrument identification query failed. */
#define VI_ERROR_FAIL_ID_QUERY ((ViStatus)0xBFFC0011)
/** Error interpreting the instrument's response. */
#define VI_ERROR_INV_RESPONSE ((ViStatus)0xBFFC0012)

/* ---- Attributes ---- */
/** The resource class, such as "INSTR", "INTFC" or "SOCKET" (read-only). */
#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001)
/** The resource name (read-only). */
#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002)
/** This library's version (1.1.0 is 0x00100100). */
#define VI_ATTR_RSRC_IMPL_VERSION ((ViAttr)0x3FFF0003)
/** @ref VI_NO_LOCK, @ref VI_EXCLUSIVE_LOCK or @ref VI_SHARED_LOCK. */
#define VI_ATTR_RSRC_LOCK_STATE ((ViAttr)0x3FFF0004)
/** Length of the event queue: 50, settable. */
#define VI_ATTR_MAX_QUEUE_LENGTH ((ViAttr)0x3FFF0005)
/** The caller's 32-bit value. */
#define VI_ATTR_USER_DATA_32 ((ViAttr)0x3FFF0007)
/** The caller's 64-bit value. */
#define VI_ATTR_USER_DATA_64 ((ViAttr)0x3FFF000A)
/** GPIB: true (the controller addresses every transfer). */
#define VI_ATTR_GPIB_READDR_EN ((ViAttr)0x3FFF001B)
/** False; true is refused. */
#define VI_ATTR_DMA_ALLOW_EN ((ViAttr)0x3FFF001E)
/** Size of the formatted-I/O read buffer (set by viSetBuf()). */
#define VI_ATTR_RD_BUF_SIZE ((ViAttr)0x3FFF002B)
/** Size of the formatted-I/O write buffer (set by viSetBuf()). */
#define VI_ATTR_WR_BUF_SIZE ((ViAttr)0x3FFF002E)
/** The resource manager session the session was opened from (read-only). */
#define VI_ATTR_RM_SESSION ((ViAttr)0x3FFF00C4)
/** The interface's name (read-only). */
#define VI_ATTR_INTF_INST_NAME ((ViAttr)0xBFFF00E9)
/** The VISA version implemented: @ref VI_SPEC_VERSION. */
#define VI_ATTR_RSRC_SPEC_VERSION ((ViAttr)0x3FFF0170)
/** The implementation's name. */
#define VI_ATTR_RSRC_MANF_NAME ((ViAttr)0xBFFF0174)
/** GPIB: @ref VI_STATE_UNKNOWN (the line cannot be read). */
#define VI_ATTR_GPIB_REN_STATE ((ViAttr)0x3FFF0181)
/** GPIB: false; true is refused. */
#define VI_ATTR_GPIB_UNADDR_EN ((ViAttr)0x3FFF0184)
/** False, settable (no file operation uses it). */
#define VI_ATTR_FILE_APPEND_EN ((ViAttr)0x3FFF0192)
/** SOCKET and TCPIP INSTR: the host as named ("" for a numeric one). */
#define VI_ATTR_TCPIP_HOSTNAME ((ViAttr)0xBFFF0196)
/** The type of an event from viWaitOnEvent(). */
#define VI_ATTR_EVENT_TYPE ((ViAttr)0x3FFF4010)
/** An I/O completion or exception event: the status of its operation. */
#define VI_ATTR_STATUS ((ViAttr)0x3FFF4025)
/** An I/O completion event: the job of viReadAsync() or viWriteAsync(). */
#define VI_ATTR_JOB_ID ((ViAttr)0x3FFF4006)
/** An I/O completion event: the bytes transferred, as a ViUInt32. */
#define VI_ATTR_RET_COUNT_32 ((ViAttr)0x3FFF4026)
/** An I/O completion event: the bytes transferred, as a ViUInt64. */
#define VI_ATTR_RET_COUNT_64 ((ViAttr)0x3FFF4028)
/** An I/O completion event: the bytes transferred (the 64-bit form, as ViBusSize). */
#define VI_ATTR_RET_COUNT VI_ATTR_RET_COUNT_64
/** An I/O completion event: the caller's buffer of the transfer (a ViBuf). */
#define VI_ATTR_BUFFER ((ViAttr)0x3FFF4027)
/** An I/O completion or exception event: the name of its operation (a string). */
#define VI_ATTR_OPER_NAME ((ViAttr)0xBFFF4042)
/** Whether a write ends with END. */
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016)
/** The termination character of reads. */
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)
/** The time-out of every operation in milliseconds (default 2000). */
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)
/** ASRL: baud rate. */
#define VI_ATTR_ASRL_BAUD ((ViAttr)0x3FFF0021)
/** ASRL: data bits, 5 to 8. */
#define VI_ATTR_ASRL_DATA_BITS ((ViAttr)0x3FFF0022)
/** ASRL: parity (`VI_ASRL_PAR_...`). */
#define VI_ATTR_ASRL_PARITY ((ViAttr)0x3FFF0023)
/** ASRL: stop bits (`VI_ASRL_STOP_...`). */
#define VI_ATTR_ASRL_STOP_BITS ((ViAttr)0x3FFF0024)
/** ASRL: flow control (`VI_ASRL_FLOW_...`). */
#define VI_ATTR_ASRL_FLOW_CNTRL ((ViAttr)0x3FFF0025)
/** ASRL: what ends a read (`VI_ASRL_END_...`). */
#define VI_ATTR_ASRL_END_IN ((ViAttr)0x3FFF00B3)
/** ASRL: what ends a write (`VI_ASRL_END_...`). */
#define VI_ATTR_ASRL_END_OUT ((ViAttr)0x3FFF00B4)
/** The I/O protocol: @ref VI_PROT_NORMAL, or @ref VI_PROT_4882_STRS on SOCKET and ASRL. */
#define VI_ATTR_IO_PROT ((ViAttr)0x3FFF001C)
/** When the read buffer is flushed (`VI_FLUSH_...`). */
#define VI_ATTR_RD_BUF_OPER_MODE ((ViAttr)0x3FFF002A)
/** When the write buffer is flushed (`VI_FLUSH_...`). */
#define VI_ATTR_WR_BUF_OPER_MODE ((ViAttr)0x3FFF002D)
/** Whether END is ignored on reads. */
#define VI_ATTR_SUPPRESS_END_EN ((ViAttr)0x3FFF0036)
/** Whether a read ends at @ref VI_ATTR_TERMCHAR (true from the start on SOCKET). */
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038)
/** The interface type (`VI_INTF_...`, read-only). */
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)
/** GPIB: the primary address. */
#define VI_ATTR_GPIB_PRIMARY_ADDR ((ViAttr)0x3FFF0172)
/** GPIB: the secondary address (@ref VI_NO_SEC_ADDR when none). */
#define VI_ATTR_GPIB_SECONDARY_ADDR ((ViAttr)0x3FFF0173)
/** The board number (read-only). */
#define VI_ATTR_INTF_NUM ((ViAttr)0x3FFF0176)
/** SOCKET and TCPIP INSTR: the peer's numeric address. */
#define VI_ATTR_TCPIP_ADDR ((ViAttr)0xBFFF0195)
/** SOCKET: the port. */
#define VI_ATTR_TCPIP_PORT ((ViAttr)0x3FFF0197)
/** SOCKET: true (read-only). */
#define VI_ATTR_TCPIP_NODELAY ((ViAttr)0x3FFF019A)
/** SOCKET: false; true is refused. */
#define VI_ATTR_TCPIP_KEEPALIVE ((ViAttr)0x3FFF019B)
/** TCPIP INSTR: the LAN device name (`inst0` by default). */
#define VI_ATTR_TCPIP_DEVICE_NAME ((ViAttr)0xBFFF0199)
/** HiSLIP: whether the server works in overlapped mode (only that value can be set). */
#define VI_ATTR_TCPIP_HISLIP_OVERLAP_EN ((ViAttr)0x3FFF0300)
/** HiSLIP: the protocol version in use (0x00200000 for 2.0, read-only). */
#define VI_ATTR_TCPIP_HISLIP_VERSION ((ViAttr)0x3FFF0301)
/** HiSLIP: the largest message the client accepts, in KiB (default 1024). */
#define VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB ((ViAttr)0x3FFF0302)
/** TCPIP INSTR: whether the session is on HiSLIP (read-only). */
#define VI_ATTR_TCPIP_IS_HISLIP ((ViAttr)0x3FFF0303)
/** The implementer's id: 0x3FFF, which no registered id can be. */
#define VI_ATTR_RSRC_MANF_ID ((ViAttr)0x3FFF0175)
/** The trigger line: @ref VI_TRIG_SW, the only one. */
#define VI_ATTR_TRIG_ID ((ViAttr)0x3FFF0177)
/** ASRL: the bytes a read would find at once (read-only). */
#define VI_ATTR_ASRL_AVAIL_NUM ((ViAttr)0x3FFF00AC)

/* viGpibControlREN modes */
#define VI_GPIB_REN_DEASSERT 0           /**< Release REN. */
#define VI_GPIB_REN_ASSERT 1             /**< Assert REN. */
#define VI_GPIB_REN_DEASSERT_GTL 2       /**< Release REN and send go-to-local. */
#define VI_GPIB_REN_ASSERT_ADDRESS 3     /**< Assert REN and address the device. */
#define VI_GPIB_REN_ASSERT_LLO 4         /**< Assert REN and send local lockout. */
#define VI_GPIB_REN_ASSERT_ADDRESS_LLO 5 /**< Address the device and send local lockout. */
#define VI_GPIB_REN_ADDRESS_GTL 6        /**< Send go-to-local to the device. */

/* I/O protocols (VI_ATTR_IO_PROT) */
#define VI_PROT_NORMAL 1 /**< Plain message I/O. */
/** IEEE 488.2 strings: viReadSTB() and viAssertTrigger() as `*STB?` and `*TRG`. */
#define VI_PROT_4882_STRS 4
#define VI_TRIG_PROT_DEFAULT 0 /**< The default trigger protocol of viAssertTrigger(). */

/* Trigger lines (VI_ATTR_TRIG_ID) */
#define VI_TRIG_SW (-1) /**< The software trigger. */

/* Line states */
#define VI_STATE_ASSERTED 1   /**< A line is asserted. */
#define VI_STATE_UNASSERTED 0 /**< A line is not asserted. */
#define VI_STATE_UNKNOWN (-1) /**< A line's state cannot be read. */

/* Events and their mechanisms */
/** A service request. */
#define VI_EVENT_SERVICE_REQ ((ViEventType)0x3FFF200B)
/** An asynchronous transfer ended. */
#define VI_EVENT_IO_COMPLETION ((ViEventType)0x3FFF2009)
/** An operation failed (handlers only). */
#define VI_EVENT_EXCEPTION ((ViEventType)0xBFFF200E)
/** Every enabled event type. */
#define VI_ALL_ENABLED_EVENTS ((ViEventType)0x3FFF7FFF)
/** viUninstallHandler(): every handler of the event type. */
#define VI_ANY_HNDLR 0
#define VI_QUEUE 1         /**< Events are queued for viWaitOnEvent(). */
#define VI_HNDLR 2         /**< Events call a handler. */
#define VI_SUSPEND_HNDLR 4 /**< Events are held for a suspended handler. */
#define VI_ALL_MECH 0xFFFF /**< Every mechanism. */

/* The VISA version this library implements (7.1) */
#define VI_SPEC_VERSION 0x00700100u /**< The VISA version this library implements (7.1). */

#define VI_TMO_IMMEDIATE 0          /**< A time-out that does not wait. */
#define VI_TMO_INFINITE 0xFFFFFFFFu /**< A time-out that waits for ever. */
#define VI_NO_SEC_ADDR 0xFFFF       /**< No secondary address. */
#define VI_INTF_GPIB 1              /**< GPIB interface. */
#define VI_INTF_ASRL 4              /**< Serial interface. */
#define VI_INTF_TCPIP 6             /**< TCP/IP interface. */

/* Serial settings (VI_ATTR_ASRL_*) */
#define VI_ASRL_PAR_NONE 0      /**< No parity. */
#define VI_ASRL_PAR_ODD 1       /**< Odd parity. */
#define VI_ASRL_PAR_EVEN 2      /**< Even parity. */
#define VI_ASRL_PAR_MARK 3      /**< Mark parity (not supported). */
#define VI_ASRL_PAR_SPACE 4     /**< Space parity (not supported). */
#define VI_ASRL_STOP_ONE 10     /**< One stop bit. */
#define VI_ASRL_STOP_ONE5 15    /**< 1.5 stop bits (not supported). */
#define VI_ASRL_STOP_TWO 20     /**< Two stop bits. */
#define VI_ASRL_FLOW_NONE 0     /**< No flow control. */
#define VI_ASRL_FLOW_XON_XOFF 1 /**< XON/XOFF flow control. */
#define VI_ASRL_FLOW_RTS_CTS 2  /**< RTS/CTS flow control. */
#define VI_ASRL_FLOW_DTR_DSR 4  /**< DTR/DSR flow control (not supported). */
#define VI_ASRL_END_NONE 0      /**< Nothing ends the message. */
#define VI_ASRL_END_LAST_BIT 1  /**< The ninth bit ends the message (not supported). */
#define VI_ASRL_END_TERMCHAR 2  /**< The termination character ends the message. */
#define VI_ASRL_END_BREAK 3     /**< A break ends a written message. */

/* Buffer operation modes */
#define VI_FLUSH_ON_ACCESS 1 /**< Flush the buffer on every formatted operation. */
#define VI_FLUSH_WHEN_FULL 2 /**< Flush the write buffer when it is full. */
#define VI_FLUSH_DISABLE 3   /**< Flush only when asked (viFlush()). */

/* Buffer masks for viSetBuf and viFlush */
#define VI_READ_BUF 1             /**< The formatted-I/O read buffer. */
#define VI_WRITE_BUF 2            /**< The formatted-I/O write buffer. */
#define VI_READ_BUF_DISCARD 4     /**< Drop the read buffer. */
#define VI_WRITE_BUF_DISCARD 8    /**< Drop the write buffer. */
#define VI_IO_IN_BUF 16           /**< The low-level receive buffer. */
#define VI_IO_OUT_BUF 32          /**< The low-level transmit buffer. */
#define VI_IO_IN_BUF_DISCARD 64   /**< Drop the receive buffer. */
#define VI_IO_OUT_BUF_DISCARD 128 /**< Drop the transmit buffer. */

/* Access modes */
#define VI_NO_LOCK 0        /**< Open without a lock. */
#define VI_EXCLUSIVE_LOCK 1 /**< An exclusive lock. */
/** A shared lock, held by the sessions that give the same access key. */
#define VI_SHARED_LOCK 2
#define VI_LOAD_CONFIG 4 /**< Load the configured attribute values. */

/** The size of the buffer for a resource name from viFindRsrc() and viFindNext(). */
#define VI_FIND_BUFLEN 256

/* ---- Entry points: the standard operations, plain C ABI ---- */
/* Removes the parentheses of a parameter or argument list of the entry-point list. */
#define VTX_VISA_UNPAREN(...) __VA_ARGS__

#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) ret name params;
#define VTX_VISA_VARIADIC(name, vname, params, last, args) \
    ViStatus name(VTX_VISA_UNPAREN params, ...);
/* What each entry point does, for the reference that `make docs` builds; a row added to the
 * list needs its block here (the build of the reference fails without one). */
/* Resource manager and sessions */
/** @fn ViStatus viOpenDefaultRM(ViPSession sesn)
 * Opens a session to the default resource manager, from which instrument sessions are opened. */
/** @fn ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
 *      ViPSession vi)
 * Opens a session to the resource named by @p name (the resource syntax is in docs/visa.md);
 * @p mode may ask for @ref VI_EXCLUSIVE_LOCK or @ref VI_SHARED_LOCK, held within @p timeout
 * milliseconds. */
/** @fn ViStatus viClose(ViObject vi)
 * Closes a session, a find list or an event; closing a resource manager closes its sessions, find
 * lists and events. */
/** @fn ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
 *      ViChar desc[])
 * Lists the resources that match the expression @p expr (the standard's expression syntax, any
 * case): the first match in @p desc, the count, and a find list for viFindNext(). Configured GPIB
 * boards and the instruments that answer a serial poll are found; sockets cannot be discovered. */
/** @fn ViStatus viFindNext(ViFindList vi, ViChar desc[])
 * Gives the next resource of a find list made by viFindRsrc(). */
/** @fn ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
 *      ViPUInt16 intfNum)
 * Parses a resource string: interface type and board number. */
/** @fn ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
 *      ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
 *      ViChar aliasIfExists[])
 * Parses a resource string: interface type, board number, resource class, canonical name and alias
 * (always ""). */
/* Locking */
/** @fn ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout,
 *      ViConstKeyId requestedKey, ViChar accessKey[])
 * Locks a resource against the other sessions of this process (an exclusive lock on a VXI-11
 * resource is also the device's own); locks nest. */
/** @fn ViStatus viUnlock(ViSession vi)
 * Gives back one level of a lock taken with viLock(). */
/* Events */
/** @fn ViStatus viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
 *      ViEventFilter context)
 * Enables an event type by @ref VI_QUEUE, @ref VI_HNDLR or @ref VI_SUSPEND_HNDLR (the queue with
 * one of the other two): @ref VI_EVENT_SERVICE_REQ where the road has service requests (GPIB,
 * TCPIP INSTR, HiSLIP; no handlers on a GPIB bus found by polling), @ref VI_EVENT_IO_COMPLETION
 * on message-based sessions, @ref VI_EVENT_EXCEPTION (handlers only) on every instrument
 * session. */
/** @fn ViStatus viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
 * Disables an event type enabled with viEnableEvent(). */
/** @fn ViStatus viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism)
 * Drops the queued events of a type (@ref VI_QUEUE), or those held for a suspended handler
 * (@ref VI_SUSPEND_HNDLR). */
/** @fn ViStatus viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
 *      ViPEventType outEventType, ViPEvent outContext)
 * Waits up to @p timeout milliseconds for a queued event (on GPIB, a service request found by
 * polling the SRQ line; on the LAN roads, one the instrument sends). The session stays usable by
 * other threads meanwhile. */
/** @fn ViStatus viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
 *      ViAddr userHandle)
 * Installs an event handler; handlers enabled with @ref VI_HNDLR are called on a thread of the
 * library's, one at a time per session, the most recently installed first, until one returns
 * @ref VI_SUCCESS_NCHAIN. */
/** @fn ViStatus viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
 *      ViAddr userHandle)
 * Removes the handler installed with this function and user handle (@ref VI_ANY_HNDLR for every
 * handler of the type); @ref VI_ERROR_INV_HNDLR_REF when none matches. */
/* Attributes */
/** @fn ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue)
 * Sets an attribute (`VI_ATTR_...`) of a session. */
/** @fn ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue)
 * Reads an attribute (`VI_ATTR_...`) of a session into @p attrValue, whose size is the attribute's
 * type. */
/* Basic and formatted I/O */
/** @fn ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size)
 * Sets the size of the formatted-I/O read or write buffer (@ref VI_READ_BUF, @ref VI_WRITE_BUF). */
/** @fn ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
 * Writes @p cnt bytes; the message ends with END while @ref VI_ATTR_SEND_END_EN is true (a socket
 * sends exactly the bytes given). */
/** @fn ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
 * Reads up to @p cnt bytes: to END (@ref VI_SUCCESS), to the termination character while @ref
 * VI_ATTR_TERMCHAR_EN is true (@ref VI_SUCCESS_TERM_CHAR) or to the count (@ref
 * VI_SUCCESS_MAX_CNT, the rest stays for the next read). */
/** @fn ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params)
 * viPrintf() over a `va_list`. */
/** @fn ViStatus viVScanf(ViSession vi, ViConstString readFmt, ViVAList params)
 * viScanf() over a `va_list`. */
/** @fn ViStatus viPrintf(ViSession vi, ViConstString writeFmt, ...)
 * Formats C conversions into the write buffer, independently of the locale; a text ending in a
 * line feed is sent at once with END. */
/** @fn ViStatus viScanf(ViSession vi, ViConstString readFmt, ...)
 * Reads from the read buffer and scans C conversions (and `%t`, `%T`), independently of the
 * locale; a reply that does not match gives @ref VI_ERROR_INP_PROT_VIOL. */
/** @fn ViStatus viFlush(ViSession vi, ViUInt16 mask)
 * Sends (@ref VI_WRITE_BUF) or drops (@ref VI_READ_BUF_DISCARD, ...) the formatted-I/O buffers
 * named by @p mask. */
/** @fn ViStatus viClear(ViSession vi)
 * Clears the device: on GPIB a device clear; on a socket, what arrives is dropped until the peer
 * has been quiet for 100 ms. */
/** @fn ViStatus viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPJobId jobId)
 * Starts a read of up to @p cnt bytes into @p buf (valid until its completion) on the library's
 * thread, after the session's earlier asynchronous jobs; its end is a
 * @ref VI_EVENT_IO_COMPLETION event. */
/** @fn ViStatus viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPJobId jobId)
 * Starts a write of @p cnt bytes from @p buf (valid until its completion), as viReadAsync(). */
/** @fn ViStatus viReadToFile(ViSession vi, ViConstString filename, ViUInt32 cnt, ViPUInt32 retCnt)
 * Read into a file: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viWriteFromFile(ViSession vi, ViConstString filename, ViUInt32 cnt,
 *      ViPUInt32 retCnt)
 * Write from a file: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol)
 * Triggers the device: on GPIB a group execute trigger; on a socket or serial port `*TRG` while
 * @ref VI_ATTR_IO_PROT is @ref VI_PROT_4882_STRS. */
/** @fn ViStatus viReadSTB(ViSession vi, ViPUInt16 status)
 * Reads the status byte: on GPIB a serial poll; on a socket or serial port `*STB?` while @ref
 * VI_ATTR_IO_PROT is @ref VI_PROT_4882_STRS. */
/** @fn ViStatus viTerminate(ViSession vi, ViUInt16 degree, ViJobId jobId)
 * Ends the asynchronous job @p jobId (@ref VI_NULL for every job of the session); its completion
 * event says @ref VI_ERROR_ABORT. A job already running completes its transfer first. */
/** @fn ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
 * Writes raw bytes through the formatted-I/O write buffer. */
/** @fn ViStatus viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt)
 * Reads raw bytes through the formatted-I/O read buffer. */
/** @fn ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt,
 *      ViVAList params)
 * viQueryf() over a `va_list`. */
/** @fn ViStatus viQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ...)
 * Formats and sends a query as viPrintf() does, then scans one reply as viScanf() does. */
/* GPIB and other interface operations */
/** @fn ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode)
 * Controls the GPIB remote enable line: asserting, local lockout and go-to-local; the modes the
 * controller cannot do give @ref VI_ERROR_NSUP_MODE. */
/** @fn ViStatus viGpibControlATN(ViSession vi, ViUInt16 mode)
 * GPIB attention line: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viGpibSendIFC(ViSession vi)
 * Sends interface clear on a GPIB board (`GPIB<n>::INTFC`). */
/** @fn ViStatus viGpibCommand(ViSession vi, ViConstBuf cmd, ViUInt32 cnt, ViPUInt32 retCnt)
 * GPIB command bytes: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viGpibPassControl(ViSession vi, ViUInt16 primAddr, ViUInt16 secAddr)
 * GPIB pass control: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viAssertIntrSignal(ViSession vi, ViInt16 mode, ViUInt32 statusID)
 * Interrupt signal: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viAssertUtilSignal(ViSession vi, ViUInt16 line)
 * Utility signal: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMapTrigger(ViSession vi, ViInt16 trigSrc, ViInt16 trigDest, ViUInt16 mode)
 * Trigger mapping: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viUnmapTrigger(ViSession vi, ViInt16 trigSrc, ViInt16 trigDest)
 * Trigger mapping: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viVxiCommandQuery(ViSession vi, ViUInt16 mode, ViUInt32 cmd, ViPUInt32 response)
 * VXI word-serial command: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viUsbControlOut(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest,
 *      ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViConstBuf buf)
 * USB control transfer: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viUsbControlIn(ViSession vi, ViInt16 bmRequestType, ViInt16 bRequest,
 *      ViUInt16 wValue, ViUInt16 wIndex, ViUInt16 wLength, ViPBuf buf, ViPUInt16 retCnt)
 * USB control transfer: not supported (@ref VI_ERROR_NSUP_OPER). */
/* Register-based operations (no register-based resources here) */
/** @fn ViStatus viIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt8 val)
 * Register-based 8-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt8 val)
 * Register-based 8-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt8 buf)
 * Register-based 8-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut8(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt8 buf)
 * Register-based 8-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt8 val)
 * Register-based 8-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt8 val)
 * Register-based 8-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
 *      ViAUInt8 buf)
 * Register-based 8-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut8Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
 *      ViAUInt8 buf)
 * Register-based 8-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt16 val)
 * Register-based 16-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt16 val)
 * Register-based 16-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt16 buf)
 * Register-based 16-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut16(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt16 buf)
 * Register-based 16-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt16 val)
 * Register-based 16-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt16 val)
 * Register-based 16-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
 *      ViAUInt16 buf)
 * Register-based 16-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut16Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,
 *      ViBusSize length, ViAUInt16 buf)
 * Register-based 16-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt32 val)
 * Register-based 32-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt32 val)
 * Register-based 32-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt32 buf)
 * Register-based 32-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut32(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt32 buf)
 * Register-based 32-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt32 val)
 * Register-based 32-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt32 val)
 * Register-based 32-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
 *      ViAUInt32 buf)
 * Register-based 32-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut32Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,
 *      ViBusSize length, ViAUInt32 buf)
 * Register-based 32-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViPUInt64 val)
 * Register-based 64-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViUInt64 val)
 * Register-based 64-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt64 buf)
 * Register-based 64-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut64(ViSession vi, ViUInt16 space, ViBusAddress offset, ViBusSize length,
 *      ViAUInt64 buf)
 * Register-based 64-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViPUInt64 val)
 * Register-based 64-bit read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViUInt64 val)
 * Register-based 64-bit write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveIn64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset, ViBusSize length,
 *      ViAUInt64 buf)
 * Register-based 64-bit block read: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveOut64Ex(ViSession vi, ViUInt16 space, ViBusAddress64 offset,
 *      ViBusSize length, ViAUInt64 buf)
 * Register-based 64-bit block write: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMove(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset, ViUInt16 srcWidth,
 *      ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth, ViBusSize srcLength)
 * Register-based move: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMoveAsync(ViSession vi, ViUInt16 srcSpace, ViBusAddress srcOffset,
 *      ViUInt16 srcWidth, ViUInt16 destSpace, ViBusAddress destOffset, ViUInt16 destWidth,
 *      ViBusSize srcLength, ViPJobId jobId)
 * Register-based move: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMapAddress(ViSession vi, ViUInt16 mapSpace, ViBusAddress mapOffset,
 *      ViBusSize mapSize, ViBoolean access, ViAddr suggested, ViPAddr address)
 * Address mapping: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viUnmapAddress(ViSession vi)
 * Address mapping: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMemAlloc(ViSession vi, ViBusSize size, ViPBusAddress offset)
 * Device memory: not supported (@ref VI_ERROR_NSUP_OPER). */
/** @fn ViStatus viMemFree(ViSession vi, ViBusAddress offset)
 * Device memory: not supported (@ref VI_ERROR_NSUP_OPER). */
/* Status descriptions */
/** @fn ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[])
 * Writes the text of @p status into @p desc (256 bytes); a status it does not know gives @ref
 * VI_WARN_UNKNOWN_STATUS. */
#include "platform/visa_entry_points.def"

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_VISA_H */
