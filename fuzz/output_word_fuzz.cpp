// Fuzzes the look-up of the output state reply ("STOP", "START") in the
// driver's own output table, through the engine's discrete look-up by text.
#include "driver/internal.h"
#include "fuzz/fuzz_text.h"
#include "platform/ivi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string reply = vtxfuzz::asText(data, size);
    ViInt32 value = -1, maxValue = -1, coerced = -1, index = -1, cmdValue = -1;
    const ViStatus status = Ivi_GetViInt32EntryFromString(
        reply.c_str(), &Vtx4000_OutputRangeTable, &value, &maxValue, &coerced, &index, &cmdValue);
    if (status >= VI_SUCCESS) {
        vtxfuzz::require(value == 0 || value == 1, "a matched word gives 0 or 1");
        vtxfuzz::require(index == value, "the entry index matches the table order");
    } else {
        vtxfuzz::require(value == -1, "a failed look-up leaves the value untouched");
    }
    return 0;
}
