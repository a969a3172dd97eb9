// The standard VISA entry points, forwarded to the library that the binding
// chose. Inside the shared libraries these symbols stay local (version
// scripts), so they never interpose on a VISA library that a host has loaded.
#include "platform/visa_binding.h"

extern "C" {

#define VTX_VISA_ENTRY(name, field, ret, params, args, failure) \
    ret name params {                                           \
        return vtxvisa_ops()->field args;                       \
    }
#include "platform/visa_entry_points.def"

}  // extern "C"

// viPrintf and viScanf, over the forwarded viVPrintf and viVScanf.
#include "platform/visa_variadic.h"
