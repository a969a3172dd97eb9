// The resource expressions of viFindRsrc, as a pure matcher (no I/O, no
// global state), so that it can be tested and fuzzed on its own.
//
// The regular-expression part of the standard's syntax: `?` any one
// character, `*` zero or more and `+` one or more of what precedes, `[list]`
// and `[^list]` one character of (not of) a list that may hold ranges
// (`a-z`), `\` takes the next character literally, `(...)` groups and `|`
// separates alternatives. Matching is case-insensitive and covers the whole
// name. The attribute part (`{VI_ATTR_...==value}`) is not supported.
#ifndef VTX_PLATFORM_VISA_FIND_EXPRESSION_H
#define VTX_PLATFORM_VISA_FIND_EXPRESSION_H

#include <bitset>
#include <vector>

#include "platform/visa.h"

// One state of the compiled expression (a Thompson automaton).
struct VtxFindState {
    enum Kind { chars, split, match } kind;
    std::bitset<256> accepts;  // chars: the characters that lead on to `out`
    int out;                   // next state, -1 none
    int alt;                   // split: the other next state
};

struct VtxFindPattern {
    std::vector<VtxFindState> states;
    int start = -1;
};

// Compiles `expr`. VI_SUCCESS; VI_ERROR_INV_EXPR for a null, empty, too long
// (256 characters or more) or malformed expression (unbalanced brackets or
// parentheses, a quantifier with nothing before it, an empty alternative,
// nesting deeper than 32); VI_ERROR_NSUP_OPER for an attribute part; and
// VI_ERROR_ALLOC when memory runs out.
ViStatus vtxvisa_find_compile(const char *expr, VtxFindPattern *out);

// True when the whole of `name` matches the compiled expression.
bool vtxvisa_find_match(const VtxFindPattern &pattern, const char *name);

#endif
