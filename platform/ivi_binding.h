/* Run-time binding of the attribute engine. The Ivi_* entry points of ivi.h
 * that this static library defines forward to libvtxivi.so.<major> (its
 * SONAME), looked up beside the real file of the binary that holds the
 * binding, then in the install's library folder, then by name through the
 * loader's search path (library_dir.h). When the library cannot be loaded, or
 * lacks an entry point, every forwarder fails: statuses with
 * IVI_ERROR_CANNOT_LOAD_ENGINE (0xBFFA0000), booleans with VI_FALSE,
 * Ivi_IOSession with 0. The binding is made once, on first use, thread-safely. */
#ifndef VTX_PLATFORM_IVI_BINDING_H
#define VTX_PLATFORM_IVI_BINDING_H

#include "platform/ivi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Test seam: binds the engine library at `path` in place of the one found by
 * the search rule (VI_NULL or a path that cannot be loaded leaves every
 * forwarder failing). Returns VI_SUCCESS, or IVI_ERROR_CANNOT_LOAD_ENGINE. */
ViStatus vtxivi_bind_engine(const char *path);

/* Path of the bound engine library, or "" when none is bound (for diagnostics). */
const char *vtxivi_bound_engine(void);

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_IVI_BINDING_H */
