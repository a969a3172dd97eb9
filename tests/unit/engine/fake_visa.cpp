// The engine tests' VISA stand-in.
#include "tests/unit/engine/fake_visa.h"

#include <cstring>

#include "platform/visa_binding.h"

namespace fakevisa {
namespace {

State gState;
ViSession gNextSession = 100;

ViStatus openDefaultRM(ViPSession sesn) {
    if (gState.openRmStatus < 0) return gState.openRmStatus;
    *sesn = gNextSession++;
    gState.rmOpened++;
    gState.openSessions.insert(*sesn);
    return VI_SUCCESS;
}

ViStatus close(ViObject vi) {
    if (!gState.openSessions.erase(vi)) return VI_ERROR_INV_OBJECT;
    gState.closed++;
    return VI_SUCCESS;
}

ViStatus write(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    gState.writes.emplace_back(vi, std::string(reinterpret_cast<const char *>(buf), cnt));
    if (retCnt) *retCnt = cnt;
    return VI_SUCCESS;
}

ViStatus read(ViSession, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (gState.replies.empty()) {
        if (retCnt) *retCnt = 0;
        return VI_ERROR_TMO;
    }
    std::string reply = gState.replies.front();
    gState.replies.pop_front();
    ViUInt32 n = reply.size() < cnt ? static_cast<ViUInt32>(reply.size()) : cnt;
    std::memcpy(buf, reply.data(), n);
    if (retCnt) *retCnt = n;
    return n < reply.size() ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}

}  // namespace

State &install() {
    gState = State();
    VtxVisaOps ops{};
    ops.openDefaultRM = openDefaultRM;
    ops.close = close;
    ops.write = write;
    ops.read = read;
    vtxvisa_install_ops(&ops);
    return gState;
}

void uninstall() {
    vtxvisa_install_ops(nullptr);
}

State &state() {
    return gState;
}

}  // namespace fakevisa
