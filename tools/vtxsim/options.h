// The command line of vtxsim.
#ifndef VTX_TOOLS_VTXSIM_OPTIONS_H
#define VTX_TOOLS_VTXSIM_OPTIONS_H

#include <string>
#include <vector>

#include "tools/vtxsim/faults.h"
#include "tools/vtxsim/gateway_protocol.h"
#include "tools/vtxsim/supply.h"

namespace vtxsim {

struct SimOptions {
    std::string host = "127.0.0.1";  // numeric IPv4 address to bind
    int port = 0;                    // 0: the system picks a free port
    bool gateway = false;
    std::vector<GpibAddress> addresses{GpibAddress{5, -1}};
    SupplyConfig supply;
    Faults faults;
    std::string logPath;
    bool once = false;
    bool help = false;
};

// Parses argv[1..]. Returns "" on success, else a message for stderr.
std::string parseOptions(int argc, char **argv, SimOptions &options);

// The text of --help.
const char *usageText();

}  // namespace vtxsim

#endif
