/* Prints, as JSON, what the C compiler makes of the host header: the sizes and
 * offsets of its records, its table indices and its constants. The Python
 * package's layout test compares its generated module with this. */
#include <stddef.h>
#include <stdio.h>

#include "api/vtx4000_plugin.h"

#define FIELD(type, field)                                                  \
    printf("\"%s.%s\": [%zu, %zu], ", #type, #field, offsetof(type, field), \
           sizeof(((type *)0)->field))
#define NUMBER(name) printf("\"%s\": %ld, ", #name, (long)(name))

int main(void) {
    printf("{");
    FIELD(DeviceConfig, deviceType);
    FIELD(DeviceConfig, interfaceType);
    FIELD(DeviceConfig, gpibBoard);
    FIELD(DeviceConfig, gpibPrimaryAddress);
    FIELD(DeviceConfig, gpibSecondaryAddress);
    FIELD(ApiErrorRecord, deviceType);
    FIELD(ApiErrorRecord, interfaceType);
    FIELD(ApiErrorRecord, gpibBoard);
    FIELD(ApiErrorRecord, gpibPrimaryAddress);
    FIELD(ApiErrorRecord, gpibSecondaryAddress);
    FIELD(ApiErrorRecord, message);
    printf("\"sizeof DeviceConfig\": %zu, ", sizeof(DeviceConfig));
    printf("\"sizeof ApiErrorRecord\": %zu, ", sizeof(ApiErrorRecord));
    NUMBER(API_IDX_DC_INIT);
    NUMBER(API_IDX_DC_CLOSE);
    NUMBER(API_IDX_DC_STANDBY);
    NUMBER(API_IDX_DC_WRITE_COMMAND_STRING);
    NUMBER(API_IDX_DC_READ_RESPONSE_STRING);
    NUMBER(API_IDX_DC_SET_VOUT);
    NUMBER(API_IDX_DC_SET_OUTPUT_PHASE_TYPE);
    NUMBER(API_IDX_DC_SET_ILIMIT);
    NUMBER(API_IDX_DC_SET_OUTPUT_STATUS);
    NUMBER(API_IDX_DC_SELECT_PHASE);
    NUMBER(API_IDX_DC_READ_VOUT);
    NUMBER(API_IDX_DC_AC_READ_IOUT);
    NUMBER(API_IDX_DC_READ_IOUT);
    NUMBER(API_IDX_DC_READ_VOUT2);
    NUMBER(API_IDX_AC_SET_MODE);
    NUMBER(API_IDX_DC_SET_MEASUREMENT_TYPE);
    NUMBER(API_IDX_DC_INVALID_ALL_ATTR);
    NUMBER(API_ERROR);
    NUMBER(FUNC_TABLE_SIZE);
    NUMBER(API_RESPONSE_BUFFER_SIZE);
    printf("\"end\": 0}\n");
    return 0;
}
