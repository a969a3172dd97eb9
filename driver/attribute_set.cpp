// The driver's attribute set: the inherent attributes it configures, its own
// attributes with defaults, flags, callbacks and range tables, the range-table
// callbacks that bound each setpoint and limit by the present limit, and the
// driver's error table.
#include <iterator>

#include "driver/internal.h"

namespace {

// Flags passed when adding an attribute or added to an inherent one.
constexpr IviAttrFlags kNoFlags = 0;
constexpr IviAttrFlags kUserReadOnly = IVI_VAL_NOT_USER_WRITABLE;                     // 0x10
constexpr IviAttrFlags kNeverCached = IVI_VAL_NEVER_CACHE;                            // 0x20
constexpr IviAttrFlags kHiddenNoStatus = IVI_VAL_DONT_CHECK_STATUS | IVI_VAL_HIDDEN;  // 0x8018
constexpr ViInt32 kRealComparePrecision = 0;

// Room for the one bound that the range-table callbacks rewrite, plus the end.
constexpr ViInt32 kRuntimeTableEntries = 2;

IviRangeTableEntry fetcMeasEntries[] = {
    {0.0, 0.0, 0.0, "FETC", 0},
    {1.0, 0.0, 0.0, "MEAS", 0},
    IVI_RANGE_TABLE_LAST_ENTRY,
};
IviRangeTable Vtx4000_FetcMeasRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL,
                                            fetcMeasEntries};

IviRangeTableEntry confSetptEntries[] = {
    {0.0, 0.0, 0.0, "", 0}, {1.0, 0.0, 0.0, "", 1},     {2.0, 0.0, 0.0, "", 2},
    {3.0, 0.0, 0.0, "", 3}, IVI_RANGE_TABLE_LAST_ENTRY,
};
IviRangeTable Vtx4000_ConfSetptRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL,
                                             confSetptEntries};

IviRangeTableEntry confRemSenseEntries[] = {
    {0.0, 0.0, 0.0, "", 0},
    {1.0, 0.0, 0.0, "", 1},
    IVI_RANGE_TABLE_LAST_ENTRY,
};
IviRangeTable Vtx4000_ConfRemSenseRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL,
                                                confRemSenseEntries};

// The model codes 0 to 28.
IviRangeTableEntry modelEntries[] = {
    {0.0, 0.0, 0.0, "", 0},  {1.0, 0.0, 0.0, "", 0},  {2.0, 0.0, 0.0, "", 0},
    {3.0, 0.0, 0.0, "", 0},  {4.0, 0.0, 0.0, "", 0},  {5.0, 0.0, 0.0, "", 0},
    {6.0, 0.0, 0.0, "", 0},  {7.0, 0.0, 0.0, "", 0},  {8.0, 0.0, 0.0, "", 0},
    {9.0, 0.0, 0.0, "", 0},  {10.0, 0.0, 0.0, "", 0}, {11.0, 0.0, 0.0, "", 0},
    {12.0, 0.0, 0.0, "", 0}, {13.0, 0.0, 0.0, "", 0}, {14.0, 0.0, 0.0, "", 0},
    {15.0, 0.0, 0.0, "", 0}, {16.0, 0.0, 0.0, "", 0}, {17.0, 0.0, 0.0, "", 0},
    {18.0, 0.0, 0.0, "", 0}, {19.0, 0.0, 0.0, "", 0}, {20.0, 0.0, 0.0, "", 0},
    {21.0, 0.0, 0.0, "", 0}, {22.0, 0.0, 0.0, "", 0}, {23.0, 0.0, 0.0, "", 0},
    {24.0, 0.0, 0.0, "", 0}, {25.0, 0.0, 0.0, "", 0}, {26.0, 0.0, 0.0, "", 0},
    {27.0, 0.0, 0.0, "", 0}, {28.0, 0.0, 0.0, "", 0}, IVI_RANGE_TABLE_LAST_ENTRY,
};
static_assert(sizeof modelEntries / sizeof modelEntries[0] == 30,
              "model codes 0 to 28 and the end");
IviRangeTable Vtx4000_ModelRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL, modelEntries};

IviRangeTableEntry outputEntries[] = {
    {0.0, 0.0, 0.0, "STOP", 0},
    {1.0, 0.0, 0.0, "START", 0},
    IVI_RANGE_TABLE_LAST_ENTRY,
};

