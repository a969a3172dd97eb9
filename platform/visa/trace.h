// The operation trace of the bundled VISA: with VTX_VISA_TRACE=<file> (or
// "stderr") every operation writes one line: UTC time, session, operation,
// its bytes escaped (\n, \r, \t, \\, \", \xNN), status. Tracing only looks at
// the bytes; it never changes what goes on the wire.
#ifndef VTX_PLATFORM_VISA_TRACE_H
#define VTX_PLATFORM_VISA_TRACE_H

#include <cstddef>
#include <string>

#include "platform/visa.h"
#include "platform/visa/byte_escape.h"

// True when a trace destination is configured (read once, on first use).
bool vtxvisa_tracing();

// Writes one trace line, if tracing; `bytes` may be null when len is 0.
void vtxvisa_trace(ViSession vi, const char *operation, const void *bytes, std::size_t len,
                   ViStatus status);

#endif
