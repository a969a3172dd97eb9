// ONC RPC (record marking, call and reply headers) and XDR as the VXI-11
// core channel and the portmapper use them, as pure functions over bytes (no
// I/O, no global state), so that a peer's replies can be tested and fuzzed
// alone. The client in transports/ and the simulator's server share it.
#ifndef VTX_PLATFORM_WIRE_ONC_RPC_XDR_H
#define VTX_PLATFORM_WIRE_ONC_RPC_XDR_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/visa.h"

constexpr std::uint32_t kPortmapProgram = 100000;
constexpr std::uint32_t kPortmapVersion = 2;
constexpr std::uint32_t kPortmapGetport = 3;
constexpr std::uint32_t kPortmapDump = 4;
constexpr std::uint32_t kIpProtoTcp = 6;
constexpr std::uint16_t kPortmapPort = 111;

constexpr std::uint32_t kVxi11CoreProgram = 0x0607AF;
constexpr std::uint32_t kVxi11CoreVersion = 1;
// The interrupt channel: the client's own RPC server, called by the device.
constexpr std::uint32_t kVxi11IntrProgram = 0x0607B1;
constexpr std::uint32_t kVxi11IntrVersion = 1;
constexpr std::uint32_t kVxi11IntrSrq = 30;  // device_intr_srq {opaque handle<40>}
constexpr std::size_t kVxi11MaxSrqHandle = 40;

// Procedures of the core channel.
enum Vxi11Proc : std::uint32_t {
    kVxi11CreateLink = 10,
    kVxi11DeviceWrite = 11,
    kVxi11DeviceRead = 12,
    kVxi11DeviceReadStb = 13,
    kVxi11DeviceTrigger = 14,
    kVxi11DeviceClear = 15,
    kVxi11DeviceRemote = 16,
    kVxi11DeviceLocal = 17,
    kVxi11DeviceLock = 18,
    kVxi11DeviceUnlock = 19,
    kVxi11DeviceEnableSrq = 20,  // {lid, bool enable, opaque handle<40>}
    kVxi11DestroyLink = 23,
    kVxi11CreateIntrChan = 25,  // {hostAddr, hostPort, progNum, progVers, progFamily}
    kVxi11DestroyIntrChan = 26,
};

// Device_Flags bits and device_read reasons.
constexpr std::uint32_t kVxi11FlagWaitLock = 0x01;
constexpr std::uint32_t kVxi11FlagEnd = 0x08;
constexpr std::uint32_t kVxi11FlagTermCharSet = 0x80;
constexpr std::uint32_t kVxi11ReasonReqCnt = 1;
constexpr std::uint32_t kVxi11ReasonChr = 2;
constexpr std::uint32_t kVxi11ReasonEnd = 4;

// Device_ErrorCode values that the code acts on.
constexpr std::int32_t kVxi11ErrNone = 0;
constexpr std::int32_t kVxi11ErrNotAccessible = 3;
constexpr std::int32_t kVxi11ErrInvalidLink = 4;
constexpr std::int32_t kVxi11ErrNotSupported = 8;
constexpr std::int32_t kVxi11ErrLocked = 11;
constexpr std::int32_t kVxi11ErrNoLock = 12;
constexpr std::int32_t kVxi11ErrIoTimeout = 15;
constexpr std::int32_t kVxi11ErrInvalidAddress = 21;
constexpr std::int32_t kVxi11ErrParameter = 5;
constexpr std::int32_t kVxi11ErrNoChannel = 6;
constexpr std::int32_t kVxi11ErrChannelEstablished = 29;

// The VISA status of a Device_ErrorCode, from one table; unknown codes give
// VI_ERROR_IO. *text (if not null) receives the code's name for the trace.
ViStatus vxi11_status(std::int32_t error, const char **text);

// ---- XDR: big-endian 4-byte units; opaque data padded to a multiple of 4.
void xdr_put_u32(std::uint32_t value, std::string *out);
void xdr_put_opaque(const void *data, std::size_t len, std::string *out);

// Reads XDR items from a record; every get past the end, or an opaque longer
// than its bound, sets `failed` and yields 0 / nothing.
struct XdrReader {
    const unsigned char *at;
    std::size_t left;
    bool failed;
};
XdrReader xdr_reader(const std::string &record, std::size_t offset);
std::uint32_t xdr_get_u32(XdrReader *r);
// An opaque<> or string<> of at most `max` bytes: *data points into the record.
void xdr_get_opaque(XdrReader *r, std::size_t max, const char **data, std::size_t *len);

// ---- Record marking: each record is one or more fragments, each behind a
// 4-byte header (top bit: last fragment; low 31 bits: its length).

// Starts a call record in *out (emptied first): the room for the record mark,
// then the call header with AUTH_NONE credentials. The arguments follow;
// rpc_end_record finishes the record as one fragment.
void rpc_begin_call(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                    std::uint32_t procedure, std::string *out);
// Starts an accepted reply record (`acceptStat` 0 = success, results follow).
void rpc_begin_reply(std::uint32_t xid, std::uint32_t acceptStat, std::string *out);
void rpc_end_record(std::string *out);

enum class RpcTake { needMore, record, malformed };

// Takes one whole record from the front of *buffer (bytes as received) into
// *record, joining its fragments. A record that would exceed maxRecord bytes,
// or an empty non-final fragment chain longer than the bound, is malformed:
// a peer's lengths are never trusted beyond it.
RpcTake rpc_take_record(std::string *buffer, std::size_t maxRecord, std::string *record);

// Checks the header of a reply record: the xid that was sent, a reply, an
// accepted call that succeeded. Returns VI_SUCCESS with *results positioned
// at the results; VI_ERROR_IO for a wrong xid, a rejected call or a
// malformed header; VI_ERROR_NSUP_OPER when the program, version or
// procedure is unavailable there.
ViStatus rpc_open_reply(const std::string &record, std::uint32_t xid, XdrReader *results);

// A call as a server reads it.
struct RpcCall {
    std::uint32_t xid, program, version, procedure;
};
// False when the record is not a well-formed RPC version 2 call; else
// *call and *args (positioned at the arguments).
bool rpc_open_call(const std::string &record, RpcCall *call, XdrReader *args);

// ---- The results of the core channel's replies, decoded from *r. Each
// returns false when the results are cut short or a length breaks its bound.
struct Vxi11LinkReply {
    std::int32_t error;
    std::int32_t lid;
    std::uint32_t abortPort;
    std::uint32_t maxRecvSize;
};
bool vxi11_get_link_reply(XdrReader *r, Vxi11LinkReply *out);

struct Vxi11ReadReply {
    std::int32_t error;
    std::uint32_t reason;
    const char *data;
    std::size_t len;
};
// `requestSize` bounds the data: a device that sends more breaks the protocol.
bool vxi11_get_read_reply(XdrReader *r, std::size_t requestSize, Vxi11ReadReply *out);

// Device_WriteResp {error, size}, Device_ReadStbResp {error, stb},
// Device_Error {error}: `value` is null for Device_Error.
bool vxi11_get_error_reply(XdrReader *r, std::int32_t *error, std::uint32_t *value);

#endif
