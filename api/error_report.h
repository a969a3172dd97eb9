// How the plug-in reports to its host: a driver status becomes the API result
// and, on failure, the host's error record receives the slot's numbers and a
// message composed from the driver's and the engine's error information.
#ifndef VTX_API_ERROR_REPORT_H
#define VTX_API_ERROR_REPORT_H

#include <cstdint>

#include "api/vtx4000_plugin.h"
#include "platform/visa.h"

// The message prefix of every report but two (the device-type refusal and the
// engine that cannot be loaded).
inline constexpr char kDriverMessagePrefix[] = "Driver Message:\n";

// Slot number that stands for "no slot": its numbers are written as -1.
inline constexpr int32_t kNoSlot = -1;

// Returns 0 for a status that is not negative (nothing written); otherwise fills
// the registry's error record for `slot` (when there is one) and returns API_ERROR.
int32_t conv_VIError(int32_t slot, ViStatus status);

// Fills the registry's error record for `slot` with "Driver Message:\n" and
// `text`, cut to 512 characters; returns API_ERROR, also when there is no record.
int32_t setError(int32_t slot, const char *text);

// As setError, into `record` (may be null) rather than the registry's record.
int32_t setErrorInto(ApiErrorRecord *record, int32_t slot, const char *text);

// Composes into `message` (API_MESSAGE_MAX_LEN + 1 bytes) the text for `status`
// on driver session `session`; returns 0. Never fails.
int32_t api_getAllErrorMessage(ViSession session, ViStatus status, char *message);

// Refuses an operation on a slot that is not open: fills the registry's error
// record (registry device type, -1 for the slot's numbers) with a message
// naming the number, and returns API_ERROR.
int32_t refuseBadSlot(int32_t slot);

#endif
