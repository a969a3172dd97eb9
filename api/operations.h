// The table operations that drive one open instrument: setpoints, output,
// readings, measurement type, raw command text, and the AC-family operations
// that this DC supply only checks.
#ifndef VTX_API_OPERATIONS_H
#define VTX_API_OPERATIONS_H

#include <cstdint>

extern "C" {
int32_t API_DC_WriteCommandString(int32_t slot, const char *command);
int32_t API_DC_ReadResponseString(int32_t slot, char *response);
int32_t API_DC_SetVout(int32_t slot, float volts);
int32_t API_DC_SetOutputPhaseType(int32_t slot, int32_t phaseType);
int32_t API_DC_SetILimit(int32_t slot, float amps);
int32_t API_DC_SetOutputStatus(int32_t slot, int32_t on);
int32_t API_DC_SelectPhase(int32_t slot, int32_t phase);
int32_t API_DC_ReadVout(int32_t slot, float *volts);
int32_t API_DC_ACReadIout(int32_t slot, int32_t function, float *amps);
int32_t API_DC_ReadIout(int32_t slot, float *amps);
int32_t API_DC_ReadVout2(int32_t slot, int32_t mode, float *volts);
int32_t API_AC_SetMode(int32_t slot, int32_t mode);
int32_t API_DC_SetMeasurementType(int32_t slot, int32_t type);
}

#endif
