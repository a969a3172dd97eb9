// Fuzzes the engine's option string parser ("Name=Value" pairs).
#include "fuzz/fuzz_text.h"
#include "platform/engine/option_string.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text = vtxfuzz::asText(data, size);
    vtxivi::Options options;
    std::string offending;
    const ViStatus status = vtxivi::parseOptionString(text.c_str(), options, offending);
    if (status == VI_SUCCESS) {
        vtxfuzz::require(options.driverSetup.size() <= text.size(),
                         "DriverSetup is part of the text");
    }
    return 0;
}
