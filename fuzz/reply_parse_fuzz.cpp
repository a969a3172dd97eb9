// Fuzzes the driver's conversions of reply text: the lenient numbers, the
// split of the identification reply and the extraction of one field into
// buffers of every small size.
#include <cmath>
#include <cstring>

#include "driver/reply_parse.h"
#include "fuzz/fuzz_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text = vtxfuzz::asText(data, size);
    const char *reply = text.c_str();

    const ViReal64 real = vtx4000_parse_real(reply);
    vtxfuzz::require(!std::isnan(real), "a reply converts to a number, never NaN");
    (void)vtx4000_parse_int(reply);
    ViReal64 scanned = -1.0;
    vtxfuzz::require(!vtx4000_scan_real(reply, &scanned) ? scanned == -1.0 : scanned == real,
                     "the strict form finds the lenient value or leaves its output alone");

    Vtx4000Field fields[4];
    const std::size_t found = vtx4000_split_fields(reply, fields, 4);
    vtxfuzz::require(found <= 4, "split finds at most the fields asked for");
    for (std::size_t i = 0; i < found; ++i) {
        vtxfuzz::require(
            fields[i].begin >= reply && fields[i].begin + fields[i].length <= reply + text.size(),
            "a field lies inside the reply");
    }
    (void)vtx4000_identity_accepted(reply);

    // The output size comes from the first byte, so that the fuzzer also tries
    // buffers smaller than a field (an overrun then shows under ASan).
    const std::size_t outSize = size == 0 ? 1 : 1 + data[0] % (VTX4000_FIELD_MAX_CHARS + 8);
    for (std::size_t index = 0; index < 2; ++index) {
        char *out = new char[outSize];
        vtx4000_identity_field(reply, index, out, outSize);
        const std::size_t length = strnlen(out, outSize);
        vtxfuzz::require(length < outSize, "a field is terminated inside its buffer");
        vtxfuzz::require(length <= VTX4000_FIELD_MAX_CHARS, "a field has at most 256 characters");
        delete[] out;
    }
    return 0;
}
