/* Finds and binds a VISA library at run time, and forwards the standard VISA
 * entry points (viOpen, viWrite, ...) to it. Built once as a small static
 * library and linked into both the plug-in and the engine, so that both bind
 * the same VISA library by the same rule:
 *   1. VTX_VISA_LIBRARY, if set: a path, or "bundled";
 *   2. the system's VISA library: libivivisa.so.0, libvisa.so, libiovisa.so, librsvisa.so;
 *   3. the bundled libvtxvisa.so beside the binary that holds this code.
 * When nothing can be bound, every operation returns VI_ERROR_LIBRARY_NFOUND. */
#ifndef VTX_PLATFORM_VISA_BINDING_H
#define VTX_PLATFORM_VISA_BINDING_H

#include "platform/visa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One bound VISA library: the standard operations by their standard signatures.
 * A test installs its own table through vtxvisa_install_ops. */
typedef struct {
    ViStatus (*openDefaultRM)(ViPSession sesn);
    ViStatus (*open)(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                     ViPSession vi);
    ViStatus (*close)(ViObject vi);
    ViStatus (*setAttribute)(ViObject vi, ViAttr attrName, ViAttrState attrValue);
    ViStatus (*getAttribute)(ViObject vi, ViAttr attrName, void *attrValue);
    ViStatus (*setBuf)(ViSession vi, ViUInt16 mask, ViUInt32 size);
    ViStatus (*write)(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
    ViStatus (*read)(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt);
    ViStatus (*vprintf)(ViSession vi, ViConstString writeFmt, ViVAList params);
    ViStatus (*vscanf)(ViSession vi, ViConstString readFmt, ViVAList params);
    ViStatus (*flush)(ViSession vi, ViUInt16 mask);
    ViStatus (*clear)(ViSession vi);
    ViStatus (*statusDesc)(ViObject vi, ViStatus status, ViChar desc[]);
} VtxVisaOps;

/* The operations in force: the installed test table, else the bound library
 * (bound on first use), else a table whose every operation fails. Never null. */
const VtxVisaOps *vtxvisa_ops(void);

/* Test seam: use `ops` in place of any loaded library; VI_NULL restores the
 * loaded one. Entries left null in `ops` fail with VI_ERROR_NIMPL_OPER. */
void vtxvisa_install_ops(const VtxVisaOps *ops);

/* Path of the bound library, or "" when none could be bound (for diagnostics). */
const char *vtxvisa_bound_library(void);

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_VISA_BINDING_H */
