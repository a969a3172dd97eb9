// Fuzzes the bundled VISA's resource-name parser and the gateway setting
// "host:port". A name that parses must parse again, in its canonical
// spelling, to the same resource.
#include <cstring>

#include "fuzz/fuzz_text.h"
#include "platform/wire/resource_name.h"

static void checkCanonical(const VtxResource &first) {
    VtxResource again{};
    vtxfuzz::require(vtxvisa_parse_resource(first.canonical, &again) == VI_SUCCESS,
                     "the canonical name parses");
    vtxfuzz::require(again.kind == first.kind && again.board == first.board &&
                         again.port == first.port && again.primary == first.primary &&
                         again.secondary == first.secondary &&
                         std::strcmp(again.host, first.host) == 0 &&
                         std::strcmp(again.canonical, first.canonical) == 0,
                     "the canonical name names the same resource");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text = vtxfuzz::asText(data, size);

    VtxResource resource{};
    if (vtxvisa_parse_resource(text.c_str(), &resource) == VI_SUCCESS) {
        vtxfuzz::require(strnlen(resource.host, kVtxNameSize) < kVtxNameSize, "host terminated");
        vtxfuzz::require(strnlen(resource.canonical, kVtxNameSize) < kVtxNameSize,
                         "name terminated");
        if (resource.kind == VtxResourceKind::tcpipSocket) {
            vtxfuzz::require(resource.port >= 1, "a socket resource has a port");
            vtxfuzz::require(vtxvisa_valid_host(resource.host, std::strlen(resource.host)),
                             "a parsed host is a valid host");
        } else {
            vtxfuzz::require(resource.primary <= 30, "primary address 0..30");
            vtxfuzz::require(resource.secondary <= 30 || resource.secondary == VI_NO_SEC_ADDR,
                             "secondary address 0..30 or none");
        }
        checkCanonical(resource);
    }
    (void)vtxvisa_valid_host(text.data(), static_cast<unsigned>(text.size()));

    char host[kVtxNameSize];
    ViUInt16 port = 0;
    if (vtxvisa_parse_host_port(text.c_str(), host, &port)) {
        vtxfuzz::require(port >= 1, "a gateway port is 1..65535");
        vtxfuzz::require(strnlen(host, kVtxNameSize) < kVtxNameSize, "gateway host terminated");
    }
    return 0;
}
