// The cancel of one command: Ctrl-C in a shell on a terminal ends the command
// in progress (or the line being typed) and the session goes on, where the
// safe stop (safe_stop.h) ends the run. Commands that wait or loop check both.
#ifndef VTX_TOOLS_VTXCTL_INTERRUPT_H
#define VTX_TOOLS_VTXCTL_INTERRUPT_H

#include <chrono>

#include "tools/vtxctl/safe_stop.h"

// Asks the command in progress to end (async-signal-safe).
void requestCancel();
// Forgets the request, once the command it ended is over.
void clearCancel();
bool cancelRequested();

// A stop (the run ends) or a cancel (the command ends) was asked.
inline bool commandShouldEnd() {
    return stopRequested() || cancelRequested();
}

// Waits until `deadline` on the monotonic clock; false if the command should
// end first.
bool waitUntil(std::chrono::steady_clock::time_point deadline);

#endif
