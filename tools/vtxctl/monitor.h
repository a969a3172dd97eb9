// monitor: volts and amps of the open supply on a fixed schedule.
#ifndef VTX_TOOLS_VTXCTL_MONITOR_H
#define VTX_TOOLS_VTXCTL_MONITOR_H

#include <chrono>
#include <string>

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/report.h"
#include "tools/vtxctl/supply.h"

// Samples until the count is reached or a stop is asked. Returns false after
// a failure, which it has reported.
bool runMonitor(Supply &supply, const Reporter &report, const Command &command);

// `at` as ISO 8601 UTC with milliseconds: "2026-12-22T07:31:20.964Z".
std::string isoUtc(std::chrono::system_clock::time_point at);

#endif
