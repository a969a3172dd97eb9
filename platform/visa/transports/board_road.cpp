// GPIB board settings from the environment, the boards they configure, and
// the check of a serial device before it is opened.
#include "platform/visa/transports/board_road.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/visa_trace.h"

bool vtxvisa_board_road(ViUInt16 board, VtxBoardRoad *out) {
    char name[32];
    std::snprintf(name, sizeof name, "VTX_VISA_GPIB%u", static_cast<unsigned>(board));
    const char *value = std::getenv(name);
    if (vtxvisa_parse_board_road(value, out)) {
        return out->kind != VtxBoardRoadKind::serialGateway ||
               vtxvisa_serial_device_usable(out->host, name);
    }
    char why[160];
    std::snprintf(why, sizeof why,
                  "GPIB%u: %s %s (host:port, serial:/dev/ttyUSB0[,baud], vxi11:host[,gpib0] or "
                  "linux-gpib[:minor])",
                  static_cast<unsigned>(board), name, value ? "is malformed" : "is not set");
    vtxvisa_trace(VI_NULL, why, nullptr, 0, VI_ERROR_RSRC_NFOUND);
    return false;
}

bool vtxvisa_serial_device_usable(const char *path, const char *what) {
    struct stat st {};
    const bool found = stat(path, &st) == 0;
    if (found && S_ISCHR(st.st_mode)) return true;
    char why[400];
    if (found)
        std::snprintf(why, sizeof why,
                      "%s: %s is not a character device (a serial port or a pseudo-terminal)", what,
                      path);
    else
        std::snprintf(why, sizeof why, "%s: %s cannot be found (%s)", what, path,
                      std::strerror(errno));
    vtxvisa_trace(VI_NULL, why, nullptr, 0, VI_ERROR_RSRC_NFOUND);
    return false;
}

ViUInt32 vtxvisa_board_secondary_search(ViUInt16 board) {
    char name[48];
    std::snprintf(name, sizeof name, "VTX_VISA_GPIB%u_SECONDARIES", static_cast<unsigned>(board));
    const char *value = std::getenv(name);
    if (!value) return 0;
    ViUInt32 mask = 0;
    if (vtxvisa_parse_primary_list(value, &mask)) return mask;
    char why[160];
    std::snprintf(why, sizeof why, "GPIB%u: %s is malformed (primary addresses 0-30: 6 or 6,9)",
                  static_cast<unsigned>(board), name);
    vtxvisa_trace(VI_NULL, why, nullptr, 0, VI_ERROR_RSRC_NFOUND);
    return 0;
}

std::vector<ViUInt16> vtx_gpib_configured_boards() {
    static const char prefix[] = "VTX_VISA_GPIB";
    std::vector<ViUInt16> found;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix, sizeof prefix - 1) != 0) continue;
        const char *p = *entry + sizeof prefix - 1;
        unsigned n = 0;
        int digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 6; ++p, ++digits)
            n = n * 10 + static_cast<unsigned>(*p - '0');
        VtxBoardRoad road{};
        if (*p != '=' || digits == 0 || n > 65535) continue;
        if (!vtxvisa_parse_board_road(p + 1, &road)) continue;
        if (std::find(found.begin(), found.end(), n) == found.end())
            found.push_back(static_cast<ViUInt16>(n));
    }
    std::sort(found.begin(), found.end());
    return found;
}
