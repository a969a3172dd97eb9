/* A host program as docs/host-integration.md shows it: loads the plug-in with dlopen,
 * opens the supply at GPIB0::5::0, sets 5 V and 1 A, switches the output on, prints
 * the measured voltage and closes. The plug-in is argv[1], or VTX4000_PLUGIN,
 * the installed plug-in's path given by pkg-config or find_package. */
#include <dlfcn.h>
#include <stdio.h>

#include "vtx4000_plugin.h"

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : VTX4000_PLUGIN;
    void *plugin = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!plugin) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    API_GetFuncTable_Fn getTable = (API_GetFuncTable_Fn)dlsym(plugin, API_GET_FUNC_TABLE_SYMBOL);
    const ApiFunction *table = getTable();
    DeviceConfig config = {0, 0, 0, 5, 0};
    static ApiErrorRecord record; /* kept until API_DC_Close */
    int32_t slot = -1;
    float volts = 0.0f;
    int failed = ((API_DC_Init_Fn)table[API_IDX_DC_INIT])(&config, &record, &slot) ||
                 ((API_DC_SetVout_Fn)table[API_IDX_DC_SET_VOUT])(slot, 5.0f) ||
                 ((API_DC_SetILimit_Fn)table[API_IDX_DC_SET_ILIMIT])(slot, 1.0f) ||
                 ((API_DC_SetOutputStatus_Fn)table[API_IDX_DC_SET_OUTPUT_STATUS])(slot, 1) ||
                 ((API_DC_ReadVout_Fn)table[API_IDX_DC_READ_VOUT])(slot, &volts);
    if (failed)
        fprintf(stderr, "failed: %s\n", record.message);
    else
        printf("measured %.3f V\n", volts);
    ((API_DC_Close_Fn)table[API_IDX_DC_CLOSE])();
    return failed ? 1 : 0;
}
