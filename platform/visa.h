/* Our own declarations of the VISA I/O interface that this system relies on:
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
typedef unsigned int ViUInt32;
typedef int ViInt32;
typedef unsigned short ViUInt16;
typedef short ViInt16;
typedef unsigned char ViUInt8;
typedef signed char ViInt8;
typedef char ViChar;
typedef unsigned char ViByte;
typedef float ViReal32;
typedef double ViReal64;
typedef unsigned long long ViUInt64;
typedef long long ViInt64;
typedef ViUInt16 ViBoolean;
typedef ViInt32 ViStatus;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
typedef ViUInt64 ViAttrState; /* 64 bits on 64-bit platforms */
typedef unsigned char *ViBuf;
typedef unsigned char *ViPBuf;
typedef const unsigned char *ViConstBuf;
typedef char *ViString;
typedef const char *ViConstString;
typedef char *ViRsrc;
typedef const char *ViConstRsrc;
typedef void *ViAddr;
typedef ViSession *ViPSession;
typedef ViUInt32 *ViPUInt32;
typedef ViInt32 *ViPInt32;
typedef ViStatus *ViPStatus;
typedef va_list ViVAList;
typedef ViUInt16 *ViPUInt16;
typedef ViUInt8 *ViPUInt8;
typedef ViUInt64 *ViPUInt64;
typedef ViUInt8 *ViAUInt8;
typedef ViUInt16 *ViAUInt16;
typedef ViUInt32 *ViAUInt32;
typedef ViUInt64 *ViAUInt64;
typedef ViAddr *ViPAddr;
typedef ViUInt32 ViVersion;
typedef ViUInt32 ViEventType;
typedef ViEventType *ViPEventType;
typedef ViUInt32 ViEventFilter;
typedef ViObject ViEvent;
typedef ViEvent *ViPEvent;
typedef ViObject ViFindList;
typedef ViFindList *ViPFindList;
typedef ViUInt32 ViJobId;
typedef ViJobId *ViPJobId;
typedef ViChar *ViKeyId;
typedef const ViChar *ViConstKeyId;
typedef ViUInt64 ViBusAddress; /* 64 bits on 64-bit platforms */
typedef ViUInt64 ViBusSize;
typedef ViUInt64 ViBusAddress64;
typedef ViBusAddress *ViPBusAddress;
typedef ViStatus (*ViHndlr)(ViSession vi, ViEventType eventType, ViEvent event, ViAddr userHandle);

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
#define VI_SUCCESS 0

/* ---- Completion and warning statuses ---- */
#define VI_SUCCESS_EVENT_EN ((ViStatus)0x3FFF0002)
#define VI_SUCCESS_EVENT_DIS ((ViStatus)0x3FFF0003)
#define VI_SUCCESS_QUEUE_EMPTY ((ViStatus)0x3FFF0004)
#define VI_WARN_QUEUE_OVERFLOW ((ViStatus)0x3FFF000C)
#define VI_SUCCESS_QUEUE_NEMPTY ((ViStatus)0x3FFF0080)
#define VI_SUCCESS_NESTED_SHARED ((ViStatus)0x3FFF0099)
#define VI_SUCCESS_NESTED_EXCLUSIVE ((ViStatus)0x3FFF009A)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_WARN_NULL_OBJECT ((ViStatus)0x3FFF0082)
#define VI_WARN_NSUP_ATTR_STATE ((ViStatus)0x3FFF0084)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)
#define VI_WARN_NSUP_BUF ((ViStatus)0x3FFF0088)