// Creates one per-session ranged table whose first entry allows only 0.0,
// until a range-table callback writes the present limit into it.
ViStatus newRuntimeTable(ViSession vi, IviRangeTablePtr *table) {
    ViStatus status = VI_SUCCESS;
    VTX_STEP(Ivi_RangeTableNew(vi, kRuntimeTableEntries, IVI_VAL_RANGED, VI_TRUE, VI_TRUE, table));
    VTX_STEP(Ivi_SetRangeTableEntry(*table, 0, 0.0, 0.0, 0.0, VI_NULL, 0));
Error:
    return status;
}

// Reads one inherent attribute's flags and writes them back with the flag that
// lets its read callback run while the session simulates; then installs it.
ViStatus installSimulatedReadCallback(ViSession vi, ViAttr attributeId,
                                      ReadAttrViString_CallbackPtr callback) {
    ViStatus status = VI_SUCCESS;
    IviAttrFlags flags = 0;
    VTX_STEP(Ivi_GetAttributeFlags(vi, attributeId, &flags));
    VTX_STEP(Ivi_SetAttributeFlags(vi, attributeId, flags | IVI_VAL_USE_CALLBACKS_FOR_SIMULATION));
    VTX_STEP(Ivi_SetAttrReadCallbackViString(vi, attributeId, callback));
Error:
    return status;
}

ViStatus setInherentAttributes(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    VTX_STEP(Ivi_SetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION, 0, 1));
    VTX_STEP(Ivi_SetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_MINOR_VERSION, 0, 0));
    VTX_STEP(Ivi_SetAttrReadCallbackViString(vi, IVI_ATTR_SPECIFIC_DRIVER_REVISION,
                                             Vtx4000AttrDriverRevision_ReadCallback));
    VTX_STEP(Ivi_SetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION,
                                     0, 2));
    VTX_STEP(Ivi_SetAttributeViInt32(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION,
                                     0, 0));
    VTX_STEP(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_IO_SESSION_TYPE, 0, "VISA"));
    VTX_STEP(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_SUPPORTED_INSTRUMENT_MODELS, 0,
                                      "MODEL1,MODEL2,MODEL3,MODEL4"));
    VTX_STEP(Ivi_SetAttrReadCallbackViString(vi, IVI_ATTR_INSTRUMENT_FIRMWARE_REVISION,
                                             Vtx4000AttrFirmwareRevision_ReadCallback));
    VTX_STEP(installSimulatedReadCallback(vi, IVI_ATTR_INSTRUMENT_MANUFACTURER,
                                          Vtx4000AttrInstrManufacturer_ReadCallback));
    VTX_STEP(installSimulatedReadCallback(vi, IVI_ATTR_INSTRUMENT_MODEL,
                                          Vtx4000AttrInstrModel_ReadCallback));
    VTX_STEP(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_VENDOR, 0,
                                      "My Company & Co."));
    VTX_STEP(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_SPECIFIC_DRIVER_DESCRIPTION, 0,
                                      "Description"));
    VTX_STEP(Ivi_SetAttributeViAddr(vi, VI_NULL, IVI_ATTR_OPC_CALLBACK, 0,
                                    reinterpret_cast<ViAddr>(Vtx4000_WaitForOPCCallback)));
    VTX_STEP(Ivi_SetAttributeViAddr(vi, VI_NULL, IVI_ATTR_CHECK_STATUS_CALLBACK, 0,
                                    reinterpret_cast<ViAddr>(Vtx4000_CheckStatusCallback)));
    VTX_STEP(Ivi_SetAttributeViBoolean(vi, VI_NULL, IVI_ATTR_IO_SESSION_SUPPORTS_WR_BUF_MODE, 0,
                                       VI_TRUE));
    VTX_STEP(Ivi_SetAttributeViString(vi, VI_NULL, IVI_ATTR_GROUP_CAPABILITIES, 0, "None"));
Error:
    return status;
}

// Adds a real attribute bounded by a runtime table and installs the callback
// that rewrites the table's bound before each use.
ViStatus addBoundedReal(ViSession vi, ViAttr attributeId, ViConstString name,
                        ReadAttrViReal64_CallbackPtr readCallback,
                        WriteAttrViReal64_CallbackPtr writeCallback, IviRangeTablePtr table,
                        RangeTableCallbackPtr rangeTableCallback) {
    ViStatus status = VI_SUCCESS;
    VTX_STEP(Ivi_AddAttributeViReal64(vi, attributeId, name, 0.0, kNoFlags, readCallback,
                                      writeCallback, table, kRealComparePrecision));
    VTX_STEP(Ivi_SetAttrRangeTableCallback(vi, attributeId, rangeTableCallback));
Error:
    return status;
}

