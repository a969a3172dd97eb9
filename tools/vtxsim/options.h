// The command line of vtxsim.
#ifndef VTX_TOOLS_VTXSIM_OPTIONS_H
#define VTX_TOOLS_VTXSIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vtxsim/faults.h"
#include "tools/vtxsim/gateway_protocol.h"
#include "tools/vtxsim/simulated_supply.h"

namespace vtxsim {

// One supply of the bench: its GPIB address behind the controller, and what
// it is. The plain socket serves the first one.
struct BenchSupply {
    GpibAddress address;
    SupplyConfig config;
};

struct SimOptions {
    std::string host = "127.0.0.1";  // numeric IPv4 address to bind
    int port = 0;                    // 0: the system picks a free port
    bool gateway = false;
    bool serial = false;         // --serial: the gateway on a pseudo-terminal too
    bool rs232 = false;          // --rs232: the supply itself on a pseudo-terminal too
    bool vxi11 = false;          // --vxi11: VXI-11 core channel and portmapper
    bool hislip = false;         // --hislip: the supply over HiSLIP
    std::string portmapperHost;  // --portmapper HOST:PORT ("" : the --listen host)
    int portmapperPort = 0;
    std::vector<GpibAddress> addresses{GpibAddress{5, -1}};
    SupplyConfig supply;  // every supply's configuration, from the options
    std::optional<std::uint64_t> seed;
    std::string profilePath;         // --profile: the bench comes from this file
    std::vector<BenchSupply> bench;  // filled by parseOptions
    Faults faults;
    std::string logPath;
    bool freshPerConnection = false;  // a plain socket supply of its own per connection
    bool once = false;
    bool help = false;
    bool version = false;
    bool printProfile = false;
};

// Parses argv[1..] and builds the bench. Returns "" on success, else a
// message for stderr.
std::string parseOptions(int argc, char **argv, SimOptions &options);

// The text of --help.
const char *usageText();

}  // namespace vtxsim

#endif
