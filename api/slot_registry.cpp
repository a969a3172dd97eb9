// The instrument slot registry: which slots are open, their driver sessions
// and numbers, and the device type and host error record of the first open.
#include "api/slot_registry.h"

namespace {

// Slots are free and the record and device type unset at load time.
SlotRegistry makeEmptyRegistry() {
    SlotRegistry r{};
    r.openCount = 0;
    r.errorRecord = nullptr;
    r.deviceType = -1;
    for (InstrumentSlot &s : r.slots) s = kFreeSlot;
    return r;
}

SlotRegistry gRegistry = makeEmptyRegistry();

}  // namespace

SlotRegistry &slotRegistry() {
    return gRegistry;
}

InstrumentSlot *slotAt(int32_t slot) {
    if (slot < 0 || slot >= MAX_INSTRUMENTS) return nullptr;
    return &gRegistry.slots[slot];
}

bool slotIsOpen(int32_t slot) {
    return slot >= 0 && slot < gRegistry.openCount;
}