// Whether the runtime table's first entry is already the range 0 to `limit`.
bool boundedBy(const IviRangeTable *table, ViReal64 limit) {
    const IviRangeTableEntry &entry = table->rangeValues[0];
    return entry.discreteOrMinValue == 0.0 && entry.maxValue == limit &&
           entry.coercedValue == 0.0 && entry.cmdString == VI_NULL && entry.cmdValue == 0;
}

// Shared body of the four range-table callbacks: bounds the attribute's table
// by the present value of `limitId`, rounded to 3 decimals; the table, the
// attribute's own, is rewritten only when its bound changes. Always hands the
// engine the table it fetched (null when the failure came before the fetch).
ViStatus boundByLimit(ViSession vi, ViAttr attributeId, ViAttr limitId,
                      IviRangeTablePtr *rangeTablePtr) {
    ViStatus status = VI_SUCCESS;
    ViReal64 limit = 0.0;
    IviRangeTablePtr table = VI_NULL;
    VTX_STEP(Ivi_GetAttributeViReal64(vi, VI_NULL, limitId, 0, &limit));
    Vtx4000_CheckFloat(limit, 3, &limit);
    VTX_STEP(Ivi_GetStoredRangeTablePtr(vi, attributeId, &table));
    if (table == VI_NULL || table->rangeValues == VI_NULL || !boundedBy(table, limit)) {
        VTX_STEP(Ivi_SetRangeTableEntry(table, 0, 0.0, limit, 0.0, VI_NULL, 0));
    }
Error:
    if (rangeTablePtr != VI_NULL) {
        *rangeTablePtr = table;
    }
    return status;
}

}  // namespace

IviRangeTable Vtx4000_OutputRangeTable = {IVI_VAL_DISCRETE, VI_TRUE, VI_TRUE, VI_NULL,
                                          outputEntries};

const IviStringValueTableEntry Vtx4000_ErrorTable[] = {
    {VTX4000_ERROR_INTERFACE, "The interface is wrong."},
    {VTX4000_ERROR_MEAS_PARAM_RANGE, "Measuring parameter is out of the range."},
    {VTX4000_ERROR_NOT_SUPPORT_FUNC, "Not support this function."},
    {VTX4000_ERROR_NOT_SUPPORT_PHASE, "Not support this phase."},
    {VTX4000_ERROR_SETTING_CONFLICT, "Setting conflict on master."},
    {VTX4000_ERROR_DC_ON_REF_VOLT, "Can't setup dc_on reference voltage during output on."},
    {VTX4000_ERROR_MEASURE_MASTER, "Measure error on master."},
    {VTX4000_ERROR_MASTER_RUNNING, "Can't set parameters while master is running."},
    {VTX4000_ERROR_NO_READY_MASTER, "No ready on master."},
    {VTX4000_ERROR_NO_NUMBER, "Instrument reply holds no number"},
    {VTX4000_ERROR_REPLY_TOO_LONG, "Instrument reply too long"},
    {0, VI_NULL},
};
static_assert(std::size(Vtx4000_ErrorTable) == 12,
              "one text for each of the eleven driver codes, then the end");

