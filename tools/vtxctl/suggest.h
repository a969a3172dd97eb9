// What a mistyped command word was likely meant to be.
#ifndef VTX_TOOLS_VTXCTL_SUGGEST_H
#define VTX_TOOLS_VTXCTL_SUGGEST_H

#include <string>

// The command word closest to `word` (edits, with a swap of two neighbours as
// one), or "" when none is close enough to be a likely typo.
std::string closestCommandWord(const std::string &word);

// Whether `word` looks like a command word that is not one: lower-case words
// joined by dashes ("set-votlage"), or a word one edit away from a command
// word ("reed"). SCPI headers carry ':', '?', '*' or upper case, and pass.
bool looksLikeCommandWord(const std::string &word);

#endif
