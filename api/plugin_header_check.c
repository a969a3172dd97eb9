/* Compiled as C by a test: the host header must stay valid C99 and C11, and
 * the static assertions it carries check the record layouts. */
#include "api/vtx4000_plugin.h"

int main(void) {
    API_GetFuncTable_Fn getTable = 0;
    DeviceConfig config = {0, 0, 0, 5, 0};
    ApiErrorRecord record;
    record.message[API_MESSAGE_MAX_LEN] = '\0';
    return getTable == 0 && config.gpibPrimaryAddress == 5 && record.message[512] == '\0' ? 0 : 1;
}
