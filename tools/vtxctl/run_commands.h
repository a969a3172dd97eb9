// Runs vtxctl's commands, in order, on one supply reached through the plug-in.
#ifndef VTX_TOOLS_VTXCTL_RUN_COMMANDS_H
#define VTX_TOOLS_VTXCTL_RUN_COMMANDS_H

#include "tools/vtxctl/command_line.h"
#include "tools/vtxctl/plugin_host.h"
#include "tools/vtxctl/report.h"

// Runs every command of `line`; the supply is opened by the first command that
// needs it and closed at the end. Stops at the first failure, which is
// reported with the error record's message. Returns the exit status: 0, or 1
// after a failure.
int runCommands(const PluginHost &plugin, const CommandLine &line, const Reporter &report);

#endif
