// The standard entry points for what no resource of this library has:
// file transfers, register-based access, other buses'
// signals and triggers, GPIB controller passing and raw bus commands. Each
// answers VI_ERROR_NSUP_OPER for an open session (VI_ERROR_INV_OBJECT for
// anything else), sets the outputs it has to zero, and touches nothing else.
#include "platform/visa.h"
#include "platform/visa/entry_guard.h"

namespace {

// The call of the entry point `name` (its __func__), traced as every call is.
ViStatus unsupported(const char *name, ViSession vi) {
    return vtxvisa_entry(name, vi, [vi](VtxCall &) {
        return vtxvisa_on_session(vi, VtxNeeds::any,
                                  [](VtxSession *) { return VI_ERROR_NSUP_OPER; });
    });
}

template <typename T>
ViStatus unsupported(const char *name, ViSession vi, T *output) {
    if (output) *output = T{};
    return unsupported(name, vi);
}

}  // namespace

extern "C" {

ViStatus viReadToFile(ViSession vi, ViConstString, ViUInt32, ViPUInt32 retCnt) {
    return unsupported(__func__, vi, retCnt);
}
ViStatus viWriteFromFile(ViSession vi, ViConstString, ViUInt32, ViPUInt32 retCnt) {
    return unsupported(__func__, vi, retCnt);
}
ViStatus viGpibControlATN(ViSession vi, ViUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viGpibCommand(ViSession vi, ViConstBuf, ViUInt32, ViPUInt32 retCnt) {
    return unsupported(__func__, vi, retCnt);
}
ViStatus viGpibPassControl(ViSession vi, ViUInt16, ViUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viAssertIntrSignal(ViSession vi, ViInt16, ViUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viAssertUtilSignal(ViSession vi, ViUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viMapTrigger(ViSession vi, ViInt16, ViInt16, ViUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viUnmapTrigger(ViSession vi, ViInt16, ViInt16) {
    return unsupported(__func__, vi);
}
ViStatus viVxiCommandQuery(ViSession vi, ViUInt16, ViUInt32, ViPUInt32 response) {
    return unsupported(__func__, vi, response);
}
ViStatus viUsbControlOut(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViConstBuf) {
    return unsupported(__func__, vi);
}
ViStatus viUsbControlIn(ViSession vi, ViInt16, ViInt16, ViUInt16, ViUInt16, ViUInt16, ViPBuf,
                        ViPUInt16 retCnt) {
    return unsupported(__func__, vi, retCnt);
}

ViStatus viIn8(ViSession vi, ViUInt16, ViBusAddress, ViPUInt8 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn16(ViSession vi, ViUInt16, ViBusAddress, ViPUInt16 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn32(ViSession vi, ViUInt16, ViBusAddress, ViPUInt32 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn64(ViSession vi, ViUInt16, ViBusAddress, ViPUInt64 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt8 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt16 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt32 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViPUInt64 val) {
    return unsupported(__func__, vi, val);
}
ViStatus viOut8(ViSession vi, ViUInt16, ViBusAddress, ViUInt8) {
    return unsupported(__func__, vi);
}
ViStatus viOut16(ViSession vi, ViUInt16, ViBusAddress, ViUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viOut32(ViSession vi, ViUInt16, ViBusAddress, ViUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viOut64(ViSession vi, ViUInt16, ViBusAddress, ViUInt64) {
    return unsupported(__func__, vi);
}
ViStatus viOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt8) {
    return unsupported(__func__, vi);
}
ViStatus viOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViUInt64) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt8) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt64) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt8) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viMoveIn64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt64) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut8(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt8) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut16(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut32(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut64(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViAUInt64) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut8Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt8) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut16Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt16) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut32Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt32) {
    return unsupported(__func__, vi);
}
ViStatus viMoveOut64Ex(ViSession vi, ViUInt16, ViBusAddress64, ViBusSize, ViAUInt64) {
    return unsupported(__func__, vi);
}
ViStatus viMove(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress, ViUInt16,
                ViBusSize) {
    return unsupported(__func__, vi);
}
ViStatus viMoveAsync(ViSession vi, ViUInt16, ViBusAddress, ViUInt16, ViUInt16, ViBusAddress,
                     ViUInt16, ViBusSize, ViPJobId jobId) {
    return unsupported(__func__, vi, jobId);
}
ViStatus viMapAddress(ViSession vi, ViUInt16, ViBusAddress, ViBusSize, ViBoolean, ViAddr,
                      ViPAddr address) {
    return unsupported(__func__, vi, address);
}
ViStatus viUnmapAddress(ViSession vi) {
    return unsupported(__func__, vi);
}
ViStatus viMemAlloc(ViSession vi, ViBusSize, ViPBusAddress offset) {
    return unsupported(__func__, vi, offset);
}
ViStatus viMemFree(ViSession vi, ViBusAddress) {
    return unsupported(__func__, vi);
}

}  // extern "C"
