// The supply's present limits, as the driver bounds a setpoint by them: the
// smaller of the rated maximum and the protection level. vtxctl reads them to
// name the limit under a refused setpoint and to check a sweep before it starts.
#ifndef VTX_TOOLS_VTXCTL_LIMITS_H
#define VTX_TOOLS_VTXCTL_LIMITS_H

#include <optional>
#include <string>

#include "tools/vtxctl/supply.h"

// The driver sends setpoints with three decimals: 1 mV, 1 mA.
inline constexpr double kSetpointQuantum = 0.001;

// The setpoint the driver sends for `value` (a float rounded to 1 mV or 1 mA).
double sentSetpoint(double value);

// The present voltage (or current) limit, read with raw queries; nullopt when
// the supply does not tell.
std::optional<double> presentLimit(Supply &supply, bool voltage);

// A refused setpoint's message names the attribute; this names the limit.
// "" when the failure was no range refusal or the limit cannot be read.
std::string limitHint(Supply &supply, const std::string &message, bool voltage);

#endif