/* ---- Error statuses ---- */
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_INV_SESSION ((ViStatus)0xBFFF000E)
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000F)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_INV_ACC_MODE ((ViStatus)0xBFFF0013)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_CLOSING_FAILED ((ViStatus)0xBFFF0016)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_INV_LOCK_TYPE ((ViStatus)0xBFFF0020)
#define VI_ERROR_INV_ACCESS_KEY ((ViStatus)0xBFFF0021)
#define VI_ERROR_INV_EVENT ((ViStatus)0xBFFF0026)
#define VI_ERROR_INV_MECH ((ViStatus)0xBFFF0027)
#define VI_ERROR_HNDLR_NINSTALLED ((ViStatus)0xBFFF0028)
#define VI_ERROR_INV_HNDLR_REF ((ViStatus)0xBFFF0029)
#define VI_ERROR_INV_CONTEXT ((ViStatus)0xBFFF002A)
#define VI_ERROR_NENABLED ((ViStatus)0xBFFF002F)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
#define VI_ERROR_RAW_WR_PROT_VIOL ((ViStatus)0xBFFF0034)
#define VI_ERROR_RAW_RD_PROT_VIOL ((ViStatus)0xBFFF0035)
#define VI_ERROR_OUTP_PROT_VIOL ((ViStatus)0xBFFF0036)
#define VI_ERROR_INP_PROT_VIOL ((ViStatus)0xBFFF0037)
#define VI_ERROR_BERR ((ViStatus)0xBFFF0038)
#define VI_ERROR_INV_SETUP ((ViStatus)0xBFFF003A)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030)
#define VI_ERROR_ALLOC ((ViStatus)0xBFFF003C)
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF003D)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_INV_FMT ((ViStatus)0xBFFF003F)
#define VI_ERROR_NSUP_FMT ((ViStatus)0xBFFF0041)
#define VI_ERROR_NSUP_MODE ((ViStatus)0xBFFF0046)
#define VI_ERROR_NLISTENERS ((ViStatus)0xBFFF005F)
#define VI_ERROR_NCIC ((ViStatus)0xBFFF0060)
#define VI_ERROR_NSYS_CNTLR ((ViStatus)0xBFFF0061)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_USER_BUF ((ViStatus)0xBFFF0071)
#define VI_ERROR_INV_PARAMETER ((ViStatus)0xBFFF0078)
#define VI_ERROR_INV_SIZE ((ViStatus)0xBFFF007B)
#define VI_ERROR_NIMPL_OPER ((ViStatus)0xBFFF0081)
#define VI_ERROR_INV_LENGTH ((ViStatus)0xBFFF0083)
#define VI_ERROR_INV_PROT ((ViStatus)0xBFFF0079)
#define VI_ERROR_INV_MODE ((ViStatus)0xBFFF0091)
#define VI_ERROR_SESN_NLOCKED ((ViStatus)0xBFFF009C)
#define VI_ERROR_NSUP_MECH ((ViStatus)0xBFFF00A4)
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009E)
#define VI_ERROR_INTF_NUM_NCONFIG ((ViStatus)0xBFFF00A5)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)
/* This library's own error: bytes arrived from the instrument when nothing
   was asked of it (a reply had been read whole and nothing written since);
   they were dropped. The standard's error codes all lie below 0xBFFF0100
   (the last, the TLS ones, end at 0xBFFF00B4), so a code at 0x0F00 of the
   same range stays an error to every caller and meets none of them. */
#define VTX_VISA_ERROR_UNEXPECTED_DATA ((ViStatus)0xBFFF0F00)

/* ---- Instrument-driver statuses of the plug-and-play driver convention ---- */
#define VI_WARN_NSUP_ID_QUERY ((ViStatus)0x3FFC0101)
#define VI_WARN_NSUP_RESET ((ViStatus)0x3FFC0102)
#define VI_WARN_NSUP_SELF_TEST ((ViStatus)0x3FFC0103)
#define VI_WARN_NSUP_ERROR_QUERY ((ViStatus)0x3FFC0104)
#define VI_WARN_NSUP_REV_QUERY ((ViStatus)0x3FFC0105)
#define VI_ERROR_PARAMETER1 ((ViStatus)0xBFFC0001)
#define VI_ERROR_PARAMETER2 ((ViStatus)0xBFFC0002)
#define VI_ERROR_PARAMETER3 ((ViStatus)0xBFFC0003)
#define VI_ERROR_PARAMETER4 ((ViStatus)0xBFFC0004)
#define VI_ERROR_PARAMETER5 ((ViStatus)0xBFFC0005)
#define VI_ERROR_PARAMETER6 ((ViStatus)0xBFFC0006)
#define VI_ERROR_PARAMETER7 ((ViStatus)0xBFFC0007)
#define VI_ERROR_PARAMETER8 ((ViStatus)0xBFFC0008)
#define VI_ERROR_FAIL_ID_QUERY ((ViStatus)0xBFFC0011)
#define VI_ERROR_INV_RESPONSE ((ViStatus)0xBFFC0012)

