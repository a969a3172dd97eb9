/* Readable English texts for the statuses of VISA, of the plug-and-play
 * instrument-driver convention and of the attribute engine. Shared by the
 * engine's status descriptions and the bundled VISA's viStatusDesc. */
#ifndef VTX_PLATFORM_STATUS_TEXT_H
#define VTX_PLATFORM_STATUS_TEXT_H

#include "platform/visa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text of a known status (VISA completion, warning or error; instrument
 * driver; engine), or VI_NULL when the code is none of them. */
const char *vtx_status_text(ViStatus status);

/* Writes the text of `status` into `desc` (at most `size` bytes, always
 * terminated when size > 0); an unknown code gets "Unknown status code
 * 0x........." naming it in hexadecimal. Returns VI_SUCCESS for a known code,
 * VI_WARN_UNKNOWN_STATUS for an unknown one. */
ViStatus vtx_status_describe(ViStatus status, ViChar *desc, ViUInt32 size);

#ifdef __cplusplus
}
#endif

#endif /* VTX_PLATFORM_STATUS_TEXT_H */
