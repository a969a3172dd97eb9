// The standard VISA entry points, forwarded to the library that the binding
// chose. Inside the shared libraries these symbols stay local (version
// scripts), so they never interpose on a VISA library that a host has loaded.
#include "platform/visa_binding.h"

extern "C" {

ViStatus viOpenDefaultRM(ViPSession sesn) {
    return vtxvisa_ops()->openDefaultRM(sesn);
}

ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 timeout,
                ViPSession vi) {
    return vtxvisa_ops()->open(sesn, name, mode, timeout, vi);
}

ViStatus viClose(ViObject vi) {
    return vtxvisa_ops()->close(vi);
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    return vtxvisa_ops()->setAttribute(vi, attrName, attrValue);
}

ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    return vtxvisa_ops()->getAttribute(vi, attrName, attrValue);
}

ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32 size) {
    return vtxvisa_ops()->setBuf(vi, mask, size);
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return vtxvisa_ops()->write(vi, buf, cnt, retCnt);
}

ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    return vtxvisa_ops()->read(vi, buf, cnt, retCnt);
}

ViStatus viVPrintf(ViSession vi, ViConstString writeFmt, ViVAList params) {
    return vtxvisa_ops()->vprintf(vi, writeFmt, params);
}

ViStatus viVScanf(ViSession vi, ViConstString readFmt, ViVAList params) {
    return vtxvisa_ops()->vscanf(vi, readFmt, params);
}

ViStatus viPrintf(ViSession vi, ViConstString writeFmt, ...) {
    va_list args;
    va_start(args, writeFmt);
    ViStatus status = vtxvisa_ops()->vprintf(vi, writeFmt, args);
    va_end(args);
    return status;
}

ViStatus viScanf(ViSession vi, ViConstString readFmt, ...) {
    va_list args;
    va_start(args, readFmt);
    ViStatus status = vtxvisa_ops()->vscanf(vi, readFmt, args);
    va_end(args);
    return status;
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    return vtxvisa_ops()->flush(vi, mask);
}

ViStatus viClear(ViSession vi) {
    return vtxvisa_ops()->clear(vi);
}

ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    return vtxvisa_ops()->statusDesc(vi, status, desc);
}

}  // extern "C"
