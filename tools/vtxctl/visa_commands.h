// vtxctl visa ...: talks to any instrument through the VISA library alone.
// No plug-in session is opened, so nothing reaches the instrument but what
// the command sends (no reset, no identity check, no stand-by).
#ifndef VTX_TOOLS_VTXCTL_VISA_COMMANDS_H
#define VTX_TOOLS_VTXCTL_VISA_COMMANDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vtxctl/report.h"

struct VisaCommand {
    std::string verb;      // list, info, query, write, read, stb, trigger, clear, idn
    std::string resource;  // every verb but list
    std::string text;      // list: the expression; query, write: the text
};

// The verbs, in the order of the help.
std::vector<std::string> visaVerbs();

// Parses the words after "visa". On a usage error returns false with `error`
// set to one line.
bool parseVisaCommand(const std::vector<std::string> &words, VisaCommand &out, std::string &error);

// Makes the bundled VISA beside the plug-in at `pluginPath` findable by its
// name, as it is for the plug-in itself: a copy of the install tree moved
// anywhere then binds the same library for "vtxctl visa" as for the plug-in.
// The search rule is unchanged (VTX_VISA_LIBRARY, then a system VISA first).
void offerBundledVisaBeside(const std::string &pluginPath);

// Runs `command` through the VISA library that the plug-in would bind (same
// search rule); `timeoutMs` is the session's time-out when given. Returns the
// exit status (0, or 1 after a failure it has reported).
int runVisaCommand(const VisaCommand &command, const Reporter &report,
                   std::optional<uint32_t> timeoutMs);

#endif
