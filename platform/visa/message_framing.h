// Where one read ends, by the rules of the instrument I/O standard: at END,
// at the termination character (when enabled), or at the byte count. A pure
// function over the bytes received so far, shared by every transport.
#ifndef VTX_PLATFORM_VISA_MESSAGE_FRAMING_H
#define VTX_PLATFORM_VISA_MESSAGE_FRAMING_H

#include <cstddef>

#include "platform/visa.h"

// The session settings that end a read.
struct VtxReadRules {
    bool termcharEnabled;  // VI_ATTR_TERMCHAR_EN
    ViUInt8 termchar;      // VI_ATTR_TERMCHAR
    bool suppressEnd;      // VI_ATTR_SUPPRESS_END_EN
};

// Looks at the bytes received so far, data[0..len), of which the last one
// carries END when `endAtLast`, for a read of at most `count` bytes. When the
// read is complete, sets *take to the bytes it delivers and *status to its
// completion (VI_SUCCESS at END, VI_SUCCESS_TERM_CHAR at the termination
// character, VI_SUCCESS_MAX_CNT at the count; END wins when they coincide)
// and returns true. Returns false when more bytes are needed. The first
// `scanned` bytes are known to hold no termination character (a read that
// goes on after more bytes arrived looks only at the new ones).
bool vtxvisa_frame_read(const char *data, std::size_t len, bool endAtLast, std::size_t count,
                        const VtxReadRules &rules, std::size_t *take, ViStatus *status,
                        std::size_t scanned = 0);

#endif
