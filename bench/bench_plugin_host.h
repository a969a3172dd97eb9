// The plug-in as the benchmarks drive it: loaded with dlopen from the build's
// output folder and called through its function table by index, exactly as a
// host test program does.
#ifndef VTX_BENCH_BENCH_PLUGIN_HOST_H
#define VTX_BENCH_BENCH_PLUGIN_HOST_H

#include <cstdint>
#include <string>

#include "api/vtx4000_plugin.h"
#include "tests/e2e/api/plugin_host_fixture.h"

namespace vtxbench {

// The loaded plug-in (the end-to-end tests' loader) and the host's error record.
struct PluginHost {
    vtxe2e::LoadedPlugin plugin;
    ApiErrorRecord record{};

    // Loads libvtx4000.so from `directory` (with its trailing '/').
    explicit PluginHost(const std::string &directory) : plugin(directory + "libvtx4000.so") {}
    // False, with the reason in plugin.error, when the library or its export is missing.
    bool loaded() const { return plugin.table != nullptr; }
};

// API_DC_Init on GPIB<board>::<primary>::<secondary> (device type 1, interface 0).
int32_t openInstrument(PluginHost &host, int board, int primary, int secondary, int32_t *slot);
int32_t closeAll(PluginHost &host);
int32_t setVout(PluginHost &host, int32_t slot, float volts);
int32_t readVout(PluginHost &host, int32_t slot, float *volts);
int32_t writeCommand(PluginHost &host, int32_t slot, const char *command);
int32_t readResponse(PluginHost &host, int32_t slot, char response[API_RESPONSE_BUFFER_SIZE]);

}  // namespace vtxbench

#endif  // VTX_BENCH_BENCH_PLUGIN_HOST_H
