// Parsing of the resource names that the bundled VISA serves. A pure
// function (no I/O, no global state), so that it can be fuzzed on its own.
#ifndef VTX_PLATFORM_WIRE_RESOURCE_NAME_H
#define VTX_PLATFORM_WIRE_RESOURCE_NAME_H

#include "platform/visa.h"

// Longest host name accepted, and the size of every name buffer below.
constexpr unsigned kVtxNameSize = 256;

enum class VtxResourceKind {
    tcpipSocket,
    gpibInstr,
    gpibIntfc,
    tcpipInstr,
    asrlInstr,
    tcpipHislip
};

// One parsed resource name.
struct VtxResource {
    VtxResourceKind kind;
    ViUInt16 board;                // the number after TCPIP/GPIB, 0 when absent
    char host[kVtxNameSize];       // TCPIP: host name or dotted IPv4 address
    ViUInt16 port;                 // TCPIP: 1..65535 (HiSLIP: 4880 when the name has none)
    ViUInt16 primary;              // GPIB: 0..30
    ViUInt16 secondary;            // GPIB: 0..31, or VI_NO_SEC_ADDR
    char canonical[kVtxNameSize];  // the name in its canonical spelling (board added)
    // TCPIP INSTR: the VXI-11 device name ("inst0" when absent), or the
    // HiSLIP sub-address ("hislip0", without the port); ASRL: the serial
    // device's path ("/dev/ttyS0" for ASRL1).
    char device[kVtxNameSize];
};

// Parses `name` (keywords case-insensitive) by the grammar
//   TCPIP[board]::host::port::SOCKET
//   TCPIP[board]::host[::device][::INSTR]   (VXI-11; device default inst0)
//   TCPIP[board]::host::hislipN[,port][::INSTR]  (HiSLIP; port default 4880)
//   GPIB[board]::primary[::secondary][::INSTR]
//   GPIB[board]::INTFC
//   ASRL<n>[::INSTR]                         (/dev/ttyS<n-1>)
//   ASRL/<absolute path>[::INSTR]            (ASRL/dev/ttyUSB0, ASRL/tmp/ttyV0)
// Returns VI_SUCCESS and fills *out; VI_ERROR_RSRC_NFOUND for a well-formed
// name of a class this library does not serve (USB, VXI, PXI, GPIB-VXI,
// SERVANT/BACKPLANE); VI_ERROR_INV_RSRC_NAME for anything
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

// A serial device path as written: an absolute path of letters, digits,
// '_', '-', '.' and '/', no empty component nor one starting with '.', at
// most 200 long. Whether it names a character device is for the open to
// find (vtxvisa_serial_device_usable).
bool vtxvisa_valid_device_path(const char *path, unsigned len);

// The road of a GPIB board, from its setting VTX_VISA_GPIB<n>:
//   host:port                  "++" controller on TCP
//   serial:/path[,baud]        "++" controller on a serial port (115200 baud by default)
//   vxi11:host[:port][,intf]   VXI-11 gateway (port: the core channel's, skipping
//                              the portmapper; intf default "gpib0")
//   linux-gpib[:minor]         libgpib.so.0, board index `minor` (default 0)
enum class VtxBoardRoadKind { tcpGateway, serialGateway, vxi11, linuxGpib };
struct VtxBoardRoad {
    VtxBoardRoadKind kind;
    char host[kVtxNameSize];  // tcpGateway, vxi11; serialGateway: the device path
    ViUInt16 port;            // tcpGateway; vxi11 (0: ask the portmapper)
    ViUInt32 baud;            // serialGateway
    char interfaceName[32];   // vxi11
    unsigned minor;           // linuxGpib
};
// False when the text is null or malformed.
bool vtxvisa_parse_board_road(const char *text, VtxBoardRoad *out);

// Parses a list of primary addresses, "6" or "6,9,12" (each 0..30, no
// blanks), into *mask (bit n: primary n). False (and *mask untouched) when
// the text is null, empty or malformed.
bool vtxvisa_parse_primary_list(const char *text, ViUInt32 *mask);

#endif
