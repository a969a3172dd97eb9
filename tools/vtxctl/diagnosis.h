// What vtxctl adds to a failure so that the user sees its likely cause: the
// supply's error queue after a time-out, the VISA configuration after a
// failed open.
#ifndef VTX_TOOLS_VTXCTL_DIAGNOSIS_H
#define VTX_TOOLS_VTXCTL_DIAGNOSIS_H

#include <string>
#include <vector>

#include "tools/vtxctl/report.h"
#include "tools/vtxctl/supply.h"

// Reports the supply's last failure under `label`; after a time-out the
// supply's error queue is read and shown, but for the -420 "Query
// UNTERMINATED" that the timed-out read itself caused (the hint says so). Returns false, for
// `return fail(...)`.
bool reportFailure(Supply &supply, const Reporter &report, const std::string &command,
                   const std::string &label);

// Whether the SCPI text `command` reads the error queue ("SYST:ERR?",
// ":SYSTem:ERRor:NEXT?").
bool readsErrorQueue(const std::string &command);

// Reads the supply's error queue until it is empty and warns, on standard
// error, of each entry found: what earlier commands left there.
void warnOfEarlierErrors(Supply &supply);

// Reports a failed open with hints from the VISA configuration. Returns false.
bool reportOpenFailure(Supply &supply, const Reporter &report, const std::string &command);

// The likely causes of a failed open of `supply`'s resource, as far as the
// configuration of the VISA library in this process tells them.
std::vector<std::string> openFailureHints(const Supply &supply);

#endif
