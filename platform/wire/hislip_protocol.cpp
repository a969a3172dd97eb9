// The HiSLIP header and message framing.
#include "platform/wire/hislip_protocol.h"

#include <cstring>

namespace {

void putBig(std::uint64_t v, unsigned bytes, char *out) {
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = static_cast<char>((v >> (8 * (bytes - 1 - i))) & 0xFF);
}

std::uint64_t getBig(const char *in, unsigned bytes) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[i]);
    return v;
}

constexpr const char *kTypeNames[] = {
    "Initialize",
    "InitializeResponse",
    "FatalError",
    "Error",
    "AsyncLock",
    "AsyncLockResponse",
    "Data",
    "DataEnd",
    "DeviceClearComplete",
    "DeviceClearAcknowledge",
    "AsyncRemoteLocalControl",
    "AsyncRemoteLocalResponse",
    "Trigger",
    "Interrupted",
    "AsyncInterrupted",
    "AsyncMaximumMessageSize",
    "AsyncMaximumMessageSizeResponse",
    "AsyncInitialize",
    "AsyncInitializeResponse",
    "AsyncDeviceClear",
    "AsyncServiceRequest",
    "AsyncStatusQuery",
    "AsyncStatusResponse",
    "AsyncDeviceClearAcknowledge",
    "AsyncLockInfo",
    "AsyncLockInfoResponse",
};
static_assert(sizeof kTypeNames / sizeof kTypeNames[0] == kHislipLastKnownType + 1);

}  // namespace

void hislip_put_header(const HislipHeader &h, char out[kHislipHeaderSize]) {
    out[0] = 'H';
    out[1] = 'S';
    out[2] = static_cast<char>(h.type);
    out[3] = static_cast<char>(h.control);
    putBig(h.parameter, 4, out + 4);
    putBig(h.length, 8, out + 8);
}

bool hislip_get_header(const char in[kHislipHeaderSize], HislipHeader *h) {
    if (in[0] != 'H' || in[1] != 'S') return false;
    h->type = static_cast<std::uint8_t>(in[2]);
    h->control = static_cast<std::uint8_t>(in[3]);
    h->parameter = static_cast<std::uint32_t>(getBig(in + 4, 4));
    h->length = getBig(in + 8, 8);
    return true;
}

void hislip_append(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                   const void *payload, std::size_t len, std::string *out) {
    char header[kHislipHeaderSize];
    hislip_put_header(HislipHeader{type, control, parameter, len}, header);
    out->append(header, sizeof header);
    if (len) out->append(static_cast<const char *>(payload), len);
}

HislipTake hislip_take(std::string *inbox, std::uint64_t maxPayload, HislipMessage *out) {
    // A stream that cannot be a message shows at its first two bytes.
    const std::size_t magic = inbox->size() < 2 ? inbox->size() : 2;
    if (std::memcmp(inbox->data(), "HS", magic) != 0) return HislipTake::badHeader;
    if (inbox->size() < kHislipHeaderSize) return HislipTake::needMore;
    HislipHeader h;
    hislip_get_header(inbox->data(), &h);
    out->header = h;
    if (h.length > maxPayload) return HislipTake::tooLarge;
    const std::size_t length = static_cast<std::size_t>(h.length);
    if (inbox->size() - kHislipHeaderSize < length) return HislipTake::needMore;
    out->payload.assign(*inbox, kHislipHeaderSize, length);
    inbox->erase(0, kHislipHeaderSize + length);
    return HislipTake::message;
}

std::uint32_t hislip_initialize_parameter(std::uint16_t version, const char vendor[2]) {
    return (std::uint32_t{version} << 16) |
           (std::uint32_t{static_cast<unsigned char>(vendor[0])} << 8) |
           static_cast<unsigned char>(vendor[1]);
}

std::uint32_t hislip_initialize_response_parameter(std::uint16_t version, std::uint16_t session) {
    return (std::uint32_t{version} << 16) | session;
}

void hislip_put_size(std::uint64_t size, char out[kHislipSizePayload]) {
    putBig(size, 8, out);
}

bool hislip_get_size(const std::string &payload, std::uint64_t *size) {
    if (payload.size() != kHislipSizePayload) return false;
    *size = getBig(payload.data(), 8);
    return true;
}

const char *hislip_type_name(std::uint8_t type) {
    if (type <= kHislipLastKnownType) return kTypeNames[type];
    return type < 128 ? "reserved" : "vendor";
}
