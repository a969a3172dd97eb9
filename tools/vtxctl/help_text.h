// vtxctl's help: the whole usage text and the help of one command.
#ifndef VTX_TOOLS_VTXCTL_HELP_TEXT_H
#define VTX_TOOLS_VTXCTL_HELP_TEXT_H

#include <string>

#include "tools/vtxctl/command_table.h"

// The hint printed under a usage error.
inline constexpr char kTryHelp[] = "try 'vtxctl --help'";

std::string usageText();
std::string commandHelp(const CommandInfo &command);
std::string versionText();

#endif
