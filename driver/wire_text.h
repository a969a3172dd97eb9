// Bounded composition of the text the driver sends or reports: command
// headers, numbers in fixed-point or plain decimal, independent of the
// process locale (a decimal point always, never a comma).
#ifndef VTX_DRIVER_WIRE_TEXT_H
#define VTX_DRIVER_WIRE_TEXT_H

#include <cstddef>

#include "platform/visa.h"

// A text being built in a caller's buffer; always NUL-terminated within size.
struct Vtx4000Text {
    char *data;
    std::size_t size;    // capacity, terminator included (at least 1)
    std::size_t length;  // characters written so far
};

// Starts an empty text in buffer[size] (size at least 1).
Vtx4000Text vtx4000_text(char *buffer, std::size_t size);

// Append to the text; whatever does not fit is cut off, the terminator kept.
void vtx4000_text_append(Vtx4000Text *text, const char *part);
// `value` in fixed-point notation with `decimals` digits after the point, as
// "%.<decimals>f" prints it in the C locale.
void vtx4000_text_append_fixed(Vtx4000Text *text, double value, int decimals);
// `value` as a plain signed decimal integer, as "%d" prints it.
void vtx4000_text_append_int(Vtx4000Text *text, ViInt32 value);

// bytes[0..count) for a one-line report: \n, \r, \t, \\, \" and \xNN for
// every other byte outside printable ASCII. An escape that does not fit whole
// is left out, so a cut text never ends in half an escape.
void vtx4000_text_append_escaped(Vtx4000Text *text, const char *bytes, std::size_t count);

#endif  // VTX_DRIVER_WIRE_TEXT_H
