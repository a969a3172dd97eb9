// The standard VISA entry points of libvtxvisa.so: plain C functions that
// never throw. Each finds its session, locks it for its own duration and
// hands over to the session layer.
#include <cstdio>
#include <new>
#include <utility>

#include "platform/c_boundary.h"
#include "platform/status_text.h"
#include "platform/visa.h"
#include "platform/visa/session.h"
#include "platform/visa/trace.h"
#include "platform/visa_variadic.h"  // defines viPrintf and viScanf

namespace {

// Runs `body` by the platform's boundary rule, with VISA's out-of-memory status.
template <typename Body>
ViStatus boundary(Body &&body) noexcept {
    return vtx_boundary<VI_ERROR_ALLOC>(std::forward<Body>(body));
}

// Runs `op` on the open session `vi`, locked; instrument-only operations
// refuse an RM session.
template <typename Op>
ViStatus onSession(ViSession vi, bool instrumentOnly, Op op) {
    return boundary([&]() -> ViStatus {
        VtxSessionRef s = vtxvisa_find(vi);
        if (!s) return VI_ERROR_INV_OBJECT;
        std::lock_guard<std::mutex> guard(s->lock);
        if (s->closed) return VI_ERROR_INV_OBJECT;
        if (instrumentOnly && s->isRm()) return VI_ERROR_NSUP_OPER;
        return op(s.get());
    });
}

// A read or write of cnt bytes at buf: refuses a null buffer, and always
// sets the count of bytes moved when the caller asked for it.
template <typename Op>
ViStatus transfer(ViSession vi, const void *buf, ViUInt32 cnt, ViPUInt32 retCnt, Op op) {
    ViUInt32 moved = 0;
    ViStatus st = VI_ERROR_USER_BUF;
    if (buf || cnt == 0) st = onSession(vi, true, [&](VtxSession *s) { return op(s, &moved); });
    if (retCnt) *retCnt = moved;
    return st;
}

// A trace line whose bytes are a short printf-made text.
void traceText(ViSession vi, const char *operation, ViStatus status, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void traceText(ViSession vi, const char *operation, ViStatus status, const char *fmt, ...) {
    if (!vtxvisa_tracing()) return;
    char text[320];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::size_t len = n < 0
                          ? 0
                          : (static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                                       : sizeof text - 1);
    vtxvisa_trace(vi, operation, text, len, status);
}

}  // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViPSession sesn) {
    if (!sesn) return VI_ERROR_INV_PARAMETER;
    *sesn = VI_NULL;
    ViStatus st = boundary([&] { return vtxvisa_open_rm(sesn); });
    if (st < VI_SUCCESS) *sesn = VI_NULL;
    traceText(*sesn, "viOpenDefaultRM", st, "%s", "");
    return st;
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi) {
    if (!vi) return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    ViStatus st = boundary([&] { return vtxvisa_open_instr(sesn, name, mode, nullptr, vi); });
    if (st < VI_SUCCESS) *vi = VI_NULL;
    traceText(*vi, "viOpen", st, "rm=%u %.256s", sesn, name ? name : "(null)");
    return st;
}

ViStatus viClose(ViObject vi) {
    ViStatus st = boundary([&] { return vtxvisa_close(vi); });
    traceText(vi, "viClose", st, "%s", "");
    return st;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    ViStatus st = onSession(
        vi, false, [&](VtxSession *s) { return vtxvisa_set_attribute(s, attrName, attrValue); });
    traceText(vi, "viSetAttribute", st, "attr=0x%08X value=%llu", attrName, attrValue);
    return st;
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    if (!attrValue) return VI_ERROR_INV_PARAMETER;
    ViStatus st = onSession(
        vi, false, [&](VtxSession *s) { return vtxvisa_get_attribute(s, attrName, attrValue); });
    traceText(vi, "viGetAttribute", st, "attr=0x%08X", attrName);
    return st;
}

ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    ViStatus st =
        onSession(vi, true, [&](VtxSession *s) { return vtxvisa_set_buf(s, mask, size); });
    traceText(vi, "viSetBuf", st, "mask=%u size=%u", mask, size);
    return st;
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return transfer(vi, buf, cnt, retCnt,
                    [&](VtxSession *s, ViUInt32 *n) { return vtxvisa_write(s, buf, cnt, n); });
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return transfer(vi, buf, cnt, retCnt,
                    [&](VtxSession *s, ViUInt32 *n) { return vtxvisa_read(s, buf, cnt, n); });
}

ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
    if (!writeFmt) return VI_ERROR_INV_FMT;
    return onSession(vi, true, [&](VtxSession *s) { return vtxvisa_vprintf(s, writeFmt, params); });
}

ViStatus viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) {
    if (!readFmt) return VI_ERROR_INV_FMT;
    return onSession(vi, true, [&](VtxSession *s) { return vtxvisa_vscanf(s, readFmt, params); });
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    ViStatus st = onSession(vi, true, [&](VtxSession *s) { return vtxvisa_flush(s, mask); });
    traceText(vi, "viFlush", st, "mask=%u", mask);
    return st;
}

ViStatus viClear(ViSession vi) {
    ViStatus st = onSession(vi, true, [&](VtxSession *s) { return vtxvisa_clear(s); });
    traceText(vi, "viClear", st, "%s", "");
    return st;
}

// The description of any status, whatever the session (VI_NULL included).
// `desc` must hold 256 bytes, as the standard's callers provide.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    if (!desc) return VI_ERROR_INV_PARAMETER;
    return vtx_status_describe(status, desc, 256);
}

}  // extern "C"
