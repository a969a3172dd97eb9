// The operation trace of the bundled VISA: with VTX_VISA_TRACE=<file> (or
// "stderr") every operation writes one line: UTC time, session, operation,
// its bytes escaped (\n, \r, \t, \\, \", \xNN), status. Tracing only looks at
// the bytes; it never changes what goes on the wire. Declared here, beside
// the VISA types, because the session layer and the transports below it both
// write to it; defined in platform/visa/trace.cpp.
#ifndef VTX_PLATFORM_VISA_TRACE_DECLS_H
#define VTX_PLATFORM_VISA_TRACE_DECLS_H

#include <cstddef>
#include <string>

#include "platform/trace_writer.h"
#include "platform/visa.h"

// True when a trace destination is configured (read once, on first use).
inline bool vtxvisa_tracing() {
    return vtx_trace_on();
}

// Writes one trace line, if tracing; `bytes` may be null when len is 0.
void vtxvisa_trace(ViSession vi, const char *operation, const void *bytes, std::size_t len,
                   ViStatus status);

// A trace line of a query: the bytes sent, then those read, each quoted.
void vtxvisa_trace_query(ViSession vi, const char *operation, const void *sent, std::size_t sentLen,
                         const void *got, std::size_t gotLen, ViStatus status);

// A trace line whose bytes are a short printf-made text (cut at 319 bytes);
// the text is formatted only when tracing.
void vtxvisa_trace_text(ViSession vi, const char *operation, ViStatus status, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

#endif
