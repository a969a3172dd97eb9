// A bench described once in a JSON file (--profile): the identity, ratings,
// load, protection defaults, noise and settling of every supply, and its
// GPIB address. "supply" holds what every supply shares, each entry of
// "bench" its address and whatever it does differently:
//
//   {"seed": 1,
//    "supply": {"idn": "...", "ratedVolts": 60, "ratedAmps": 10, "loadOhms": 10,
//               "voltProtection": 60, "currProtection": 10, "noisePpm": 0, "settleMs": 0},
//    "bench": [{"address": "5"}, {"address": "6:1", "loadOhms": 4}]}
#ifndef VTX_TOOLS_VTXSIM_PROFILE_H
#define VTX_TOOLS_VTXSIM_PROFILE_H

#include <string>

#include "tools/vtxsim/options.h"

namespace vtxsim {

// Reads the profile at `path` into options.bench (and options.seed unless
// the command line gave one). Returns "" or a message naming the file and
// the fault (a syntax error with its place, an unknown key, a bad value).
std::string loadProfile(const std::string &path, SimOptions &options);

// The profile of the default bench, as --print-profile writes it.
std::string defaultProfileText();

}  // namespace vtxsim

#endif
