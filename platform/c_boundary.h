// The one rule by which an exception becomes a status where C++ meets a C
// entry point: running out of memory gives the library's own out-of-memory
// status, any other exception VI_ERROR_SYSTEM_ERROR. Every exported or table
// function whose work may throw runs that work through vtx_boundary.
#ifndef VTX_PLATFORM_C_BOUNDARY_H
#define VTX_PLATFORM_C_BOUNDARY_H

#include <new>

#include "platform/visa.h"

// Runs `body` (returning a ViStatus); no exception leaves.
template <ViStatus OutOfMemory, typename Body>
ViStatus vtx_boundary(Body &&body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return OutOfMemory;
    } catch (...) {
        return VI_ERROR_SYSTEM_ERROR;
    }
}

// The same rule for an entry point that answers a value rather than a status
// (a boolean, a session): `fallback` for any exception.
template <typename Result, typename Body>
Result vtx_boundary_value(Result fallback, Body &&body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

#endif  // VTX_PLATFORM_C_BOUNDARY_H
