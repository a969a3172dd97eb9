// The simulator's network side: one poll loop serving any number of clients.
// Without --gateway every connection is one supply of its own; with it, the
// supplies sit at GPIB addresses behind a "++" gateway and keep their state
// across connections.
#ifndef VTX_TOOLS_VTXSIM_SERVER_H
#define VTX_TOOLS_VTXSIM_SERVER_H

#include "tools/vtxsim/options.h"
#include "tools/vtxsim/sim_log.h"

namespace vtxsim {

// Listens as `options` say, prints "listening on HOST:PORT" on stdout, and
// serves until SIGTERM or SIGINT (or, with --once, until the first client
// leaves). Returns 0 after a clean stop, 1 if it cannot listen (the reason on
// stderr).
int runServer(const SimOptions &options, SimLog &log);

}  // namespace vtxsim

#endif
