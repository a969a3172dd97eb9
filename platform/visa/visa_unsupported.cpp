// The standard entry points for what no resource of this library has:
// asynchronous and file transfers, register-based access, other buses'
// signals and triggers, GPIB controller passing and raw bus commands. Each
// answers VI_ERROR_NSUP_OPER for an open session (VI_ERROR_INV_OBJECT for
// anything else), sets the outputs it has to zero, and touches nothing else.
#include "platform/visa.h"
#include "platform/visa/entry_guard.h"

namespace {

ViStatus unsupported(ViSession vi) {
    return vtxvisa_on_session(vi, VtxNeeds::any, [](VtxSession *) { return VI_ERROR_NSUP_OPER; });
}

template <typename T>
ViStatus unsupported(ViSession vi, T *output) {
    if (output) *output = T{};
    return unsupported(vi);
}

}  // namespace

extern "C" {

ViStatus viReadAsync(ViSession vi, ViPBuf, ViUInt32, ViPJobId jobId) {
    return unsupported(vi, jobId);
}
ViStatus viWriteAsync(ViSession vi, ViConstBuf, ViUInt32, ViPJobId jobId) {
    return unsupported(vi, jobId);
}
ViStatus viReadToFile(ViSession vi, ViConstString, ViUInt32, ViPUInt32 retCnt) {
    return unsupported(vi, retCnt);
}
ViStatus viWriteFromFile(ViSession vi, ViConstString, ViUInt32, ViPUInt32 retCnt) {
    return unsupported(vi, retCnt);
}
ViStatus viTerminate(ViSession vi, ViUInt16, ViJobId) {
    return unsupported(vi);
}
ViStatus viGpibControlATN(ViSession vi, ViUInt16) {
    return unsupported(vi);
}
ViStatus viGpibCommand(ViSession vi, ViConstBuf, ViUInt32, ViPUInt32 retCnt) {
    return unsupported(vi, retCnt);
}
ViStatus viGpibPassControl(ViSession vi, ViUInt16, ViUInt16) {
    return unsupported(vi);
}
ViStatus viAssertIntrSignal(ViSession vi, ViInt16, ViUInt32) {
    return unsupported(vi);
}
ViStatus viAssertUtilSignal(ViSession vi, ViUInt16) {
    return unsupported(vi);
}
ViStatus viMapTrigger(ViSession vi, ViInt16, ViInt16, ViUInt16) {
    return unsupported(vi);
}
ViStatus viUnmapTrigger(ViSession vi, ViInt16, ViInt16) {
    return unsupported(vi);
}
ViStatus viVxiCommandQuery(ViSession vi, ViUInt16, ViUInt32, ViPUInt32 response) {
    return unsupported(vi, response);
}
ViStatus viUsbControlOut(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViConstBuf) {
    return unsupported(vi);
}
ViStatus viUsbControlIn(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViPBuf,
                        ViPUInt16 retCnt) {
    return unsupported(vi, retCnt);
}

ViStatus viIn8(ViSession vi, ViUInt16, ViBusAddress, ViPUInt8 val) {
    return unsupported(vi, val);
}
ViStatus viIn16(ViSession vi, ViUInt16, ViBusAddress, ViPUInt16 val) {
    return unsupported(vi, val);
}
ViStatus viIn32(ViSession vi, ViUInt16, ViBusAddress, ViPUInt32 val) {
    return unsupported(vi, val);
}
ViStatus viIn64(ViSession vi, ViUInt16, ViBusAddress, ViPUInt64 val) {
    return unsupported(vi, val);
}
ViStatus viIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt8 val) {
    return unsupported(vi, val);
}
ViStatus viIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt16 val) {
    return unsupported(vi, val);
}
ViStatus viIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt32 val) {
    return unsupported(vi, val);
}
ViStatus viIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt64 val) {
    return unsupported(vi, val);
}
ViStatus viOut8(ViSession vi, ViUInt16, ViBusAddress, ViUInt8) {
    return unsupported(vi);
}
ViStatus viOut16(ViSession vi, ViUInt16, ViBusAddress, ViUInt16) {
    return unsupported(vi);
}
ViStatus viOut32(ViSession vi, ViUInt16, ViBusAddress, ViUInt32) {
    return unsupported(vi);
}
ViStatus viOut64(ViSession vi, ViUInt16, ViBusAddress, ViUInt64) {
    return unsupported(vi);
}
ViStatus viOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt8) {
    return unsupported(vi);
}
ViStatus viOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt16) {
    return unsupported(vi);
}
ViStatus viOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt32) {
    return unsupported(vi);
}
ViStatus viOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt64) {
    return unsupported(vi);
}
ViStatus viMoveIn8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt8) {
    return unsupported(vi);
}
ViStatus viMoveIn16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt16) {
    return unsupported(vi);
}
ViStatus viMoveIn32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt32) {
    return unsupported(vi);
}
ViStatus viMoveIn64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt64) {
    return unsupported(vi);
}
ViStatus viMoveIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt8) {
    return unsupported(vi);
}
ViStatus viMoveIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt16) {
    return unsupported(vi);
}
ViStatus viMoveIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt32) {
    return unsupported(vi);
}
ViStatus viMoveIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt64) {
    return unsupported(vi);
}
ViStatus viMoveOut8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt8) {
    return unsupported(vi);
}
ViStatus viMoveOut16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt16) {
    return unsupported(vi);
}
ViStatus viMoveOut32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt32) {
    return unsupported(vi);
}
ViStatus viMoveOut64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt64) {
    return unsupported(vi);
}
ViStatus viMoveOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt8) {
    return unsupported(vi);
}
ViStatus viMoveOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt16) {
    return unsupported(vi);
}
ViStatus viMoveOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt32) {
    return unsupported(vi);
}
ViStatus viMoveOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt64) {
    return unsupported(vi);
}
ViStatus viMove(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress, ViUInt16,
                ViBusSize) {
    return unsupported(vi);
}
ViStatus viMoveAsync(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress,
                     ViUInt16, ViBusSize, ViPJobId jobId) {
    return unsupported(vi, jobId);
}
ViStatus viMapAddress(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViBoolean, ViAddr,
                      ViPAddr address) {
    return unsupported(vi, address);
}
ViStatus viUnmapAddress(ViSession vi) {
    return unsupported(vi);
}
ViStatus viMemAlloc(ViSession vi, ViBusSize, ViPBusAddress offset) {
    return unsupported(vi, offset);
}
ViStatus viMemFree(ViSession vi, ViBusAddress) {
    return unsupported(vi);
}

}  // extern "C"
