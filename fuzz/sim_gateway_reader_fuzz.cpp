// Fuzzes the simulator's "++" reader and command handling with the host's raw
// bytes, fed in chunks whose sizes the input chooses. Also checks that data
// escaped by the bundled VISA's gateway transport comes out of the reader
// byte for byte, followed by the end-of-message line feed.
#include <string_view>

#include "fuzz/fuzz_text.h"
#include "platform/wire/gpib_gateway_codec.h"
#include "tools/vtxsim/gateway_protocol.h"

namespace {

void feedInChunks(std::string_view bytes, std::size_t chunk) {
    vtxsim::GatewayReader reader(256);
    vtxsim::GatewaySettings settings;
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        for (const vtxsim::GatewayLine &line : reader.feed(bytes.substr(at, chunk))) {
            vtxfuzz::require(line.text.size() <= 257, "a line keeps at most its limit");
            if (line.command) (void)vtxsim::applyGatewayCommand(settings, line.text);
        }
    }
    vtxfuzz::require(settings.address.primary >= 0 && settings.address.primary <= 30,
                     "the addressed primary stays 0..30");
    vtxfuzz::require(settings.readTimeoutMs >= 1 && settings.readTimeoutMs <= 3000,
                     "the read time-out stays 1..3000 ms");
}

void checkRoundTrip(std::string_view payload) {
    std::string wire;
    vtxgw_append_data(reinterpret_cast<const ViByte *>(payload.data()), payload.size(), true,
                      &wire);
    vtxsim::GatewayReader reader(payload.size() + 2);
    const std::vector<vtxsim::GatewayLine> lines = reader.feed(wire);
    vtxfuzz::require(lines.size() == 1, "one escaped data command is one line");
    vtxfuzz::require(!lines[0].command, "escaped data is never a gateway command");
    vtxfuzz::require(lines[0].text == std::string(payload) + "\n",
                     "escaped data arrives unchanged, with its line feed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    feedInChunks(bytes, 1 + data[0] % 64);
    checkRoundTrip(bytes);
    return 0;
}
