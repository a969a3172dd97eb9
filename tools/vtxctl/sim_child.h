// vtxctl --sim: runs the simulated supply vtxsim as a child process in gateway
// mode on a free loopback port, and stops it on every way out of vtxctl,
// signals included (see safe_stop.h).
#ifndef VTX_TOOLS_VTXCTL_SIM_CHILD_H
#define VTX_TOOLS_VTXCTL_SIM_CHILD_H

#include <string>

// Starts `simPath --listen 127.0.0.1:0 --gateway --addresses <primary>
// --load-ohms 7.5` and
// waits (at most 10 s) for its "listening on HOST:PORT" line. On success
// returns true with `endpoint` = "HOST:PORT"; otherwise false with `error`
// set and no child left running. Only one child at a time.
bool startSimChild(const std::string &simPath, int primaryAddress, std::string &endpoint,
                   std::string &error);
// The same with vtxsim's --addresses list ("5,6:1"), for a bench of supplies.
bool startSimChild(const std::string &simPath, const std::string &addresses, std::string &endpoint,
                   std::string &error);

// Stops the child started by startSimChild (SIGTERM, then SIGKILL after a
// bounded wait) and reaps it; nothing when none runs. Safe to call twice.
void stopSimChild();

// Stops the child from a signal handler (async-signal-safe; no join).
void stopSimChildFromSignal();

#endif
