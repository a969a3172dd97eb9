// The commands vtxctl knows: one row each, the single source of the parser's
// command words and of the help texts.
#ifndef VTX_TOOLS_VTXCTL_COMMAND_TABLE_H
#define VTX_TOOLS_VTXCTL_COMMAND_TABLE_H

#include <span>
#include <string>

#include "tools/vtxctl/command_line.h"

struct CommandInfo {
    const char *name;
    CommandKind kind;
    int arguments;         // words that follow the command (its options aside)
    const char *synopsis;  // e.g. "set-voltage V"
    const char *summary;   // one line for the command list
    const char *details;   // the rest of "vtxctl help NAME"; may be ""
};

std::span<const CommandInfo> commandTable();

// The row of `name`, or null.
const CommandInfo *findCommand(const std::string &name);

#endif
