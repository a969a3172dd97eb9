// vtxsim --vxi11: the VXI-11 core channel and a portmapper of its own. The
// supply answers as device "inst0"; the supplies at --addresses as the
// devices "gpib0,<primary>" and "gpib0,<primary>,<secondary>", as behind a
// LAN-to-GPIB gateway.
#ifndef VTX_TOOLS_VTXSIM_VXI11_SERVER_H
#define VTX_TOOLS_VTXSIM_VXI11_SERVER_H

#include "tools/vtxsim/options.h"
#include "tools/vtxsim/sim_log.h"

namespace vtxsim {

// Listens for the core channel on --listen and for the portmapper on
// --portmapper (default: the same host, a free port), prints "listening on
// HOST:PORT" and "portmapper on HOST:PORT", and serves until SIGTERM or
// SIGINT. Returns 0 after a clean stop, 1 if it cannot listen.
int runVxi11Server(const SimOptions &options, SimLog &log);

}  // namespace vtxsim

#endif
