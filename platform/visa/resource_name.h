// Parsing of the resource names that the bundled VISA serves. A pure
// function (no I/O, no global state), so that it can be fuzzed on its own.
#ifndef VTX_PLATFORM_VISA_RESOURCE_NAME_H
#define VTX_PLATFORM_VISA_RESOURCE_NAME_H

#include "platform/visa.h"

// Longest host name accepted, and the size of every name buffer below.
constexpr unsigned kVtxNameSize = 256;

enum class VtxResourceKind { tcpipSocket, gpibInstr, gpibIntfc };

// One parsed resource name.
struct VtxResource {
    VtxResourceKind kind;
    ViUInt16 board;                // the number after TCPIP/GPIB, 0 when absent
    char host[kVtxNameSize];       // TCPIP: host name or dotted IPv4 address
    ViUInt16 port;                 // TCPIP: 1..65535
    ViUInt16 primary;              // GPIB: 0..30
    ViUInt16 secondary;            // GPIB: 0..31, or VI_NO_SEC_ADDR
    char canonical[kVtxNameSize];  // the name in its canonical spelling (board added)
};

// Parses `name` (keywords case-insensitive) by the grammar
//   TCPIP[board]::host::port::SOCKET
//   GPIB[board]::primary[::secondary][::INSTR]
//   GPIB[board]::INTFC
// Returns VI_SUCCESS and fills *out; VI_ERROR_RSRC_NFOUND for a well-formed
// name of a class this library does not serve (ASRL, USB, VXI, PXI, GPIB-VXI,
// TCPIP INSTR, SERVANT/BACKPLANE); VI_ERROR_INV_RSRC_NAME for anything
// else (null, over 255 characters, bad syntax, numbers out of range, or a
// canonical spelling that would not fit 255 characters).
ViStatus vtxvisa_parse_resource(const char *name, VtxResource *out);

// The resource class ("INSTR", "SOCKET", "INTFC") and the interface type
// (VI_INTF_GPIB, VI_INTF_TCPIP) of a parsed resource.
const char *vtxvisa_resource_class(const VtxResource *rsrc);
ViUInt16 vtxvisa_interface_type(const VtxResource *rsrc);

// True when `host` is a plain host name (labels of letters, digits and '-',
// separated by dots) or a dotted IPv4 address; nothing else is ever resolved.
bool vtxvisa_valid_host(const char *host, unsigned len);

// Parses "host:port" (the gateway setting of a GPIB board) into host[] and
// *port. False when either part is malformed or the port is not 1..65535.
bool vtxvisa_parse_host_port(const char *text, char host[kVtxNameSize], ViUInt16 *port);

#endif
