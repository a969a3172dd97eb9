// The formatted-I/O engine behind viVPrintf and viVScanf: formats a whole
// command into text, and parses one whole received message against a format.
// Shared by the bundled VISA library and the test fakes, so that both treat
// formats identically. Pure functions: no I/O, no global state.
#ifndef VTX_PLATFORM_VISA_FORMATTED_IO_H
#define VTX_PLATFORM_VISA_FORMATTED_IO_H

#include <cstddef>
#include <string>

#include "platform/visa.h"

// Formats `fmt` with `args` (C conversions with flags, widths, precisions and
// h/l/ll sizes; "\n" in the format is an ordinary line feed) and appends the
// text to *out. VI_ERROR_INV_FMT or VI_ERROR_NSUP_FMT for a bad or unsupported
// conversion, with *out unchanged.
ViStatus vtxfmt_vformat(ViConstString fmt, va_list args, std::string *out);

// The same, taking its arguments from *ap and leaving *ap just past the
// last one it used (for viQueryf, whose read arguments follow).
ViStatus vtxfmt_vformat_consume(ViConstString fmt, va_list *ap, std::string *out);

// Parses the message data[0..len) against `fmt` (C scanf rules: %d %i %u %x
// %f %e %g %s %c %[...] %[^...] %n, and VISA's %t (to END) and %T (to the
// first line feed), assignment suppression '*', widths, h/l/ll/L
// sizes, literals; white space in the format matches any run of white space).
// Every conversion of the format must be satisfied; otherwise the status is
// VI_ERROR_INV_FMT for a bad format or VI_ERROR_INP_PROT_VIOL for input that does
// not match, and outputs already assigned keep their values. *consumed (may be
// null) receives the number of bytes parsed.
ViStatus vtxfmt_vscan(const char *data, std::size_t len, ViConstString fmt, va_list args,
                      std::size_t *consumed);

#endif
