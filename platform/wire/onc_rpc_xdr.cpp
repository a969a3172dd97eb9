// ONC RPC record marking and XDR for the VXI-11 core channel.
#include "platform/wire/onc_rpc_xdr.h"

#include <cstring>

namespace {

constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kCall = 0, kReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::size_t kMaxAuthBody = 400;  // RFC 5531: opaque_auth bodies are at most 400 bytes
constexpr std::uint32_t kLastFragment = 0x80000000u;

struct ErrorEntry {
    std::int32_t code;
    ViStatus status;
    const char *text;
};

// Device_ErrorCode -> VISA status: the one table of the road.
constexpr ErrorEntry kErrors[] = {
    {0, VI_SUCCESS, "no error"},
    {1, VI_ERROR_INV_PARAMETER, "syntax error"},
    {3, VI_ERROR_RSRC_NFOUND, "device not accessible"},
    {4, VI_ERROR_CONN_LOST, "invalid link identifier"},
    {5, VI_ERROR_INV_PARAMETER, "parameter error"},
    {6, VI_ERROR_IO, "channel not established"},
    {8, VI_ERROR_NSUP_OPER, "operation not supported"},
    {9, VI_ERROR_ALLOC, "out of resources"},
    {11, VI_ERROR_RSRC_LOCKED, "device locked by another link"},
    {12, VI_ERROR_SESN_NLOCKED, "no lock held by this link"},
    {15, VI_ERROR_TMO, "I/O timeout"},
    {17, VI_ERROR_IO, "I/O error"},
    {21, VI_ERROR_RSRC_NFOUND, "invalid address"},
    {23, VI_ERROR_ABORT, "abort"},
    {29, VI_ERROR_IO, "channel already established"},
};

void putAt(std::string *out, std::size_t at, std::uint32_t v) {
    (*out)[at] = static_cast<char>(v >> 24);
    (*out)[at + 1] = static_cast<char>(v >> 16);
    (*out)[at + 2] = static_cast<char>(v >> 8);
    (*out)[at + 3] = static_cast<char>(v);
}

std::uint32_t getAt(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) |
           std::uint32_t{u[3]};
}

// An opaque_auth (credentials or verifier): flavour and a bounded body.
void skipAuth(XdrReader *r) {
    xdr_get_u32(r);
    const char *body = nullptr;
    std::size_t len = 0;
    xdr_get_opaque(r, kMaxAuthBody, &body, &len);
}

std::int32_t asSigned(std::uint32_t v) {
    return static_cast<std::int32_t>(v);
}

}  // namespace

ViStatus vxi11_status(std::int32_t error, const char **text) {
    for (const ErrorEntry &e : kErrors) {
        if (e.code != error) continue;
        if (text) *text = e.text;
        return e.status;
    }
    if (text) *text = "unknown error";
    return VI_ERROR_IO;
}

void xdr_put_u32(std::uint32_t value, std::string *out) {
    std::size_t at = out->size();
    out->resize(at + 4);
    putAt(out, at, value);
}

void xdr_put_opaque(const void *data, std::size_t len, std::string *out) {
    xdr_put_u32(static_cast<std::uint32_t>(len), out);
    out->append(static_cast<const char *>(data), len);
    out->append((4 - len % 4) % 4, '\0');
}

XdrReader xdr_reader(const std::string &record, std::size_t offset) {
    if (offset > record.size()) return {nullptr, 0, true};
    return {reinterpret_cast<const unsigned char *>(record.data()) + offset, record.size() - offset,
            false};
}

std::uint32_t xdr_get_u32(XdrReader *r) {
    if (r->failed || r->left < 4) {
        r->failed = true;
        return 0;
    }
    std::uint32_t v = getAt(reinterpret_cast<const char *>(r->at));
    r->at += 4;
    r->left -= 4;
    return v;
}

void xdr_get_opaque(XdrReader *r, std::size_t max, const char **data, std::size_t *len) {
    *data = nullptr;
    *len = 0;
    std::uint32_t n = xdr_get_u32(r);
    std::size_t padded = (static_cast<std::size_t>(n) + 3) & ~std::size_t{3};
    if (r->failed || n > max || padded > r->left) {
        r->failed = true;
        return;
    }
    *data = reinterpret_cast<const char *>(r->at);
    *len = n;
    r->at += padded;
    r->left -= padded;
}