/* ---- Attributes ---- */
#define VI_ATTR_RSRC_CLASS ((ViAttr)0xBFFF0001)
#define VI_ATTR_RSRC_NAME ((ViAttr)0xBFFF0002)
#define VI_ATTR_RSRC_IMPL_VERSION ((ViAttr)0x3FFF0003)
#define VI_ATTR_RSRC_LOCK_STATE ((ViAttr)0x3FFF0004)
#define VI_ATTR_MAX_QUEUE_LENGTH ((ViAttr)0x3FFF0005)
#define VI_ATTR_USER_DATA_32 ((ViAttr)0x3FFF0007)
#define VI_ATTR_USER_DATA_64 ((ViAttr)0x3FFF000A)
#define VI_ATTR_GPIB_READDR_EN ((ViAttr)0x3FFF001B)
#define VI_ATTR_DMA_ALLOW_EN ((ViAttr)0x3FFF001E)
#define VI_ATTR_RD_BUF_SIZE ((ViAttr)0x3FFF002B)
#define VI_ATTR_WR_BUF_SIZE ((ViAttr)0x3FFF002E)
#define VI_ATTR_RM_SESSION ((ViAttr)0x3FFF00C4)
#define VI_ATTR_INTF_INST_NAME ((ViAttr)0xBFFF00E9)
#define VI_ATTR_RSRC_SPEC_VERSION ((ViAttr)0x3FFF0170)
#define VI_ATTR_RSRC_MANF_NAME ((ViAttr)0xBFFF0174)
#define VI_ATTR_GPIB_REN_STATE ((ViAttr)0x3FFF0181)
#define VI_ATTR_GPIB_UNADDR_EN ((ViAttr)0x3FFF0184)
#define VI_ATTR_FILE_APPEND_EN ((ViAttr)0x3FFF0192)
#define VI_ATTR_TCPIP_HOSTNAME ((ViAttr)0xBFFF0196)
#define VI_ATTR_EVENT_TYPE ((ViAttr)0x3FFF4010)
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)
#define VI_ATTR_ASRL_BAUD ((ViAttr)0x3FFF0021)
#define VI_ATTR_ASRL_DATA_BITS ((ViAttr)0x3FFF0022)
#define VI_ATTR_ASRL_PARITY ((ViAttr)0x3FFF0023)
#define VI_ATTR_ASRL_STOP_BITS ((ViAttr)0x3FFF0024)
#define VI_ATTR_ASRL_FLOW_CNTRL ((ViAttr)0x3FFF0025)
#define VI_ATTR_ASRL_END_IN ((ViAttr)0x3FFF00B3)
#define VI_ATTR_ASRL_END_OUT ((ViAttr)0x3FFF00B4)
#define VI_ATTR_IO_PROT ((ViAttr)0x3FFF001C)
#define VI_ATTR_RD_BUF_OPER_MODE ((ViAttr)0x3FFF002A)
#define VI_ATTR_WR_BUF_OPER_MODE ((ViAttr)0x3FFF002D)
#define VI_ATTR_SUPPRESS_END_EN ((ViAttr)0x3FFF0036)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038)
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)
#define VI_ATTR_GPIB_PRIMARY_ADDR ((ViAttr)0x3FFF0172)
#define VI_ATTR_GPIB_SECONDARY_ADDR ((ViAttr)0x3FFF0173)
#define VI_ATTR_INTF_NUM ((ViAttr)0x3FFF0176)
#define VI_ATTR_TCPIP_ADDR ((ViAttr)0xBFFF0195)
#define VI_ATTR_TCPIP_PORT ((ViAttr)0x3FFF0197)
#define VI_ATTR_TCPIP_NODELAY ((ViAttr)0x3FFF019A)
#define VI_ATTR_TCPIP_KEEPALIVE ((ViAttr)0x3FFF019B)
#define VI_ATTR_TCPIP_DEVICE_NAME ((ViAttr)0xBFFF0199)
#define VI_ATTR_TCPIP_HISLIP_OVERLAP_EN ((ViAttr)0x3FFF0300)
#define VI_ATTR_TCPIP_HISLIP_VERSION ((ViAttr)0x3FFF0301)
#define VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB ((ViAttr)0x3FFF0302)
#define VI_ATTR_TCPIP_IS_HISLIP ((ViAttr)0x3FFF0303)
#define VI_ATTR_RSRC_MANF_ID ((ViAttr)0x3FFF0175)
#define VI_ATTR_TRIG_ID ((ViAttr)0x3FFF0177)
#define VI_ATTR_ASRL_AVAIL_NUM ((ViAttr)0x3FFF00AC)

