// Numbers on the simulated supply's wire: SCPI decimal input (NRf) and the
// reply form (NR3), both independent of the process locale.
#ifndef VTX_TOOLS_VTXSIM_SCPI_NUMBER_H
#define VTX_TOOLS_VTXSIM_SCPI_NUMBER_H

#include <optional>
#include <string>
#include <string_view>

namespace vtxsim {

// Parses `text` as a whole as an SCPI decimal number: optional sign, digits
// with an optional decimal point (at least one digit), optional exponent
// ("E"/"e", optional sign, digits); e.g. "12.346", "+1.2E+01", "-.5".
// Returns nullopt for anything else (words, "inf", "nan", trailing bytes,
// an empty text, a value beyond double range).
std::optional<double> parseNrf(std::string_view text);

// Formats `value` in NR3 form with five decimals in the mantissa and an
// explicit sign: 12.346 gives "+1.23460E+01", 0 gives "+0.00000E+00".
std::string formatNr3(double value);

}  // namespace vtxsim

#endif
