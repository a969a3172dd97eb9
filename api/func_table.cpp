// The function table, the plug-in's face towards its host.
#include "api/func_table.h"

#include <array>

#include "api/operations.h"
#include "api/registry_operations.h"

namespace {

template <typename Operation>
ApiFunction entry(Operation operation) {
    return reinterpret_cast<ApiFunction>(operation);
}

// The positions are the interface: a host calls each operation by its index.
std::array<ApiFunction, FUNC_TABLE_SIZE> makeFuncTable() {
    std::array<ApiFunction, FUNC_TABLE_SIZE> t{};
    t[API_IDX_DC_INIT] = entry(API_DC_Init);
    t[API_IDX_DC_CLOSE] = entry(API_DC_Close);
    t[API_IDX_DC_STANDBY] = entry(API_DC_StandBy);
    t[API_IDX_DC_WRITE_COMMAND_STRING] = entry(API_DC_WriteCommandString);
    t[API_IDX_DC_READ_RESPONSE_STRING] = entry(API_DC_ReadResponseString);
    t[API_IDX_DC_SET_VOUT] = entry(API_DC_SetVout);
    t[API_IDX_DC_SET_OUTPUT_PHASE_TYPE] = entry(API_DC_SetOutputPhaseType);
    t[API_IDX_DC_SET_ILIMIT] = entry(API_DC_SetILimit);
    t[API_IDX_DC_SET_OUTPUT_STATUS] = entry(API_DC_SetOutputStatus);
    t[API_IDX_DC_SELECT_PHASE] = entry(API_DC_SelectPhase);
    t[API_IDX_DC_READ_VOUT] = entry(API_DC_ReadVout);
    t[API_IDX_DC_AC_READ_IOUT] = entry(API_DC_ACReadIout);
    t[API_IDX_DC_READ_IOUT] = entry(API_DC_ReadIout);
    t[API_IDX_DC_READ_VOUT2] = entry(API_DC_ReadVout2);
    t[API_IDX_AC_SET_MODE] = entry(API_AC_SetMode);
    t[API_IDX_DC_SET_MEASUREMENT_TYPE] = entry(API_DC_SetMeasurementType);
    t[API_IDX_DC_INVALID_ALL_ATTR] = entry(API_DC_InvalidAllAttr);
    return t;
}

const std::array<ApiFunction, FUNC_TABLE_SIZE> FuncTable = makeFuncTable();

}  // namespace

const ApiFunction *funcTable() {
    return FuncTable.data();
}
