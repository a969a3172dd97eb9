// The table operations that manage the slot registry as a whole: open an
// instrument into the next slot, close every slot, stand one slot by, and
// invalidate one slot's cached attributes.
#ifndef VTX_API_REGISTRY_OPERATIONS_H
#define VTX_API_REGISTRY_OPERATIONS_H

#include <cstdint>

#include "api/vtx4000_plugin.h"

extern "C" {
int32_t API_DC_Init(const DeviceConfig *config, ApiErrorRecord *errorRecord, int32_t *slot);
int32_t API_DC_Close(void);
int32_t API_DC_StandBy(int32_t slot);
int32_t API_DC_InvalidAllAttr(int32_t slot);
}

#endif
