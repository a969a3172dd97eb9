// Output and measurement operations of the table. Each checks its slot and its
// pointers, calls the slot's driver session, and converts the driver status.
#include "api/operations.h"

#include "api/error_report.h"
#include "api/slot_registry.h"
#include "driver/vtx4000.h"

namespace {

constexpr ViInt32 kMeasTypeFetch = 0;
constexpr ViInt32 kMeasTypeMeasure = 1;
constexpr ViInt32 kRawReadLimit = API_RESPONSE_BUFFER_SIZE - 1;
// Value stored for current readings of measurement functions this supply lacks.
constexpr float kNotMeasured = 99999.0f;

ViSession sessionOf(int32_t slot) {
    return slotRegistry().slots[slot].driverSession;
}

// Calls the driver function `setter` on an open slot's session with `value`
// and converts its status; a slot that is not open is refused.
template <typename Value>
int32_t onOpenSlot(int32_t slot, ViStatus (*setter)(ViSession, Value), Value value) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    return conv_VIError(slot, setter(sessionOf(slot), value));
}

using Measure = ViStatus (*)(ViSession, ViReal64 *);

// Reads the slot's measurement type (0 fetch, 1 measure) into `type`.
ViStatus readMeasurementType(int32_t slot, ViInt32 *type) {
    return Vtx4000_GetAttributeViInt32(sessionOf(slot), VI_NULL, VTX4000_ATTR_FETC_MEAS, type);
}

// Takes one reading under measurement type `type`: refuses the fetch type, and
// stores the narrowed value through `out` only on success.
int32_t takeReading(int32_t slot, ViInt32 type, Measure measure, float *out) {
    if (type == kMeasTypeFetch) return setError(slot, "Not support fetch mode.");
    ViReal64 value = 0.0;
    const ViStatus status = measure(sessionOf(slot), &value);
    if (status < 0) return conv_VIError(slot, status);
    *out = static_cast<float>(value);
    return conv_VIError(slot, status);
}

// A reading with the slot's present measurement type.
int32_t readMeasured(int32_t slot, Measure measure, float *out) {
    ViInt32 type = 0;
    const ViStatus status = readMeasurementType(slot, &type);
    if (status < 0) return conv_VIError(slot, status);
    return takeReading(slot, type, measure, out);
}

}  // namespace

extern "C" int32_t API_DC_WriteCommandString(int32_t slot, const char *command) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (!command) return setError(slot, "Null address for the command text.");
    return conv_VIError(slot, Vtx4000_WriteInstrData(sessionOf(slot), command));
}

extern "C" int32_t API_DC_ReadResponseString(int32_t slot, char *response) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (!response) return setError(slot, "Null address for the response buffer.");
    ViInt32 bytesRead = 0;
    const ViStatus status =
        Vtx4000_ReadInstrData(sessionOf(slot), kRawReadLimit, response, &bytesRead);
    // The host always gets a terminated text, also after a failed or short read.
    if (bytesRead < 0 || bytesRead > kRawReadLimit) bytesRead = status < 0 ? 0 : kRawReadLimit;
    response[bytesRead] = '\0';
    return conv_VIError(slot, status);
}

extern "C" int32_t API_DC_SetVout(int32_t slot, float volts) {
    return onOpenSlot(slot, Vtx4000_SetVoltage, static_cast<ViReal64>(volts));
}

extern "C" int32_t API_DC_SetOutputPhaseType(int32_t slot, int32_t phaseType) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (phaseType <= 0) return VTX_API_OK;
    return conv_VIError(slot, VTX4000_ERROR_NOT_SUPPORT_FUNC);
}

extern "C" int32_t API_DC_SetILimit(int32_t slot, float amps) {
    return onOpenSlot(slot, Vtx4000_SetCurrent, static_cast<ViReal64>(amps));
}

extern "C" int32_t API_DC_SetOutputStatus(int32_t slot, int32_t on) {
    return onOpenSlot(slot, Vtx4000_SetOutput, static_cast<ViInt32>(on));
}

extern "C" int32_t API_DC_SelectPhase(int32_t slot, int32_t phase) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (phase == 0 || phase == 1) return VTX_API_OK;
    return conv_VIError(slot, VTX4000_ERROR_NOT_SUPPORT_PHASE);
}

extern "C" int32_t API_DC_ReadVout(int32_t slot, float *volts) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (!volts) return setError(slot, "Null address for the voltage reading.");
    return readMeasured(slot, Vtx4000_MeasVoltage, volts);
}

extern "C" int32_t API_DC_ReadIout(int32_t slot, float *amps) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (!amps) return setError(slot, "Null address for the current reading.");
    return readMeasured(slot, Vtx4000_MeasCurrent, amps);
}

extern "C" int32_t API_DC_ACReadIout(int32_t slot, int32_t function, float *amps) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (!amps) return setError(slot, "Null address for the current reading.");
    if (function < 0 || function > 3) return setError(slot, "Invalid measurement function.");
    if (function != 0) {
        *amps = kNotMeasured;
        return VTX_API_OK;
    }
    return readMeasured(slot, Vtx4000_MeasCurrent, amps);
}

extern "C" int32_t API_DC_ReadVout2(int32_t slot, int32_t mode, float *volts) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (!volts) return setError(slot, "Null address for the voltage reading.");
    // The attribute is read first, so that its failure is reported even for a bad mode.
    ViInt32 type = 0;
    const ViStatus status = readMeasurementType(slot, &type);
    if (status < 0) return conv_VIError(slot, status);
    if (mode != 1) return conv_VIError(slot, VTX4000_ERROR_MEAS_PARAM_RANGE);
    return takeReading(slot, type, Vtx4000_MeasVoltage, volts);
}

extern "C" int32_t API_AC_SetMode(int32_t slot, int32_t mode) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (mode == 0) return VTX_API_OK;
    return setError(slot, "Mode not yet support");
}

extern "C" int32_t API_DC_SetMeasurementType(int32_t slot, int32_t type) {
    if (!slotIsOpen(slot)) return refuseBadSlot(slot);
    if (type != kMeasTypeMeasure) return setError(slot, "Invalid measurement type");
    const ViStatus status = Vtx4000_SetAttributeViInt32(sessionOf(slot), VI_NULL,
                                                        VTX4000_ATTR_FETC_MEAS, kMeasTypeMeasure);
    // Whatever the driver said, the host is told the parameter was out of range.
    return conv_VIError(slot, status < 0 ? VTX4000_ERROR_MEAS_PARAM_RANGE : VI_SUCCESS);
}
