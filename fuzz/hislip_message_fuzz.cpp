// HiSLIP messages as a peer sends them: whole messages are taken one after
// another with a bound on the payload, and each, encoded again, is exactly
// the bytes it was taken from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_text.h"
#include "platform/wire/hislip_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    constexpr std::uint64_t kMaxPayload = 1024;
    std::string inbox(reinterpret_cast<const char *>(data), size);
    HislipMessage m;
    for (;;) {
        const std::string before = inbox;
        const HislipTake took = hislip_take(&inbox, kMaxPayload, &m);
        if (took != HislipTake::message) {
            vtxfuzz::require(inbox == before, "a message not taken leaves the inbox");
            break;
        }
        vtxfuzz::require(m.payload.size() <= kMaxPayload, "payload within its bound");
        std::string again;
        hislip_append(m.header.type, m.header.control, m.header.parameter, m.payload.data(),
                      m.payload.size(), &again);
        vtxfuzz::require(before.compare(0, again.size(), again) == 0 &&
                             before.size() - again.size() == inbox.size(),
                         "a message encodes to the bytes it came from");
        std::uint64_t sizeField = 0;
        hislip_get_size(m.payload, &sizeField);
        vtxfuzz::require(hislip_type_name(m.header.type) != nullptr, "every type has a name");
    }
    return 0;
}
