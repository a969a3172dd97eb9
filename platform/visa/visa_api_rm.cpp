// The standard entry points of the resource manager: finding resources and
// parsing their names.
#include "platform/visa.h"
#include "platform/visa/entry_guard.h"

namespace {

// The resource manager session `rm`, locked for `op`.
template <typename Op>
ViStatus onRm(ViSession rm, Op op) {
    return vtxvisa_on_session(
        rm, VtxNeeds::any, [&](VtxSession *s) { return s->isRm() ? op(s) : VI_ERROR_INV_OBJECT; });
}

// viParseRsrc and viParseRsrcEx, each its own call.
ViStatus parseRsrc(const char *name, ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                   ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                   ViChar aliasIfExists[]) {
    return vtxvisa_entry(name, rmSesn, [&](VtxCall &call) {
        call.showText("%.256s", rsrcName ? rsrcName : "(null)");
        return onRm(rmSesn, [&](VtxSession *) {
            return vtxvisa_parse_rsrc_ex(rsrcName, intfType, intfNum, rsrcClass,
                                         expandedUnaliasedName, aliasIfExists);
        });
    });
}

}  // namespace

extern "C" {

ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList vi, ViPUInt32 retCnt,
                    ViChar desc[]) {
    return vtxvisa_entry("viFindRsrc", sesn, [&](VtxCall &call) {
        if (vi) *vi = VI_NULL;
        if (retCnt) *retCnt = 0;
        ViStatus st = onRm(sesn, [&](VtxSession *) {
            return vtxvisa_find_resources(sesn, expr, vi, retCnt, desc);
        });
        call.showText("%.256s found=%u", expr ? expr : "(null)", retCnt ? *retCnt : 0u);
        return st;
    });
}

ViStatus viFindNext(ViFindList vi, ViChar desc[]) {
    return vtxvisa_entry("viFindNext", vi, [&](VtxCall &call) {
        ViStatus st = vtxvisa_on_session(vi, VtxNeeds::any, [&](VtxSession *s) {
            return s->role == VtxRole::findList ? vtxvisa_find_next(s, desc) : VI_ERROR_INV_OBJECT;
        });
        if (st >= VI_SUCCESS && desc) call.showText("%.256s", desc);
        return st;
    });
}

ViStatus viParseRsrcEx(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                       ViPUInt16 intfNum, ViChar rsrcClass[], ViChar expandedUnaliasedName[],
                       ViChar aliasIfExists[]) {
    return parseRsrc("viParseRsrcEx", rmSesn, rsrcName, intfType, intfNum, rsrcClass,
                     expandedUnaliasedName, aliasIfExists);
}

ViStatus viParseRsrc(ViSession rmSesn, ViConstRsrc rsrcName, ViPUInt16 intfType,
                     ViPUInt16 intfNum) {
    return parseRsrc("viParseRsrc", rmSesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

}  // extern "C"
