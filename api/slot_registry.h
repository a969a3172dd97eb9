// The process-wide registry of open instruments: slots 0 to openCount - 1, each
// with its driver session and the GPIB numbers the host gave at open time, plus
// the device type and the host's error record fixed by the first open. The
// registry owns that record's address; error_report writes reports into it.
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

// A slot that holds no instrument.
inline constexpr InstrumentSlot kFreeSlot = {0, -1, -1, -1, -1};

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

#endif
