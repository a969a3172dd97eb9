// The table operations that manage the registry as a whole: open, close
// all, stand-by and cache invalidation.
#include "api/registry_operations.h"

#include <cstdio>

#include "api/error_report.h"
#include "api/slot_registry.h"
#include "driver/vtx4000.h"
#include "platform/bounded_text.h"

namespace {

// The longest resource name an open may build, terminator excluded.
constexpr int kMaxResourceNameLen = 31;

// Refuses an open that never reaches a slot (no configuration, no slot output,
// all slots taken): the report goes to the registry's record while instruments
// are open, else to the call's own record; the slot output, if any, gets -1.
int32_t refuseOpen(ApiErrorRecord *callRecord, int32_t *slot, const char *text) {
    if (slot) *slot = -1;
    const SlotRegistry &registry = slotRegistry();
    ApiErrorRecord *record = registry.openCount > 0 ? registry.errorRecord : callRecord;
    return setErrorInto(record, kNoSlot, text);
}

// Closes every slot a host left open when it unloads the plug-in (dlclose),
// as API_DC_Close does, so that a reload finds its sessions gone rather than
// leaked. Nobody is left to read a report, and the host may already have freed
// its record, so none is written.
struct UnloadCloser {
    ~UnloadCloser() {
        slotRegistry().errorRecord = nullptr;
        API_DC_Close();
    }
};

// Arms the closer at the first open that succeeded. A static object made then
// is destroyed at dlclose, and at process exit before the static state of the
// engine and VISA libraries, which were loaded before it (static objects go
// in the reverse order of their making, across libraries); a plain library
// destructor would run at exit only after that state was gone.
void closeOnUnload() {
    static UnloadCloser closer;
}

// Opens the driver session for slot openCount, whose numbers the open has
// filled in, and brings the instrument to a safe state (0 A, 30 ms, 0 V,
// output off); returns the API result, with a failure reported for that slot.
int32_t deviceInit() {
    SlotRegistry &registry = slotRegistry();
    const int32_t n = registry.openCount;
    InstrumentSlot &s = registry.slots[n];
    if (s.interfaceType != 0) return conv_VIError(n, VTX4000_ERROR_INTERFACE);

    char resourceName[kMaxResourceNameLen + 1];
    const int length = std::snprintf(
        resourceName, sizeof resourceName, "GPIB%d::%d::%d", static_cast<int>(s.gpibBoard),
        static_cast<int>(s.gpibPrimaryAddress), static_cast<int>(s.gpibSecondaryAddress));
    // A cut name could address another instrument: refuse instead.
    if (length < 0 || length > kMaxResourceNameLen)
        return setError(n, "Invalid GPIB numbers: the resource name would exceed 31 characters.");

    // Only a supply that passed the identity check is ours to drive at all.
    const ViStatus status = Vtx4000_init(resourceName, VI_TRUE, VI_FALSE, &s.driverSession);
    if (status < 0) return conv_VIError(n, status);
    return conv_VIError(n, Vtx4000_ApplySafeState(s.driverSession));
}

}  // namespace

extern "C" int32_t API_DC_Init(const DeviceConfig *config, ApiErrorRecord *errorRecord,
                               int32_t *slot) {
    SlotRegistry &registry = slotRegistry();
    if (!config) return refuseOpen(errorRecord, slot, "Null address for the device configuration.");
    if (!slot) return refuseOpen(errorRecord, slot, "Null address for the slot number.");
    if (registry.openCount >= MAX_INSTRUMENTS)
        return refuseOpen(errorRecord, slot,
                          "Cannot open another instrument: all 40 slots are in use.");

    const int32_t n = registry.openCount;
    InstrumentSlot &s = registry.slots[n];
    if (n == 0) {
        registry.deviceType = config->deviceType;
        registry.errorRecord = errorRecord;
    } else if (config->deviceType != registry.deviceType) {
        *slot = -1;
        if (errorRecord) {
            errorRecord->deviceType = config->deviceType;
            errorRecord->interfaceType = config->interfaceType;
            errorRecord->gpibBoard = config->gpibBoard;
            errorRecord->gpibPrimaryAddress = config->gpibPrimaryAddress;
            errorRecord->gpibSecondaryAddress = config->gpibSecondaryAddress;
            vtx_copy_text(errorRecord->message, sizeof errorRecord->message,
                          "Device Type or Interface Name error!");
        }
        return API_ERROR;
    }
    s.interfaceType = config->interfaceType;
    s.gpibBoard = config->gpibBoard;
    s.gpibPrimaryAddress = config->gpibPrimaryAddress;
    s.gpibSecondaryAddress = config->gpibSecondaryAddress;
    *slot = n;

    const int32_t result = deviceInit();
    if (result == VTX_API_OK) {
        registry.openCount = n + 1;
        closeOnUnload();
        return VTX_API_OK;
    }
    if (s.driverSession != 0) Vtx4000_close(s.driverSession);
    // The slot stays free for the next open; its numbers go back to "free".
    s = kFreeSlot;
    return result;
}

extern "C" int32_t API_DC_Close(void) {
    SlotRegistry &registry = slotRegistry();
    int32_t result = VTX_API_OK;
    for (int32_t n = registry.openCount - 1; n >= 0; --n) {
        InstrumentSlot &s = registry.slots[n];
        const ViStatus status = Vtx4000_close(s.driverSession);
        // Only the first failure is reported; every slot is released regardless.
        if (status < 0 && result == VTX_API_OK) result = conv_VIError(n, status);
        s = kFreeSlot;
        registry.openCount = n;
    }
    // Also when nothing is open (a failed first open keeps the host's record):
    // after Close the plug-in holds no pointer of the host's.
    registry.deviceType = -1;
    registry.errorRecord = nullptr;
    return result;
}

extern "C" int32_t API_DC_StandBy(int32_t slot) {
    SlotRegistry &registry = slotRegistry();
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    const ViSession vi = registry.slots[slot].driverSession;
    const ViStatus status = Vtx4000_SetVoltage(vi, 0.0);
    if (status < 0) return conv_VIError(slot, status);
    return conv_VIError(slot, Vtx4000_SetOutput(vi, 0));
}

extern "C" int32_t API_DC_InvalidAllAttr(int32_t slot) {
    SlotRegistry &registry = slotRegistry();
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    return conv_VIError(slot, Vtx4000_InvalidateAllAttributes(registry.slots[slot].driverSession));
}
