// The road of a GPIB board, read from its setting VTX_VISA_GPIB<n>.
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_BOARD_ROAD_H
#define VTX_PLATFORM_VISA_TRANSPORTS_BOARD_ROAD_H

#include <vector>

#include "platform/wire/resource_name.h"

// Reads and parses VTX_VISA_GPIB<board>. False when it is unset or malformed;
// the trace then says which variable to set and how.
bool vtxvisa_board_road(ViUInt16 board, VtxBoardRoad *out);

// True when `path` names a character device (a serial port or a
// pseudo-terminal, through a symbolic link or not), in /dev or elsewhere.
// Otherwise false, and the trace says why for `what` (the resource or the
// board setting that named it).
bool vtxvisa_serial_device_usable(const char *path, const char *what);

// The primary addresses whose secondary addresses the listing of `board`
// searches, as a mask (bit n: primary n), from VTX_VISA_GPIB<board>_SECONDARIES
// ("6" or "6,9"): none when unset; when malformed, none and a trace line.
ViUInt32 vtxvisa_board_secondary_search(ViUInt16 board);

// The GPIB boards whose road is configured (VTX_VISA_GPIB<n> set and well
// formed, whatever the road), in ascending order.
std::vector<ViUInt16> vtx_gpib_configured_boards();

#endif
