// Texts of the VISA, instrument-driver and engine statuses: one table per set
// of codes, searched in turn.
#include "platform/status_text.h"

#include <charconv>
#include <cstring>
#include <iterator>

#include "platform/bounded_text.h"
#include "platform/ivi.h"

namespace {

struct StatusText {
    ViStatus code;
    const char *text;
};

// VISA completion and warning codes (0x3FFF....).
const StatusText kVisaCompletionTexts[] = {
    {VI_SUCCESS, "Operation completed successfully."},
    {(ViStatus)0x3FFF0002,
     "Specified event is already enabled for at least one of the specified mechanisms."},
    {(ViStatus)0x3FFF0003,
     "Specified event is already disabled for at least one of the specified mechanisms."},
    {(ViStatus)0x3FFF0004, "Operation completed successfully, but the queue was already empty."},
    {VI_SUCCESS_TERM_CHAR, "The specified termination character was read."},
    {VI_SUCCESS_MAX_CNT, "The number of bytes transferred is equal to the requested input count."},
    {(ViStatus)0x3FFF000C, "The event queue overflowed; some events were lost."},
    {(ViStatus)0x3FFF0077,
     "The specified configuration does not exist or could not be loaded; defaults are used."},
    {(ViStatus)0x3FFF007D,
     "Session opened successfully, but the device at the specified address is not responding."},
    {(ViStatus)0x3FFF007E,
     "The path from the trigger source to the destination is already mapped."},
    {(ViStatus)0x3FFF0080,
     "Wait terminated successfully on receipt of an event; more events are queued."},
    {VI_WARN_NULL_OBJECT, "The specified object reference is uninitialized."},
    {VI_WARN_NSUP_ATTR_STATE,
     "The attribute state is valid, but this implementation does not support it."},
    {VI_WARN_UNKNOWN_STATUS, "The status code passed to the operation could not be interpreted."},
    {VI_WARN_NSUP_BUF, "The specified I/O buffer type is not supported."},
    {(ViStatus)0x3FFF0098,
     "Event handled successfully; no further handlers of the chain were invoked."},
    {(ViStatus)0x3FFF0099,
     "Operation completed successfully; the session holds a nested shared lock."},
    {(ViStatus)0x3FFF009A,
     "Operation completed successfully; the session holds a nested exclusive lock."},
    {(ViStatus)0x3FFF009B, "The asynchronous operation was performed synchronously."},
    {(ViStatus)0x3FFF00A9,
     "The operation succeeded, but a lower-level driver did not implement the extended function."},
    {(ViStatus)0x3FFF00F0, "The server's certificate is not trusted."},
    {(ViStatus)0x3FFF00F1, "The server's certificate does not name the host that was connected."},
};

// VISA error codes (0xBFFF....).
const StatusText kVisaErrorTexts[] = {
    {VI_ERROR_SYSTEM_ERROR, "Unknown system error (miscellaneous error)."},
    {VI_ERROR_INV_OBJECT, "The given session or object reference is invalid."},
    {VI_ERROR_RSRC_LOCKED,
     "The resource is locked by another session; the requested access is denied."},
    {(ViStatus)0xBFFF0010, "Invalid expression specified for the search."},
    {VI_ERROR_RSRC_NFOUND,
     "Insufficient location information, or the resource is not present in the system."},
    {VI_ERROR_INV_RSRC_NAME, "Invalid resource reference (resource name syntax error)."},
    {VI_ERROR_INV_ACC_MODE, "Invalid access mode."},
    {VI_ERROR_TMO, "Timeout expired before the operation completed."},
    {VI_ERROR_CLOSING_FAILED, "The session or object reference could not be deallocated."},
    {(ViStatus)0xBFFF001B, "The specified degree is invalid."},
    {(ViStatus)0xBFFF001C, "The specified job identifier is invalid."},
    {VI_ERROR_NSUP_ATTR,
     "The specified attribute is not defined or not supported by the referenced resource."},
    {VI_ERROR_NSUP_ATTR_STATE,
     "The specified state of the attribute is not valid or is not supported."},
    {VI_ERROR_ATTR_READONLY, "The specified attribute is read-only."},
    {(ViStatus)0xBFFF0020, "The specified type of lock is not supported by this resource."},
    {(ViStatus)0xBFFF0021, "The access key to the specified resource is invalid."},
    {(ViStatus)0xBFFF0026, "The specified event type is not supported by the resource."},
    {(ViStatus)0xBFFF0027, "Invalid mechanism specified."},
    {(ViStatus)0xBFFF0028, "A handler was not installed."},
    {(ViStatus)0xBFFF0029, "The given handler reference is invalid."},
    {(ViStatus)0xBFFF002A, "The specified event context is invalid."},
    {(ViStatus)0xBFFF002D, "The event queue for the specified type has overflowed."},
    {(ViStatus)0xBFFF002F, "The session must be enabled for events of the specified type."},
    {(ViStatus)0xBFFF0030, "The operation was aborted."},
    {VI_ERROR_RAW_WR_PROT_VIOL, "Violation of the raw write protocol during the transfer."},
    {VI_ERROR_RAW_RD_PROT_VIOL, "Violation of the raw read protocol during the transfer."},
    {VI_ERROR_OUTP_PROT_VIOL, "Device reported an output protocol error during the transfer."},
    {VI_ERROR_INP_PROT_VIOL, "Device reported an input protocol error during the transfer."},
    {VI_ERROR_BERR, "Bus error during the transfer."},
    {(ViStatus)0xBFFF0039, "Unable to queue the operation: another operation is in progress."},
    {VI_ERROR_INV_SETUP,
     "Unable to start the operation because the setup is invalid (inconsistent attributes)."},
    {(ViStatus)0xBFFF003B, "Unable to queue the asynchronous operation."},
    {VI_ERROR_ALLOC, "Insufficient system resources to perform the necessary memory allocation."},
    {VI_ERROR_INV_MASK, "Invalid buffer mask specified."},
    {VI_ERROR_IO, "Could not perform the operation because of an I/O error."},
    {VI_ERROR_INV_FMT, "A format specifier in the format string is invalid."},
    {VI_ERROR_NSUP_FMT, "A format specifier in the format string is not supported."},
    {(ViStatus)0xBFFF0042, "The specified trigger line is currently in use."},
    {(ViStatus)0xBFFF0043, "The specified trigger line is not reserved."},
    {(ViStatus)0xBFFF0046, "The specified mode is not supported by this VISA implementation."},
    {(ViStatus)0xBFFF004A, "A service request has not been received for the session."},
    {(ViStatus)0xBFFF004E, "Invalid address space specified."},
    {(ViStatus)0xBFFF0051, "Invalid offset specified."},
    {(ViStatus)0xBFFF0052, "Invalid access width specified."},
    {(ViStatus)0xBFFF0054, "The specified offset is not accessible from this hardware."},
    {(ViStatus)0xBFFF0055, "Cannot support source and destination widths that differ."},
    {(ViStatus)0xBFFF0057, "The specified session is not currently mapped."},
    {(ViStatus)0xBFFF0059, "A previous response is still pending, causing a multiple query error."},
    {VI_ERROR_NLISTENERS, "No listeners are detected on the bus (no device at the address)."},
    {(ViStatus)0xBFFF0060, "The interface is not currently the controller in charge."},
    {(ViStatus)0xBFFF0061, "The interface is not the system controller."},
    {VI_ERROR_NSUP_OPER, "The session does not support this operation."},
    {(ViStatus)0xBFFF0068, "An interrupt is still pending from a previous call."},
    {(ViStatus)0xBFFF006A, "A parity error occurred during the transfer."},
    {(ViStatus)0xBFFF006B, "A framing error occurred during the transfer."},
    {(ViStatus)0xBFFF006C, "An overrun error occurred during the transfer: a character was lost."},
    {(ViStatus)0xBFFF006E,
     "The path from the trigger source to the destination is not currently mapped."},
    {(ViStatus)0xBFFF0070, "The specified offset is not properly aligned for the access width."},
    {VI_ERROR_USER_BUF,
     "A specified user buffer is not valid or cannot be accessed for the required size."},
    {(ViStatus)0xBFFF0072, "The resource is valid, but VISA cannot currently access it."},
    {(ViStatus)0xBFFF0076, "The specified width is not supported by this hardware."},
    {VI_ERROR_INV_PARAMETER, "The value of a parameter is invalid."},
    {(ViStatus)0xBFFF0079, "The protocol specified is invalid."},
    {VI_ERROR_INV_SIZE, "Invalid size of window specified."},
    {(ViStatus)0xBFFF0080, "The session already has a window mapped."},
    {VI_ERROR_NIMPL_OPER, "The given operation is not implemented."},
    {VI_ERROR_INV_LENGTH, "Invalid length specified."},
    {VI_ERROR_INV_MODE, "The specified mode is invalid."},
    {(ViStatus)0xBFFF009C, "The current session did not have a lock on the resource."},
    {(ViStatus)0xBFFF009D, "The device does not export any memory."},
    {VI_ERROR_LIBRARY_NFOUND, "A code library required by VISA could not be located or loaded."},
    {(ViStatus)0xBFFF009F, "The interface cannot generate an interrupt on the requested level."},
    {(ViStatus)0xBFFF00A0, "The value specified by the line parameter is invalid."},
    {(ViStatus)0xBFFF00A1, "An error occurred while trying to open the specified file."},
    {(ViStatus)0xBFFF00A2, "An error occurred while accessing the specified file."},
    {(ViStatus)0xBFFF00A3,
     "One of the specified lines is not supported by this VISA implementation."},
    {(ViStatus)0xBFFF00A4, "The specified mechanism is not supported for the given event type."},
    {VI_ERROR_INTF_NUM_NCONFIG,
     "The interface type is valid, but the specified interface number is not configured."},
    {VI_ERROR_CONN_LOST, "The connection for the given session has been lost."},
    {(ViStatus)0xBFFF00A7, "The remote machine does not exist or is not accepting connections."},
    {(ViStatus)0xBFFF00A8, "Access to the resource or remote machine is denied."},
    {(ViStatus)0xBFFF00B0, "The server's certificate could not be validated."},
    {(ViStatus)0xBFFF00B1, "The server's certificate has expired."},
    {(ViStatus)0xBFFF00B2, "The server's certificate has been revoked."},
    {(ViStatus)0xBFFF00B3, "The secure connection could not be established."},
    {(ViStatus)0xBFFF00B4, "The server's certificate is not trusted."},
    {VTX_VISA_ERROR_UNEXPECTED_DATA,
     "Unexpected data from the instrument: bytes that nothing asked for arrived and were "
     "dropped."},
    {VTX_VISA_ERROR_NOT_CONTROLLER,
     "The peer at the GPIB board's address is not a \"++\" controller: it did not answer "
     "++ver as one."},
};

// Statuses of the plug-and-play instrument-driver convention (0x3FFC..../0xBFFC....).
const StatusText kInstrumentDriverTexts[] = {
    {VI_WARN_NSUP_ID_QUERY, "Identification query not supported."},
    {VI_WARN_NSUP_RESET, "Reset not supported."},
    {VI_WARN_NSUP_SELF_TEST, "Self-test not supported."},
    {VI_WARN_NSUP_ERROR_QUERY, "Error query not supported."},
    {VI_WARN_NSUP_REV_QUERY, "Revision query not supported."},
    {VI_ERROR_PARAMETER1, "Parameter 1 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER2, "Parameter 2 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER3, "Parameter 3 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER4, "Parameter 4 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER5, "Parameter 5 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER6, "Parameter 6 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER7, "Parameter 7 out of range, or error trying to set it."},
    {VI_ERROR_PARAMETER8, "Parameter 8 out of range, or error trying to set it."},
    {VI_ERROR_FAIL_ID_QUERY, "Instrument identification query failed."},
    {VI_ERROR_INV_RESPONSE, "Error interpreting the instrument's response."},
};

// Statuses of the attribute engine (0xBFFA0000 + offset, 0x3FFA0000 + offset).
const StatusText kEngineTexts[] = {
    {IVI_ERROR_CANNOT_LOAD_ENGINE, "Cannot load IVI engine"},
    {IVI_ERROR_INSTR_SPECIFIC,
     "Instrument error detected; query the instrument's error queue for details."},
    {IVI_ERROR_INVALID_ATTRIBUTE, "Attribute ID not recognized."},
    {IVI_ERROR_ATTR_NOT_WRITEABLE, "Attribute is not writable."},
    {IVI_ERROR_ATTR_NOT_READABLE, "Attribute is not readable."},
    {IVI_ERROR_INVALID_PARAMETER, "Invalid parameter."},
    {IVI_ERROR_INVALID_VALUE, "Invalid value for parameter or property."},
    {IVI_ERROR_FUNCTION_NOT_SUPPORTED, "Function or method not supported."},
    {IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED, "Attribute or property not supported."},
    {IVI_ERROR_VALUE_NOT_SUPPORTED, "The enumeration value for the parameter is not supported."},
    {IVI_ERROR_INVALID_TYPE, "The attribute's type is not valid here."},
    {IVI_ERROR_TYPES_DO_NOT_MATCH,
     "The type of the value does not match the type of the attribute."},
    {IVI_ERROR_NO_RANGE_TABLE, "No range table is available for the attribute."},
    {IVI_ERROR_INVALID_RANGE_TABLE,
     "The range table is invalid (unknown type, no entries, or no end marker)."},
    {IVI_ERROR_NOT_INITIALIZED, "The instrument I/O session is not open."},
    {IVI_ERROR_UNKNOWN_CHANNEL_NAME, "Unknown channel name."},
    {IVI_ERROR_CHANNEL_NAME_REQUIRED, "A channel name is required for this attribute."},
    {IVI_ERROR_CHANNEL_NAME_NOT_ALLOWED, "A channel name is not allowed for this attribute."},
    {IVI_ERROR_MISSING_OPTION_NAME, "The option string has an option without a name."},
    {IVI_ERROR_MISSING_OPTION_VALUE, "The option string has an option without a value."},
    {IVI_ERROR_BAD_OPTION_NAME, "The option string has an unknown option name."},
    {IVI_ERROR_BAD_OPTION_VALUE, "The option string has an invalid option value."},
    {IVI_ERROR_OUT_OF_MEMORY, "Out of memory."},
    {IVI_ERROR_NULL_POINTER, "A required pointer argument is null."},
    {IVI_ERROR_RESOURCE_UNKNOWN, "The resource name is not known."},
    {IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE,
     "Simulation cannot be switched off once the session simulates."},
    {IVI_ERROR_INVALID_SESSION_HANDLE,
     "The session handle is not valid (unknown, closed or zero)."},
    {IVI_WARN_NSUP_SELF_TEST, "Self-test not supported."},
};

template <size_t N>
const char *lookup(const StatusText (&table)[N], ViStatus code) {
    for (const StatusText &row : table)
        if (row.code == code) return row.text;
    return nullptr;
}

}  // namespace

extern "C" const char *vtx_status_text(ViStatus status) {
    if (const char *t = lookup(kVisaCompletionTexts, status)) return t;
    if (const char *t = lookup(kVisaErrorTexts, status)) return t;
    if (const char *t = lookup(kInstrumentDriverTexts, status)) return t;
    return lookup(kEngineTexts, status);
}

extern "C" ViStatus vtx_status_describe(ViStatus status, ViChar *desc, ViUInt32 size) {
    if (const char *text = vtx_status_text(status)) {
        vtx_copy_text(desc, size, text);
        return VI_SUCCESS;
    }
    // The hexadecimal form is written without the C library's locale-aware printf.
    char text[64] = "Unknown status code 0x";
    char *digits = text + std::strlen(text);
    char hex[9];
    auto res = std::to_chars(hex, hex + 8, static_cast<unsigned int>(status), 16);
    size_t len = static_cast<size_t>(res.ptr - hex);
    for (size_t i = len; i < 8; ++i) *digits++ = '0';
    for (size_t i = 0; i < len; ++i) {
        char c = hex[i];
        *digits++ = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    *digits++ = '.';
    *digits = '\0';
    vtx_copy_text(desc, size, text);
    return VI_WARN_UNKNOWN_STATUS;
}
