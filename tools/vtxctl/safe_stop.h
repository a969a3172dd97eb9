// Safe stop: SIGINT, SIGTERM and SIGHUP during a run ask for a stop; the run
// then stands by what it opened and exits. A signal while nothing is open,
// with --keep-state, or a second signal ends vtxctl at once.
#ifndef VTX_TOOLS_VTXCTL_SAFE_STOP_H
#define VTX_TOOLS_VTXCTL_SAFE_STOP_H

#include <chrono>

// Installs the handlers (without SA_RESTART, so that waits end early).
void installSafeStop(bool keepState);
// Whether a supply is open, so that a first signal asks for a safe stop
// rather than ending the process.
void armSafeStop(bool armed);
// The signal that asked for a stop, or 0.
int stopSignal();
inline bool stopRequested() {
    return stopSignal() != 0;
}

// Waits until `deadline` on the monotonic clock; false if a stop was asked first.
bool sleepUntil(std::chrono::steady_clock::time_point deadline);

#endif
