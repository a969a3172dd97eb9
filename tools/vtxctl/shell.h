// vtxctl shell: one session, many commands, from a terminal (with line
// editing and history) or from a pipe (a script of steps).
#ifndef VTX_TOOLS_VTXCTL_SHELL_H
#define VTX_TOOLS_VTXCTL_SHELL_H

#include <string>
#include <vector>

class Runner;

// Reads lines until "exit", end of input or a stop request, running each as a
// command or a raw SCPI line. Returns false if any line failed.
bool runShell(Runner &runner);

// Splits a line into words at blanks; '...' and "..." quote. False with
// `error` set for an unterminated quote.
bool splitWords(const std::string &line, std::vector<std::string> &words, std::string &error);

#endif
