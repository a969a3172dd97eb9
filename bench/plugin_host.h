// The plug-in as the benchmarks drive it: loaded with dlopen from the build's
// output folder and called through its function table by index, exactly as a
// host test program does.
#ifndef VTX_BENCH_PLUGIN_HOST_H
#define VTX_BENCH_PLUGIN_HOST_H

#include <cstdint>
#include <string>

#include "api/vtx4000_plugin.h"

namespace vtxbench {

struct PluginHost {
    void *library = nullptr;
    const ApiFunction *table = nullptr;
    ApiErrorRecord record{};
    std::string error;  // why loading failed
};

// Loads libvtx4000.so from `directory` (with its trailing '/'). False, with
// host.error set, when the library or its export is missing.
bool loadPlugin(PluginHost &host, const std::string &directory);

// API_DC_Init on GPIB<board>::<primary>::<secondary> (device type 1, interface 0).
int32_t openInstrument(PluginHost &host, int board, int primary, int secondary, int32_t *slot);
int32_t closeAll(PluginHost &host);
int32_t setVout(PluginHost &host, int32_t slot, float volts);
int32_t readVout(PluginHost &host, int32_t slot, float *volts);
int32_t writeCommand(PluginHost &host, int32_t slot, const char *command);
int32_t readResponse(PluginHost &host, int32_t slot, char response[API_RESPONSE_BUFFER_SIZE]);

}  // namespace vtxbench

#endif  // VTX_BENCH_PLUGIN_HOST_H
