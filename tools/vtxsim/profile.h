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

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/vtxsim/options.h"

namespace vtxsim {

// The longest "*IDN?" reply a supply may be given, from a profile or from
// --idn. A real one is well under 100 bytes; the bound leaves room for
// identities longer than a host's 512-byte reply buffer, which is how the
// simulator tests a host's handling of an overlong reply.
constexpr std::size_t kMaxIdnBytes = 2048;
// The largest profile file read (a bench of 31 supplies is a few kilobytes).
constexpr std::size_t kMaxProfileBytes = 1 << 20;

// Reads the profile at `path` into options.bench (and options.seed unless
// the command line gave one). Returns "" or a message naming the file and
// the fault (not a regular file, too large, a syntax error, an unknown key, a
// bad value with its key). Anything but a regular file (a directory, a FIFO,
// a device) is refused without reading it, so a FIFO with no writer never
// blocks.
std::string loadProfile(const std::string &path, SimOptions &options);

// Why `idn` cannot be a supply's identity ("" when it can): longer than
// kMaxIdnBytes, or holding a NUL, a line break or another control byte.
std::string idnFault(std::string_view idn);

// `text` as shown inside a message: printable ASCII as it is, other bytes as
// \xNN, cut after `limit` bytes with "...", so that a hostile value can
// neither flood the terminal nor drive it. A path is shown whole.
constexpr std::size_t kShownValueBytes = 64;
constexpr std::size_t kShownPathBytes = 4096;
std::string shownText(std::string_view text, std::size_t limit = kShownValueBytes);

// The profile of the default bench, as --print-profile writes it.
std::string defaultProfileText();

}  // namespace vtxsim

#endif
