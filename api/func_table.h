// The 80-entry table of operations that the plug-in hands its host.
#ifndef VTX_API_FUNC_TABLE_H
#define VTX_API_FUNC_TABLE_H

#include "api/vtx4000_plugin.h"

// The table: FUNC_TABLE_SIZE entries, null where no operation is offered.
// Always the same address; filled before any host can call.
const ApiFunction *funcTable();

#endif
