// vtxsim --hislip: the supply served over HiSLIP, sub-address "hislip0" (any
// sub-address reaches the same supply), in synchronized mode: its status
// byte by the status query, device clear, exclusive and shared locks,
// remote/local control and trigger, with the fault options of the other
// servers (--delay-ms, --no-reply, --drop-after).
#ifndef VTX_TOOLS_VTXSIM_HISLIP_SERVER_H
#define VTX_TOOLS_VTXSIM_HISLIP_SERVER_H

#include "tools/vtxsim/options.h"
#include "tools/vtxsim/sim_log.h"

namespace vtxsim {

// Listens on --listen, prints "listening on HOST:PORT", and serves until
// SIGTERM or SIGINT. Returns 0 after a clean stop, 1 if it cannot listen.
int runHislipServer(const SimOptions &options, SimLog &log);

}  // namespace vtxsim

#endif
