// The process-wide registry of open instruments: slots 0 to openCount - 1, each
// with its driver session and the GPIB numbers the host gave at open time, plus
// the device type and the host's error record fixed by the first open.
// Unguarded: calls into the plug-in come from one thread at a time.
#ifndef VTX_API_SLOT_REGISTRY_H
#define VTX_API_SLOT_REGISTRY_H

#include <cstdint>

#include "api/vtx4000_plugin.h"
#include "platform/visa.h"

struct InstrumentSlot {
    ViSession driverSession;  // 0 when the slot is free
    int32_t interfaceType;    // the four numbers are -1 when the slot is free
    int32_t gpibBoard;
    int32_t gpibPrimaryAddress;
    int32_t gpibSecondaryAddress;
};

struct SlotRegistry {
    int32_t openCount;
    ApiErrorRecord *errorRecord;  // the first open's record; null when Empty
    int32_t deviceType;           // -1 when Empty
    InstrumentSlot slots[MAX_INSTRUMENTS];
};

// The registry; Empty when the library is loaded.
SlotRegistry &slotRegistry();

// The slot at `slot`, or null when the number is outside 0 to 39.
InstrumentSlot *slotAt(int32_t slot);

// True when `slot` names an open instrument (0 to openCount - 1).
bool slotIsOpen(int32_t slot);

// Refuses an operation on a slot that is not open: fills the registry's error
// record (registry device type, -1 for the slot's numbers) with a message
// naming the number, and returns API_ERROR.
int32_t refuseBadSlot(int32_t slot);

extern "C" {
int32_t API_DC_Init(const DeviceConfig *config, ApiErrorRecord *errorRecord, int32_t *slot);
int32_t API_DC_Close(void);
int32_t API_DC_StandBy(int32_t slot);
int32_t API_DC_InvalidAllAttr(int32_t slot);
}

// Opens the driver session for slot openCount, whose numbers the open has
// filled in, and brings the instrument to a safe state (0 A, 30 ms, 0 V,
// output off); returns the API result, with a failure reported for that slot.
int32_t deviceInit();

#endif
