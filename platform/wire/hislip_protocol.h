// The HiSLIP message layer as pure functions over bytes (no I/O, no global
// state): the 16-byte header of every message, the fields that the opening
// messages pack into its parameter, and the taking of whole messages from a
// received stream with a bound on the payload. The client road in
// platform/visa/transports/ and the simulator's server share it.
#ifndef VTX_PLATFORM_WIRE_HISLIP_PROTOCOL_H
#define VTX_PLATFORM_WIRE_HISLIP_PROTOCOL_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::uint16_t kHislipPort = 4880;
constexpr std::size_t kHislipHeaderSize = 16;

// Message types (the header's third byte).
enum HislipType : std::uint8_t {
    kHislipInitialize = 0,
    kHislipInitializeResponse = 1,
    kHislipFatalError = 2,
    kHislipError = 3,
    kHislipAsyncLock = 4,
    kHislipAsyncLockResponse = 5,
    kHislipData = 6,
    kHislipDataEnd = 7,
    kHislipDeviceClearComplete = 8,
    kHislipDeviceClearAcknowledge = 9,
    kHislipAsyncRemoteLocalControl = 10,
    kHislipAsyncRemoteLocalResponse = 11,
    kHislipTrigger = 12,
    kHislipInterrupted = 13,
    kHislipAsyncInterrupted = 14,
    kHislipAsyncMaximumMessageSize = 15,
    kHislipAsyncMaximumMessageSizeResponse = 16,
    kHislipAsyncInitialize = 17,
    kHislipAsyncInitializeResponse = 18,
    kHislipAsyncDeviceClear = 19,
    kHislipAsyncServiceRequest = 20,
    kHislipAsyncStatusQuery = 21,
    kHislipAsyncStatusResponse = 22,
    kHislipAsyncDeviceClearAcknowledge = 23,
    kHislipAsyncLockInfo = 24,
    kHislipAsyncLockInfoResponse = 25,
};
// Types above this one up to 127 are reserved (the secure-connection and
// authentication messages of version 2.0 among them); 128-255 are vendors'.
constexpr std::uint8_t kHislipLastKnownType = kHislipAsyncLockInfoResponse;

// Protocol versions as the header carries them: major in the high byte.
constexpr std::uint16_t kHislipVersion10 = 0x0100;
constexpr std::uint16_t kHislipVersion20 = 0x0200;

// Message ids: the client's first after Initialize or a device clear, and
// what a status query names when no message has been sent since.
constexpr std::uint32_t kHislipFirstMessageId = 0xFFFFFF00u;
constexpr std::uint32_t kHislipNoMessageId = 0xFFFFFEFEu;

// FatalError codes (then the connection closes) and Error codes (both sides go on).
enum HislipFatal : std::uint8_t {
    kHislipFatalUnidentified = 0,
    kHislipFatalBadHeader = 1,
    kHislipFatalChannelsNotReady = 2,
    kHislipFatalBadInitialization = 3,
    kHislipFatalTooManyClients = 4,
};
enum HislipErrorCode : std::uint8_t {
    kHislipErrorUnidentified = 0,
    kHislipErrorUnknownType = 1,
    kHislipErrorUnknownControl = 2,
    kHislipErrorUnknownVendor = 3,
    kHislipErrorTooLarge = 4,
};

// AsyncLock control codes, and the control codes of its response.
constexpr std::uint8_t kHislipLockRelease = 0;
constexpr std::uint8_t kHislipLockRequest = 1;
constexpr std::uint8_t kHislipLockFailed = 0;
constexpr std::uint8_t kHislipLockGranted = 1;  // request granted; release: exclusive released
constexpr std::uint8_t kHislipLockSharedReleased = 2;
constexpr std::uint8_t kHislipLockError = 3;  // request redundant; release: nothing held

// Control code bit 0 of the client's Data, DataEnd and Trigger: the last
// response was read whole. Of InitializeResponse and the device-clear
// acknowledgements: overlapped mode.
constexpr std::uint8_t kHislipRmtDelivered = 0x01;
constexpr std::uint8_t kHislipOverlapped = 0x01;

// The AsyncMaximumMessageSize payload, and the smallest buffer an
// asynchronous channel must hold.
constexpr std::size_t kHislipSizePayload = 8;
constexpr std::size_t kHislipMinAsyncBuffer = 272;

// The longest sub-address ("hislip0") that Initialize carries.
constexpr std::size_t kHislipMaxSubAddress = 256;

struct HislipHeader {
    std::uint8_t type = 0;
    std::uint8_t control = 0;
    std::uint32_t parameter = 0;
    std::uint64_t length = 0;  // payload bytes that follow
};

// The header in its 16 bytes, big-endian, "HS" first.
void hislip_put_header(const HislipHeader &h, char out[kHislipHeaderSize]);
// False when the bytes do not start with "HS" (the stream is then lost).
bool hislip_get_header(const char in[kHislipHeaderSize], HislipHeader *h);

// Appends one whole message to *out. Throws bad_alloc.
void hislip_append(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                   const void *payload, std::size_t len, std::string *out);

// One whole message taken from a stream.
struct HislipMessage {
    HislipHeader header;
    std::string payload;
};

enum class HislipTake {
    message,    // *out holds the first message, removed from the inbox
    needMore,   // the inbox holds part of a message only
    badHeader,  // the inbox does not start with "HS": the stream is lost
    tooLarge,   // the header announces more than maxPayload: *out holds the header alone
};

// Takes the first whole message of *inbox whose payload is no longer than
// maxPayload. tooLarge leaves the inbox as it was: the caller decides
// whether to skip the payload or give up the stream. Throws bad_alloc.
HislipTake hislip_take(std::string *inbox, std::uint64_t maxPayload, HislipMessage *out);

// Initialize's parameter: the client's version and a two-character vendor id.
std::uint32_t hislip_initialize_parameter(std::uint16_t version, const char vendor[2]);
// InitializeResponse's parameter: the server's version and the session id.
std::uint32_t hislip_initialize_response_parameter(std::uint16_t version, std::uint16_t session);
// The upper and lower 16 bits of a parameter.
inline std::uint16_t hislip_upper(std::uint32_t parameter) {
    return static_cast<std::uint16_t>(parameter >> 16);
}
inline std::uint16_t hislip_lower(std::uint32_t parameter) {
    return static_cast<std::uint16_t>(parameter & 0xFFFF);
}

// A 64-bit size as AsyncMaximumMessageSize carries it (8 bytes, big-endian).
void hislip_put_size(std::uint64_t size, char out[kHislipSizePayload]);
// False unless the payload is exactly eight bytes.
bool hislip_get_size(const std::string &payload, std::uint64_t *size);

// The message id after `id`: ids rise by two and wrap.
inline std::uint32_t hislip_next_id(std::uint32_t id) {
    return id + 2;
}

// The type's name for logs and traces ("DataEnd"); "reserved" or "vendor"
// for the types it does not know.
const char *hislip_type_name(std::uint8_t type);

#endif