/* viGpibControlREN modes */
#define VI_GPIB_REN_DEASSERT 0
#define VI_GPIB_REN_ASSERT 1
#define VI_GPIB_REN_DEASSERT_GTL 2
#define VI_GPIB_REN_ASSERT_ADDRESS 3
#define VI_GPIB_REN_ASSERT_LLO 4
#define VI_GPIB_REN_ASSERT_ADDRESS_LLO 5
#define VI_GPIB_REN_ADDRESS_GTL 6

/* I/O protocols (VI_ATTR_IO_PROT) */
#define VI_PROT_NORMAL 1
#define VI_PROT_4882_STRS 4
#define VI_TRIG_PROT_DEFAULT 0

/* Trigger lines (VI_ATTR_TRIG_ID) */
#define VI_TRIG_SW (-1)

/* Line states */
#define VI_STATE_ASSERTED 1
#define VI_STATE_UNASSERTED 0
#define VI_STATE_UNKNOWN (-1)

/* Events and their mechanisms */
#define VI_EVENT_SERVICE_REQ ((ViEventType)0x3FFF200B)
#define VI_ALL_ENABLED_EVENTS ((ViEventType)0x3FFF7FFF)
#define VI_QUEUE 1
#define VI_HNDLR 2
#define VI_SUSPEND_HNDLR 4
#define VI_ALL_MECH 0xFFFF

/* The VISA version this library implements (7.1) */
#define VI_SPEC_VERSION 0x00700100u

#define VI_TMO_IMMEDIATE 0
#define VI_TMO_INFINITE 0xFFFFFFFFu
#define VI_NO_SEC_ADDR 0xFFFF
#define VI_INTF_GPIB 1
#define VI_INTF_ASRL 4
#define VI_INTF_TCPIP 6

/* Serial settings (VI_ATTR_ASRL_*) */
#define VI_ASRL_PAR_NONE 0
#define VI_ASRL_PAR_ODD 1
#define VI_ASRL_PAR_EVEN 2
#define VI_ASRL_PAR_MARK 3
#define VI_ASRL_PAR_SPACE 4
#define VI_ASRL_STOP_ONE 10
#define VI_ASRL_STOP_ONE5 15
#define VI_ASRL_STOP_TWO 20
#define VI_ASRL_FLOW_NONE 0
#define VI_ASRL_FLOW_XON_XOFF 1
#define VI_ASRL_FLOW_RTS_CTS 2
#define VI_ASRL_FLOW_DTR_DSR 4
#define VI_ASRL_END_NONE 0
#define VI_ASRL_END_LAST_BIT 1
#define VI_ASRL_END_TERMCHAR 2
#define VI_ASRL_END_BREAK 3

/* Buffer operation modes */
#define VI_FLUSH_ON_ACCESS 1
#define VI_FLUSH_WHEN_FULL 2
#define VI_FLUSH_DISABLE 3

/* Buffer masks for viSetBuf and viFlush */
#define VI_READ_BUF 1
#define VI_WRITE_BUF 2
#define VI_READ_BUF_DISCARD 4
#define VI_WRITE_BUF_DISCARD 8
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_IO_IN_BUF_DISCARD 64
#define VI_IO_OUT_BUF_DISCARD 128

/* Access modes */
#define VI_NO_LOCK 0
#define VI_EXCLUSIVE_LOCK 1
#define VI_SHARED_LOCK 2
#define VI_LOAD_CONFIG 4

#define VI_FIND_BUFLEN 256

/* ---- Entry points: the standard operations, plain C ABI ---- */
/* Removes the parentheses of a parameter or argument list of the entry-point list. */
#define VTX_VISA_UNPAREN(...) __VA_ARGS__

#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) ret name params;
#define VTX_VISA_VARIADIC(name, vname, params, last, args) \
    ViStatus name(VTX_VISA_UNPAREN params, ...);
#include "platform/visa_entry_points.def"

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_VISA_H */
