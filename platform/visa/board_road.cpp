// GPIB board settings from the environment.
#include "platform/visa/board_road.h"

#include <cstdio>
#include <cstdlib>

#include "platform/visa/trace.h"

bool vtxvisa_board_road(ViUInt16 board, VtxBoardRoad *out) {
    char name[32];
    std::snprintf(name, sizeof name, "VTX_VISA_GPIB%u", static_cast<unsigned>(board));
    const char *value = std::getenv(name);
    if (vtxvisa_parse_board_road(value, out)) return true;
    char why[160];
    std::snprintf(why, sizeof why,
                  "GPIB%u: %s %s (host:port, serial:/dev/ttyUSB0[,baud], vxi11:host[,gpib0] or "
                  "linux-gpib[:minor])",
                  static_cast<unsigned>(board), name, value ? "is malformed" : "is not set");
    vtxvisa_trace(VI_NULL, why, nullptr, 0, VI_ERROR_RSRC_NFOUND);
    return false;
}
