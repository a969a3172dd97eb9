// The road of a GPIB board, read from its setting VTX_VISA_GPIB<n>.
#ifndef VTX_PLATFORM_VISA_BOARD_ROAD_H
#define VTX_PLATFORM_VISA_BOARD_ROAD_H

#include "platform/visa/resource_name.h"

// Reads and parses VTX_VISA_GPIB<board>. False when it is unset or malformed;
// the trace then says which variable to set and how.
bool vtxvisa_board_road(ViUInt16 board, VtxBoardRoad *out);

#endif
