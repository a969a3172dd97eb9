#include "bench/bench_plugin_host.h"

namespace vtxbench {
namespace {

template <typename Fn>
Fn entry(const PluginHost &host, int index) {
    return host.plugin.at<Fn>(index);
}

}  // namespace

int32_t openInstrument(PluginHost &host, int board, int primary, int secondary, int32_t *slot) {
    const DeviceConfig config{1, 0, board, primary, secondary};
    return entry<API_DC_Init_Fn>(host, API_IDX_DC_INIT)(&config, &host.record, slot);
}

int32_t closeAll(PluginHost &host) {
    return entry<API_DC_Close_Fn>(host, API_IDX_DC_CLOSE)();
}

int32_t setVout(PluginHost &host, int32_t slot, float volts) {
    return entry<API_DC_SetVout_Fn>(host, API_IDX_DC_SET_VOUT)(slot, volts);
}

int32_t readVout(PluginHost &host, int32_t slot, float *volts) {
    return entry<API_DC_ReadVout_Fn>(host, API_IDX_DC_READ_VOUT)(slot, volts);
}

int32_t writeCommand(PluginHost &host, int32_t slot, const char *command) {
    return entry<API_DC_WriteCommandString_Fn>(host, API_IDX_DC_WRITE_COMMAND_STRING)(slot,
                                                                                      command);
}

int32_t readResponse(PluginHost &host, int32_t slot, char response[API_RESPONSE_BUFFER_SIZE]) {
    return entry<API_DC_ReadResponseString_Fn>(host, API_IDX_DC_READ_RESPONSE_STRING)(slot,
                                                                                      response);
}

}  // namespace vtxbench
