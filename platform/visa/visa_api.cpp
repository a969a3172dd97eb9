// The standard VISA entry points of libvtxvisa.so: plain C functions that
// never throw. Each runs in vtxvisa_entry, which traces the call, finds its
// session, locks it for its own duration and hands over to the session layer.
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

// Which bytes a transfer's trace line shows: those the caller asked to send,
// or those it was given.
enum class Shows { asked, moved };

// A read or write of cnt bytes at buf: refuses a null buffer, and always
// sets the count of bytes moved when the caller asked for it.
template <typename Op>
ViStatus transfer(VtxCall &call, const void *buf, ViUInt32 cnt, ViPUInt32 retCnt, Shows shows,
                  Op op) {
    ViUInt32 moved = 0;
    ViStatus st = VI_ERROR_USER_BUF;
    if (buf || cnt == 0)
        st = vtxvisa_on_session(call.vi, VtxNeeds::message,
                                [&](VtxSession *s) { return op(s, &moved); });
    if (retCnt) *retCnt = moved;
    if (buf) call.show(buf, shows == Shows::asked ? cnt : moved);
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
    return vtxvisa_entry("viOpenDefaultRM", VI_NULL, [&](VtxCall &call) {
        if (!sesn) return VI_ERROR_INV_PARAMETER;
        *sesn = VI_NULL;
        ViStatus st = vtx_boundary<VI_ERROR_ALLOC>([&] { return vtxvisa_open_rm(sesn); });
        if (st < VI_SUCCESS) *sesn = VI_NULL;
        call.vi = *sesn;
        return st;
    });
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi) {
    return vtxvisa_entry("viOpen", VI_NULL, [&](VtxCall &call) {
        call.showText("rm=%u %.256s", sesn, name ? name : "(null)");
        if (!vi) return VI_ERROR_INV_PARAMETER;
        *vi = VI_NULL;
        ViStatus st = vtx_boundary<VI_ERROR_ALLOC>([&] {
            ViStatus opened = vtxvisa_open_instr(sesn, name, mode, nullptr, vi);
            return opened < VI_SUCCESS ? opened : lockAtOpen(*vi, mode, timeout);
        });
        if (st < VI_SUCCESS) *vi = VI_NULL;
        call.vi = *vi;
        return st;
    });
}

ViStatus viClose(ViObject vi) {
    return vtxvisa_entry("viClose", vi, [&](VtxCall &) { return vtxvisa_close(vi); });
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    return vtxvisa_entry("viSetAttribute", vi, [&](VtxCall &call) {
        call.showText("attr=0x%08X value=%llu", attrName, attrValue);
        return vtxvisa_on_session(vi, VtxNeeds::any, [&](VtxSession *s) {
            return vtxvisa_set_attribute(s, attrName, attrValue);
        });
    });
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    return vtxvisa_entry("viGetAttribute", vi, [&](VtxCall &call) {
        call.showText("attr=0x%08X", attrName);
        if (!attrValue) return VI_ERROR_INV_PARAMETER;
        return vtxvisa_on_session(vi, VtxNeeds::any, [&](VtxSession *s) {
            return vtxvisa_get_attribute(s, attrName, attrValue);
        });
    });
}

ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    return vtxvisa_entry("viSetBuf", vi, [&](VtxCall &call) {
        call.showText("mask=%u size=%u", mask, size);
        return vtxvisa_on_session(vi, VtxNeeds::instrument,
                                  [&](VtxSession *s) { return vtxvisa_set_buf(s, mask, size); });
    });
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return vtxvisa_entry("viWrite", vi, [&](VtxCall &call) {
        return transfer(call, buf, cnt, retCnt, Shows::asked,
                        [&](VtxSession *s, ViUInt32 *n) { return vtxvisa_write(s, buf, cnt, n); });
    });
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return vtxvisa_entry("viRead", vi, [&](VtxCall &call) {
        return transfer(call, buf, cnt, retCnt, Shows::moved,
                        [&](VtxSession *s, ViUInt32 *n) { return vtxvisa_read(s, buf, cnt, n); });
    });
}

ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
    return vtxvisa_entry("viPrintf", vi, [&](VtxCall &call) {
        if (!writeFmt) return VI_ERROR_INV_FMT;
        return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
            ViStatus st = vtxvisa_vprintf(s, writeFmt, params, call.shownText());
            if (call.tracing) call.show(call.shownText()->data(), call.shownText()->size());
            return st;
        });
    });
}

