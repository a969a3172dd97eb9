/* Finds and binds a VISA library at run time, and forwards the standard VISA
 * entry points (viOpen, viWrite, ...) to it. Built once as a small static
 * library and linked into both the plug-in and the engine, so that both bind
 * the same VISA library by the same rule:
 *   1. VTX_VISA_LIBRARY, if set: a path, or "bundled";
 *   2. the system's VISA library: libivivisa.so.0, libvisa.so, libiovisa.so, librsvisa.so;
 *   3. the bundled libvtxvisa.so.<major> (its SONAME), beside the real file of
 *      the binary that holds this code, in the install's library folder, or
 *      through the loader's search path (library_dir.h).
 * When nothing can be bound, every operation returns VI_ERROR_LIBRARY_NFOUND,
 * and the places tried go to the VISA trace. */
#ifndef VTX_PLATFORM_VISA_BINDING_H
#define VTX_PLATFORM_VISA_BINDING_H

#include "platform/visa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One bound VISA library: the standard operations by their standard
 * signatures, one member per row of visa_entry_points.def. A test installs
 * its own table through vtxvisa_install_ops. */
typedef struct {
#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) ret(*field) params;
#include "platform/visa_entry_points.def"
} VtxVisaOps;

/* The operations in force: the installed test table, else the bound library
 * (bound on first use), else a table whose every operation fails. Never null. */
const VtxVisaOps *vtxvisa_ops(void);

/* Test seam: use `ops` in place of any loaded library; VI_NULL restores the
 * loaded one. Entries left null in `ops` fail as when no library is bound. */
void vtxvisa_install_ops(const VtxVisaOps *ops);

/* Sets each member of *ops whose entry point the library `handle` (from
 * dlopen) exports; leaves the others as they were. */
void vtxvisa_resolve_ops(void *handle, VtxVisaOps *ops);

/* Path of the bound library, or "" when none could be bound (for diagnostics). */
const char *vtxvisa_bound_library(void);

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_VISA_BINDING_H */
