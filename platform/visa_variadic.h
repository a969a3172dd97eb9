/* Defines every variadic entry point of the list (viPrintf, viScanf) over
 * its va_list form. Included once by each library that defines the entry
 * points: the bundled VISA and the binding's forwarders. */
#ifndef VTX_PLATFORM_VISA_VARIADIC_H
#define VTX_PLATFORM_VISA_VARIADIC_H

#include "platform/visa.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VTX_VISA_VARIADIC(name, vname, params, last, args) \
    ViStatus name(VTX_VISA_UNPAREN params, ...) {          \
        va_list ap;                                        \
        va_start(ap, last);                                \
        ViStatus st = vname(VTX_VISA_UNPAREN args, ap);    \
        va_end(ap);                                        \
        return st;                                         \
    }
#include "platform/visa_entry_points.def"

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_VISA_VARIADIC_H */
