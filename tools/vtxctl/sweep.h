// sweep: steps the voltage or current setpoint of the open supply, measures
// at each step, and writes the rows as a table, CSV and an SVG chart.
#ifndef VTX_TOOLS_VTXCTL_SWEEP_H
#define VTX_TOOLS_VTXCTL_SWEEP_H

#include <vector>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/report.h"
#include "tools/vtxctl/supply.h"

// The setpoints from `from` to `to` in steps of `step` (> 0), `to` always last.
std::vector<double> sweepPoints(double from, double to, double step);

// Runs the sweep; stands the supply by at the end unless --leave-on or a stop
// was asked (the caller's safe stop then does it). Returns false after a
// failure, which it has reported; what was measured is still written.
bool runSweep(Supply &supply, const Reporter &report, const Command &command);

#endif
