// Cache invalidation and the session's status and mode queries.
#include "platform/c_boundary.h"
#include "platform/engine/engine_state.h"

using namespace vtxivi;

namespace {

// The value of a boolean setting of session `vi`; VI_FALSE for a bad handle.
ViBoolean settingOf(ViSession vi, ViAttr id) {
    // These queries return the value itself, not a status, so VI_FALSE doubles as the failure
    // result and a caller cannot tell a bad handle from a setting that is off.
    return vtx_boundary_value<ViBoolean>(VI_FALSE, [&]() -> ViBoolean {
        LockedSession s(vi);
        if (s.status() < 0) return VI_FALSE;
        return booleanAttribute(*s, id) ? VI_TRUE : VI_FALSE;
    });
}

}  // namespace

extern "C" {

ViStatus Ivi_InvalidateAttribute(ViSession vi, ViConstString channelName, ViAttr id) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        // The channel name is only validated: the cache flag belongs to the attribute, so the call
        // invalidates it whichever channel is named. A bad channel is reported before an unknown
        // id.
        ViStatus status = checkChannel(*s, channelName);
        if (status < 0) return status;
        auto it = s->attributes.find(id);
        if (it == s->attributes.end()) return IVI_ERROR_INVALID_ATTRIBUTE;
        // Clears only the flag; the stored value stays in place.
        it->second.cacheValid = false;
        return VI_SUCCESS;
    });
}

ViStatus Ivi_InvalidateAllAttributes(ViSession vi) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        for (auto &entry : s->attributes) entry.second.cacheValid = false;
        return VI_SUCCESS;
    });
}

ViBoolean Ivi_QueryInstrStatus(ViSession vi) {
    return settingOf(vi, IVI_ATTR_QUERY_INSTRUMENT_STATUS);
}

ViBoolean Ivi_Simulating(ViSession vi) {
    return settingOf(vi, IVI_ATTR_SIMULATE);
}

ViBoolean Ivi_RangeChecking(ViSession vi) {
    return settingOf(vi, IVI_ATTR_RANGE_CHECK);
}

// Reads a field of the session, not an attribute as settingOf does.
ViBoolean Ivi_NeedToCheckStatus(ViSession vi) {
    return vtx_boundary_value<ViBoolean>(VI_FALSE, [&]() -> ViBoolean {
        LockedSession s(vi);
        if (s.status() < 0) return VI_FALSE;
        return s->needToCheckStatus ? VI_TRUE : VI_FALSE;
    });
}

ViStatus Ivi_SetNeedToCheckStatus(ViSession vi, ViBoolean needToCheckStatus) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        // Comparing with VI_FALSE turns any nonzero argument into true, so 2 counts as set.
        s->needToCheckStatus = needToCheckStatus != VI_FALSE;
        return VI_SUCCESS;
    });
}

// A result of 0 means either a bad handle or that no I/O session is stored.
ViSession Ivi_IOSession(ViSession vi) {
    return vtx_boundary_value<ViSession>(0, [&]() -> ViSession {
        LockedSession s(vi);
        if (s.status() < 0) return 0;
        return ioSessionOf(*s);
    });
}

}  // extern "C"