extern "C" {

// The range-table callbacks: each bounds its attribute's table by the present
// value of the limit that governs it.
static ViStatus Vtx4000AttrVolt_RangeTableCallback(ViSession vi, ViConstString channelName,
                                                   ViAttr attributeId,
                                                   IviRangeTablePtr *rangeTablePtr) {
    return boundByLimit(vi, attributeId, VTX4000_ATTR_VOLT_LIMIT, rangeTablePtr);
}

static ViStatus Vtx4000AttrVoltLimit_RangeTableCallback(ViSession vi, ViConstString channelName,
                                                        ViAttr attributeId,
                                                        IviRangeTablePtr *rangeTablePtr) {
    return boundByLimit(vi, attributeId, VTX4000_ATTR_VOLT_LIMIT, rangeTablePtr);
}

static ViStatus Vtx4000AttrCurr_RangeTableCallback(ViSession vi, ViConstString channelName,
                                                   ViAttr attributeId,
                                                   IviRangeTablePtr *rangeTablePtr) {
    return boundByLimit(vi, attributeId, VTX4000_ATTR_CURR_LIMIT, rangeTablePtr);
}

static ViStatus Vtx4000AttrCurrLimit_RangeTableCallback(ViSession vi, ViConstString channelName,
                                                        ViAttr attributeId,
                                                        IviRangeTablePtr *rangeTablePtr) {
    return boundByLimit(vi, attributeId, VTX4000_ATTR_CURR_LIMIT, rangeTablePtr);
}

// Builds the whole attribute set into a new session, stopping at the first
// engine call that fails and returning its status; what was added until then
// stays for the caller to dispose of with the session.
ViStatus Vtx4000_InitAttributes(ViSession vi) {
    ViStatus status = VI_SUCCESS;
    IviRangeTablePtr voltageTable = VI_NULL;
    IviRangeTablePtr currentTable = VI_NULL;

    VTX_STEP(newRuntimeTable(vi, &voltageTable));
    VTX_STEP(newRuntimeTable(vi, &currentTable));
    VTX_STEP(setInherentAttributes(vi));

    VTX_STEP(Ivi_AddAttributeViString(
        vi, VTX4000_ATTR_ID_QUERY_RESPONSE, "VTX4000_ATTR_ID_QUERY_RESPONSE",
        "VELTRIX,VX1200-40-30", kUserReadOnly, Vtx4000AttrIdQueryResponse_ReadCallback, VI_NULL));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_OPC_TIMEOUT, "VTX4000_ATTR_OPC_TIMEOUT", 5000,
                                     kHiddenNoStatus, VI_NULL, VI_NULL, VI_NULL));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_OUTPUT, "VTX4000_ATTR_OUTPUT", 0, kNoFlags,
                                     Vtx4000AttrOutput_ReadCallback,
                                     Vtx4000AttrOutput_WriteCallback, &Vtx4000_OutputRangeTable));
    VTX_STEP(addBoundedReal(vi, VTX4000_ATTR_VOLT, "VTX4000_ATTR_VOLT",
                            Vtx4000AttrVolt_ReadCallback, Vtx4000AttrVolt_WriteCallback,
                            voltageTable, Vtx4000AttrVolt_RangeTableCallback));
    VTX_STEP(addBoundedReal(vi, VTX4000_ATTR_VOLT_LIMIT, "VTX4000_ATTR_VOLT_LIMIT",
                            Vtx4000AttrVoltLimit_ReadCallback, Vtx4000AttrVoltLimit_WriteCallback,
                            voltageTable, Vtx4000AttrVoltLimit_RangeTableCallback));
    VTX_STEP(addBoundedReal(vi, VTX4000_ATTR_CURR, "VTX4000_ATTR_CURR",
                            Vtx4000AttrCurr_ReadCallback, Vtx4000AttrCurr_WriteCallback,
                            currentTable, Vtx4000AttrCurr_RangeTableCallback));
    VTX_STEP(addBoundedReal(vi, VTX4000_ATTR_CURR_LIMIT, "VTX4000_ATTR_CURR_LIMIT",
                            Vtx4000AttrCurrLimit_ReadCallback, Vtx4000AttrCurrLimit_WriteCallback,
                            currentTable, Vtx4000AttrCurrLimit_RangeTableCallback));
    VTX_STEP(Ivi_AddAttributeViReal64(vi, VTX4000_ATTR_MEAS_VOLT, "VTX4000_ATTR_MEAS_VOLT", 0.0,
                                      kNeverCached, Vtx4000AttrMeasVolt_ReadCallback, VI_NULL,
                                      VI_NULL, kRealComparePrecision));
    VTX_STEP(Ivi_AddAttributeViReal64(vi, VTX4000_ATTR_MEAS_CURR, "VTX4000_ATTR_MEAS_CURR", 0.0,
                                      kNeverCached, Vtx4000AttrMeasCurr_ReadCallback, VI_NULL,
                                      VI_NULL, kRealComparePrecision));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_MODEL, "VTX4000_ATTR_MODEL", 0, kNoFlags,
                                     VI_NULL, VI_NULL, &Vtx4000_ModelRangeTable));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_FWVERSION, "VTX4000_ATTR_FWVERSION", 0,
                                     kNoFlags, VI_NULL, VI_NULL, VI_NULL));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_FETC_MEAS, "VTX4000_ATTR_FETC_MEAS", 1,
                                     kNoFlags, VI_NULL, VI_NULL, &Vtx4000_FetcMeasRangeTable));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_CONF_SETPT, "VTX4000_ATTR_CONF_SETPT", 0,
                                     kNoFlags, Vtx4000AttrConfSetpt_ReadCallback,
                                     Vtx4000AttrConfSetpt_WriteCallback,
                                     &Vtx4000_ConfSetptRangeTable));
    VTX_STEP(Ivi_AddAttributeViInt32(vi, VTX4000_ATTR_CONF_REM_SENSE, "VTX4000_ATTR_CONF_REM_SENSE",
                                     0, kNoFlags, Vtx4000AttrConfRemSense_ReadCallback,
                                     Vtx4000AttrConfRemSense_WriteCallback,
                                     &Vtx4000_ConfRemSenseRangeTable));
Error:
    return status;
}

}  // extern "C"
