// A point in time by which an I/O operation must be done, from a VISA
// time-out in milliseconds (VI_TMO_INFINITE never expires).
#ifndef VTX_PLATFORM_VISA_TRANSPORTS_DEADLINE_H
#define VTX_PLATFORM_VISA_TRANSPORTS_DEADLINE_H

#include <chrono>

#include "platform/visa.h"

struct VtxDeadline {
    bool infinite;
    std::chrono::steady_clock::time_point at;
    ViUInt32 timeoutMs;  // the time-out it was made from
};

// The deadline `timeoutMs` from now.
VtxDeadline vtx_deadline_in(ViUInt32 timeoutMs);

// Milliseconds left for poll(): -1 for infinite, 0 once passed.
int vtx_deadline_poll_ms(VtxDeadline deadline);

// True once the deadline has passed (never for an infinite one). A clock
// read, no system call: cheap enough for every pass of a receive loop.
bool vtx_deadline_passed(VtxDeadline deadline);

#endif
