// SIGTERM and SIGINT as readable data, so that a server's poll loop ends
// cleanly between two events instead of in the middle of one.
#ifndef VTX_TOOLS_VTXSIM_STOP_SIGNALS_H
#define VTX_TOOLS_VTXSIM_STOP_SIGNALS_H

namespace vtxsim {

// Blocks SIGTERM and SIGINT and returns a nonblocking, close-on-exec
// signalfd that becomes readable when one arrives; -1, with the reason on
// stderr, when it cannot.
int watchStopSignals();

}  // namespace vtxsim

#endif
