// vtxsim: a simulated Vtx4000 supply on TCP, for tests, benchmarks and users
// without hardware. See --help and the README.
#include <csignal>
#include <cstdio>

#include "tools/vtxsim/hislip_server.h"
#include "tools/vtxsim/options.h"
#include "tools/vtxsim/profile.h"
#include "tools/vtxsim/server.h"
#include "tools/vtxsim/sim_log.h"
#include "tools/vtxsim/vxi11_server.h"
#include "vtx_version.h"

int main(int argc, char **argv) {
    try {
        vtxsim::SimOptions options;
        if (std::string error = vtxsim::parseOptions(argc, argv, options); !error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        if (options.help) {
            std::fputs(vtxsim::usageText(), stdout);
            return 0;
        }
        if (options.version) {
            std::printf("vtxsim %s\n", VTX_VERSION_STRING);
            return 0;
        }
        if (options.printProfile) {
            std::fputs(vtxsim::defaultProfileText().c_str(), stdout);
            return 0;
        }
        vtxsim::SimLog log;
        if (!options.logPath.empty() && !log.open(options.logPath)) {
            std::fprintf(stderr, "vtxsim: cannot open log file \"%s\"\n", options.logPath.c_str());
            return 2;
        }
        // A client that goes away mid-reply must not end the simulator.
        std::signal(SIGPIPE, SIG_IGN);
        if (options.vxi11) return vtxsim::runVxi11Server(options, log);
        if (options.hislip) return vtxsim::runHislipServer(options, log);
        return vtxsim::runServer(options, log);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vtxsim: %s\n", e.what());
        return 1;
    }
}
