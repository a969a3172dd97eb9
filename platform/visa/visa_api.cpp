// The standard VISA entry points of libvtxvisa.so: plain C functions that
// never throw. Each finds its session, locks it for its own duration and
// hands over to the session layer.
#include <cstdio>
#include <new>
#include <utility>

#include "platform/c_boundary.h"
#include "platform/status_text.h"
#include "platform/visa.h"
#include "platform/visa/entry_guard.h"
#include "platform/visa/session.h"
#include "platform/visa_trace.h"
#include "platform/visa_variadic.h"  // defines viPrintf and viScanf

namespace {

// A read or write of cnt bytes at buf: refuses a null buffer, and always
// sets the count of bytes moved when the caller asked for it.
template <typename Op>
ViStatus transfer(ViSession vi, const void *buf, ViUInt32 cnt, ViPUInt32 retCnt, Op op) {
    ViUInt32 moved = 0;
    ViStatus st = VI_ERROR_USER_BUF;
    if (buf || cnt == 0)
        st =
            vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) { return op(s, &moved); });
    if (retCnt) *retCnt = moved;
    return st;
}

// Takes the lock that viOpen's access mode asks for, within the open's
// time-out; a lock that cannot be had closes the new session again.
ViStatus lockAtOpen(ViSession vi, ViAccessMode mode, ViUInt32 timeout) {
    ViAccessMode type = mode & (VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK);
    if (type == VI_NO_LOCK) return VI_SUCCESS;
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument, [&](VtxSession *s) {
        return vtxvisa_lock(s, type, timeout, nullptr, nullptr);
    });
    if (st >= VI_SUCCESS) return VI_SUCCESS;
    vtxvisa_close(vi);
    return VI_ERROR_RSRC_LOCKED;
}

}  // namespace

extern "C" {

ViStatus viOpenDefaultRM(ViPSession sesn) {
    if (!sesn) return VI_ERROR_INV_PARAMETER;
    *sesn = VI_NULL;
    ViStatus st = vtx_boundary<VI_ERROR_ALLOC>([&] { return vtxvisa_open_rm(sesn); });
    if (st < VI_SUCCESS) *sesn = VI_NULL;
    vtxvisa_trace_text(*sesn, "viOpenDefaultRM", st, "%s", "");
    return st;
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi) {
    if (!vi) return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    ViStatus st = vtx_boundary<VI_ERROR_ALLOC>([&] {
        ViStatus opened = vtxvisa_open_instr(sesn, name, mode, nullptr, vi);
        return opened < VI_SUCCESS ? opened : lockAtOpen(*vi, mode, timeout);
    });
    if (st < VI_SUCCESS) *vi = VI_NULL;
    vtxvisa_trace_text(*vi, "viOpen", st, "rm=%u %.256s", sesn, name ? name : "(null)");
    return st;
}

ViStatus viClose(ViObject vi) {
    ViStatus st = vtx_boundary<VI_ERROR_ALLOC>([&] { return vtxvisa_close(vi); });
    vtxvisa_trace_text(vi, "viClose", st, "%s", "");
    return st;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::any, [&](VtxSession *s) {
        return vtxvisa_set_attribute(s, attrName, attrValue);
    });
    vtxvisa_trace_text(vi, "viSetAttribute", st, "attr=0x%08X value=%llu", attrName, attrValue);
    return st;
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    if (!attrValue) return VI_ERROR_INV_PARAMETER;
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::any, [&](VtxSession *s) {
        return vtxvisa_get_attribute(s, attrName, attrValue);
    });
    vtxvisa_trace_text(vi, "viGetAttribute", st, "attr=0x%08X", attrName);
    return st;
}

ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::instrument,
                                     [&](VtxSession *s) { return vtxvisa_set_buf(s, mask, size); });
    vtxvisa_trace_text(vi, "viSetBuf", st, "mask=%u size=%u", mask, size);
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
    return vtxvisa_on_session(vi, VtxNeeds::message,
                              [&](VtxSession *s) { return vtxvisa_vprintf(s, writeFmt, params); });
}

ViStatus viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) {
    if (!readFmt) return VI_ERROR_INV_FMT;
    return vtxvisa_on_session(vi, VtxNeeds::message,
                              [&](VtxSession *s) { return vtxvisa_vscanf(s, readFmt, params); });
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::message,
                                     [&](VtxSession *s) { return vtxvisa_flush(s, mask); });
    vtxvisa_trace_text(vi, "viFlush", st, "mask=%u", mask);
    return st;
}

ViStatus viClear(ViSession vi) {
    ViStatus st =
        vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) { return vtxvisa_clear(s); });
    vtxvisa_trace_text(vi, "viClear", st, "%s", "");
    return st;
}

ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return transfer(vi, buf, cnt, retCnt,
                    [&](VtxSession *s, ViUInt32 *n) { return vtxvisa_buf_write(s, buf, cnt, n); });
}

ViStatus viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return transfer(vi, buf, cnt, retCnt,
                    [&](VtxSession *s, ViUInt32 *n) { return vtxvisa_buf_read(s, buf, cnt, n); });
}

ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ViVAList params) {
    if (!writeFmt || !readFmt) return VI_ERROR_INV_FMT;
    return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
        return vtxvisa_vqueryf(s, writeFmt, readFmt, params);
    });
}

ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    if (!status) return VI_ERROR_INV_PARAMETER;
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::message,
                                     [&](VtxSession *s) { return vtxvisa_read_stb(s, status); });
    vtxvisa_trace_text(vi, "viReadSTB", st, "stb=%u", st >= VI_SUCCESS ? *status : 0u);
    return st;
}

ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    ViStatus st = vtxvisa_on_session(
        vi, VtxNeeds::message, [&](VtxSession *s) { return vtxvisa_assert_trigger(s, protocol); });
    vtxvisa_trace_text(vi, "viAssertTrigger", st, "protocol=%u", protocol);
    return st;
}

ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
    ViStatus st = vtxvisa_on_session(vi, VtxNeeds::bus,
                                     [&](VtxSession *s) { return vtxvisa_control_ren(s, mode); });
    vtxvisa_trace_text(vi, "viGpibControlREN", st, "mode=%u", mode);
    return st;
}

ViStatus viGpibSendIFC(ViSession vi) {
    ViStatus st =
        vtxvisa_on_session(vi, VtxNeeds::bus, [&](VtxSession *s) { return vtxvisa_send_ifc(s); });
    vtxvisa_trace_text(vi, "viGpibSendIFC", st, "%s", "");
    return st;
}

// The description of any status, whatever the session (VI_NULL included).
// `desc` must hold 256 bytes, as the standard's callers provide.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    if (!desc) return VI_ERROR_INV_PARAMETER;
    return vtx_status_describe(status, desc, 256);
}

}  // extern "C"
