// Fuzzes how the bundled VISA frames what a gateway or a socket delivers: the
// length of one gateway reply (the controller's own line, and an instrument's
// reply with its blocks, split anywhere), and where a read ends (END, termination
// character, byte count). The first four bytes choose the read's settings.
#include "fuzz/fuzz_text.h"
#include "platform/visa/message_framing.h"
#include "platform/wire/gpib_gateway_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    VtxReadRules rules{};
    rules.termcharEnabled = data[0] & 1;
    rules.suppressEnd = data[0] & 2;
    const bool endAtLast = data[0] & 4;
    rules.termchar = data[1];
    const std::size_t count = 1 + (static_cast<std::size_t>(data[2]) << 8 | data[3]) % 600;
    const char *bytes = reinterpret_cast<const char *>(data + 4);
    const std::size_t len = size - 4;

    const std::size_t reply = vtxgw_reply_length(bytes, len);
    vtxfuzz::require(reply <= len, "a gateway reply lies inside what arrived");
    vtxfuzz::require(reply == 0 || bytes[reply - 1] == '\n',
                     "a gateway reply ends at its line feed");

    // A reply's end does not depend on where its receives split it.
    VtxGwReplyScan whole;
    const std::size_t framed = vtxgw_scan_reply(&whole, bytes, len);
    vtxfuzz::require(framed <= len && (framed == 0 || bytes[framed - 1] == '\n'),
                     "a framed reply ends at a line feed inside what arrived");
    const std::size_t split = count % (len + 1);
    VtxGwReplyScan parts;
    std::size_t first = vtxgw_scan_reply(&parts, bytes, split);
    std::size_t inParts = first ? first : vtxgw_scan_reply(&parts, bytes + split, len - split);
    if (!first && inParts) inParts += split;
    vtxfuzz::require(inParts == framed, "a reply ends at the same byte however it is split");

    std::size_t take = 0;
    ViStatus status = VI_SUCCESS;
    if (vtxvisa_frame_read(bytes, len, endAtLast, count, rules, &take, &status)) {
        vtxfuzz::require(take <= len && take <= count,
                         "a read delivers no more than arrived or asked");
        vtxfuzz::require(
            status == VI_SUCCESS || status == VI_SUCCESS_TERM_CHAR || status == VI_SUCCESS_MAX_CNT,
            "a complete read ends with a completion status");
    }
    return 0;
}
