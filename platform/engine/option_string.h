// The option string of a new session: "Name=Value" pairs separated by commas.
// A pure function, also driven by a fuzz target.
#ifndef VTX_PLATFORM_ENGINE_OPTION_STRING_H
#define VTX_PLATFORM_ENGINE_OPTION_STRING_H

#include <string>

#include "platform/ivi.h"

namespace vtxivi {

// The session settings an option string can give, with their defaults.
struct Options {
    bool rangeCheck = true;
    bool queryInstrStatus = false;
    bool cache = true;
    bool simulate = false;
    bool recordCoercions = false;
    bool interchangeCheck = false;
    std::string driverSetup;
};

// Parses `text` (VI_NULL or "" gives the defaults) into `options`.
// Keys: RangeCheck, QueryInstrStatus, Cache, Simulate, RecordCoercions,
// InterchangeCheck, DriverSetup; names and values are case-insensitive,
// booleans VI_TRUE/True/1 and VI_FALSE/False/0, white space is ignored
// outside DriverSetup, and all text after "DriverSetup=" belongs to it.
// Returns IVI_ERROR_BAD_OPTION_NAME, IVI_ERROR_BAD_OPTION_VALUE,
// IVI_ERROR_MISSING_OPTION_NAME or IVI_ERROR_MISSING_OPTION_VALUE on a bad
// string, with the offending option in `offending`; `options` is then unspecified.
ViStatus parseOptionString(ViConstString text, Options &options, std::string &offending);

}  // namespace vtxivi

#endif  // VTX_PLATFORM_ENGINE_OPTION_STRING_H