ViStatus viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) {
    return vtxvisa_entry("viScanf", vi, [&](VtxCall &call) {
        if (!readFmt) return VI_ERROR_INV_FMT;
        return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
            ViStatus st = vtxvisa_vscanf(s, readFmt, params, call.shownText());
            if (call.tracing) call.show(call.shownText()->data(), call.shownText()->size());
            return st;
        });
    });
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    return vtxvisa_entry("viFlush", vi, [&](VtxCall &call) {
        call.showText("mask=%u", mask);
        return vtxvisa_on_session(vi, VtxNeeds::message,
                                  [&](VtxSession *s) { return vtxvisa_flush(s, mask); });
    });
}

ViStatus viClear(ViSession vi) {
    return vtxvisa_entry("viClear", vi, [&](VtxCall &) {
        return vtxvisa_on_session(vi, VtxNeeds::message,
                                  [](VtxSession *s) { return vtxvisa_clear(s); });
    });
}

ViStatus viBufWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return vtxvisa_entry("viBufWrite", vi, [&](VtxCall &call) {
        return transfer(call, buf, cnt, retCnt, Shows::asked, [&](VtxSession *s, ViUInt32 *n) {
            return vtxvisa_buf_write(s, buf, cnt, n);
        });
    });
}

ViStatus viBufRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return vtxvisa_entry("viBufRead", vi, [&](VtxCall &call) {
        return transfer(call, buf, cnt, retCnt, Shows::moved, [&](VtxSession *s, ViUInt32 *n) {
            return vtxvisa_buf_read(s, buf, cnt, n);
        });
    });
}

ViStatus viVQueryf(ViSession vi, ViConstString writeFmt, ViConstString readFmt, ViVAList params) {
    return vtxvisa_entry("viQueryf", vi, [&](VtxCall &call) {
        call.isQuery = true;
        if (!writeFmt || !readFmt) return VI_ERROR_INV_FMT;
        return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
            return vtxvisa_vqueryf(s, writeFmt, readFmt, params, call.shownText(),
                                   call.replyText());
        });
    });
}

ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    return vtxvisa_entry("viReadSTB", vi, [&](VtxCall &call) {
        if (!status) return VI_ERROR_INV_PARAMETER;
        ViStatus st = vtxvisa_on_session(
            vi, VtxNeeds::message, [&](VtxSession *s) { return vtxvisa_read_stb(s, status); });
        call.showText("stb=%u", st >= VI_SUCCESS ? *status : 0u);
        return st;
    });
}

ViStatus viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    return vtxvisa_entry("viAssertTrigger", vi, [&](VtxCall &call) {
        call.showText("protocol=%u", protocol);
        return vtxvisa_on_session(vi, VtxNeeds::message, [&](VtxSession *s) {
            return vtxvisa_assert_trigger(s, protocol);
        });
    });
}

ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode) {
    return vtxvisa_entry("viGpibControlREN", vi, [&](VtxCall &call) {
        call.showText("mode=%u", mode);
        return vtxvisa_on_session(vi, VtxNeeds::bus,
                                  [&](VtxSession *s) { return vtxvisa_control_ren(s, mode); });
    });
}

ViStatus viGpibSendIFC(ViSession vi) {
    return vtxvisa_entry("viGpibSendIFC", vi, [&](VtxCall &) {
        return vtxvisa_on_session(vi, VtxNeeds::bus,
                                  [](VtxSession *s) { return vtxvisa_send_ifc(s); });
    });
}

// The description of any status, whatever the session (VI_NULL included).
// `desc` must hold 256 bytes, as the standard's callers provide.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    return vtxvisa_entry("viStatusDesc", vi, [&](VtxCall &call) {
        call.showText("status=0x%08X", static_cast<unsigned>(status));
        if (!desc) return VI_ERROR_INV_PARAMETER;
        return vtx_status_describe(status, desc, 256);
    });
}

}  // extern "C"
