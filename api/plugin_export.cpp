// The one symbol that libvtx4000.so exports (see vtx4000.map).
#include "api/func_table.h"

extern "C" __attribute__((visibility("default"))) const ApiFunction *API_GetFuncTable(void) {
    return funcTable();
}
