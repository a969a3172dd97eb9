// The escaping of raw bytes for one-line logs: \n, \r, \t, \\, \" and \xNN
// for every other byte outside printable ASCII. Used by the VISA trace and by
// the simulator's message log, so that both show the same bytes the same way.
#ifndef VTX_PLATFORM_WIRE_BYTE_ESCAPE_H
#define VTX_PLATFORM_WIRE_BYTE_ESCAPE_H

#include <cstddef>
#include <string>

// Appends data[0..len) to *out, escaped.
void vtxvisa_escape_bytes(const void *data, std::size_t len, std::string *out);

#endif