void rpc_begin_call(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                    std::uint32_t procedure, std::string *out) {
    out->assign(4, '\0');
    for (std::uint32_t v : {xid, kCall, kRpcVersion, program, version, procedure, kAuthNone,
                            std::uint32_t{0}, kAuthNone, std::uint32_t{0}})
        xdr_put_u32(v, out);
}

void rpc_begin_reply(std::uint32_t xid, std::uint32_t acceptStat, std::string *out) {
    out->assign(4, '\0');
    for (std::uint32_t v : {xid, kReply, kMsgAccepted, kAuthNone, std::uint32_t{0}, acceptStat})
        xdr_put_u32(v, out);
}

void rpc_end_record(std::string *out) {
    putAt(out, 0, kLastFragment | static_cast<std::uint32_t>(out->size() - 4));
}

RpcTake rpc_take_record(std::string *buffer, std::size_t maxRecord, std::string *record) {
    // Walk the fragment headers first, so that nothing is consumed before
    // the whole record is there.
    std::size_t at = 0, total = 0;
    for (;;) {
        if (buffer->size() - at < 4) return RpcTake::needMore;
        std::uint32_t header = getAt(buffer->data() + at);
        std::size_t len = header & ~kLastFragment;
        if (len > maxRecord - total) return RpcTake::malformed;
        total += len;
        if (buffer->size() - at - 4 < len) return RpcTake::needMore;
        at += 4 + len;
        if (header & kLastFragment) break;
        // A chain of empty fragments is bounded like the data it does not carry.
        if (at > maxRecord + 4096) return RpcTake::malformed;
    }
    record->clear();
    record->reserve(total);
    for (std::size_t pos = 0; pos < at;) {
        std::size_t len = getAt(buffer->data() + pos) & ~kLastFragment;
        record->append(*buffer, pos + 4, len);
        pos += 4 + len;
    }
    buffer->erase(0, at);
    return RpcTake::record;
}

ViStatus rpc_open_reply(const std::string &record, std::uint32_t xid, XdrReader *results) {
    XdrReader r = xdr_reader(record, 0);
    std::uint32_t gotXid = xdr_get_u32(&r);
    std::uint32_t type = xdr_get_u32(&r);
    std::uint32_t replyStat = xdr_get_u32(&r);
    if (r.failed || gotXid != xid || type != kReply || replyStat != kMsgAccepted)
        return VI_ERROR_IO;
    skipAuth(&r);
    std::uint32_t acceptStat = xdr_get_u32(&r);
    if (r.failed) return VI_ERROR_IO;
    // 1 program, 2 version, 3 procedure unavailable; 4 garbage arguments, 5 system error.
    if (acceptStat >= 1 && acceptStat <= 3) return VI_ERROR_NSUP_OPER;
    if (acceptStat != 0) return VI_ERROR_IO;
    *results = r;
    return VI_SUCCESS;
}

bool rpc_open_call(const std::string &record, RpcCall *call, XdrReader *args) {
    XdrReader r = xdr_reader(record, 0);
    call->xid = xdr_get_u32(&r);
    std::uint32_t type = xdr_get_u32(&r);
    std::uint32_t rpcVersion = xdr_get_u32(&r);
    call->program = xdr_get_u32(&r);
    call->version = xdr_get_u32(&r);
    call->procedure = xdr_get_u32(&r);
    skipAuth(&r);
    skipAuth(&r);
    if (r.failed || type != kCall || rpcVersion != kRpcVersion) return false;
    *args = r;
    return true;
}

bool vxi11_get_link_reply(XdrReader *r, Vxi11LinkReply *out) {
    out->error = asSigned(xdr_get_u32(r));
    out->lid = asSigned(xdr_get_u32(r));
    out->abortPort = xdr_get_u32(r);
    out->maxRecvSize = xdr_get_u32(r);
    return !r->failed;
}

bool vxi11_get_read_reply(XdrReader *r, std::size_t requestSize, Vxi11ReadReply *out) {
    out->error = asSigned(xdr_get_u32(r));
    out->reason = xdr_get_u32(r);
    xdr_get_opaque(r, requestSize, &out->data, &out->len);
    return !r->failed;
}

bool vxi11_get_error_reply(XdrReader *r, std::int32_t *error, std::uint32_t *value) {
    *error = asSigned(xdr_get_u32(r));
    if (value) *value = xdr_get_u32(r);
    return !r->failed;
}
