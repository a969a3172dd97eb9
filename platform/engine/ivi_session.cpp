// Session life cycle: resource names, creation with the option string, the
// channel table, default setup and disposal.
#include <cstring>

#include "platform/engine/engine_state.h"
#include "platform/engine/option_string.h"

using namespace vtxivi;

namespace {

// Copies `text` into a 256-character buffer, refusing a text that does not
// fit rather than truncating it (a shortened resource name would name
// another instrument).
ViStatus copyWhole(const char *text, ViChar out[IVI_MAX_MESSAGE_BUF_SIZE]) {
    size_t n = std::strlen(text);
    if (n > IVI_MAX_MESSAGE_LEN) return IVI_ERROR_INVALID_PARAMETER;
    std::memcpy(out, text, n + 1);
    return VI_SUCCESS;
}

// Opens the session's VISA resource-manager session and stores it in 1050321.
// The VISA status on failure.
ViStatus openResourceManager(Session &s) {
    ViSession rm = 0;
    ViStatus status = viOpenDefaultRM(&rm);
    if (status < 0) return status;
    s.attributes.at(IVI_ATTR_VISA_RM_SESSION).value = rm;
    return VI_SUCCESS;
}

// Closes the resource-manager session, which closes every VISA session
// opened from it; the status of viClose is not needed by anyone.
void closeResourceManager(Session &s) {
    auto it = s.attributes.find(IVI_ATTR_VISA_RM_SESSION);
    if (it == s.attributes.end()) return;
    ViSession rm = std::get<ViSession>(it->second.value);
    if (rm != 0) viClose(rm);
    it->second.value = ViSession(0);
}

// Releases everything of a session that is locked by the caller and takes it
// out of the table; its memory goes when the last operation in flight on it
// ends. It is marked disposed before it leaves the table: a thread that finds
// it not disposed may take it for the table's (findRecentSession).
void destroySession(Session &s) {
    closeResourceManager(s);
    unregisterRangeTables(s);
    markDisposed(s);
    removeSession(s.handle);
}

// Makes a session with its inherent attributes and, unless it simulates, its
// resource-manager session. On failure no session remains.
ViStatus newSession(ViConstString prefix, const Options &options, ViSession &vi) {
    std::shared_ptr<Session> session;
    ViStatus status = createSession(session);
    if (status < 0) return status;
    // Nobody else knows the handle yet, but operations on it expect the lock.
    status = acquireLock(*session);
    if (status >= 0) status = addInherentAttributes(*session, prefix, options);
    if (status >= 0 && !options.simulate) status = openResourceManager(*session);
    if (status < 0) {
        destroySession(*session);
        return status;
    }
    vi = session->handle;
    releaseLock(*session);
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

ViStatus Ivi_GetInfoFromResourceName(ViRsrc resourceName, ViConstString optionString,
                                     ViChar newResourceName[IVI_MAX_MESSAGE_BUF_SIZE],
                                     ViChar newOptionString[IVI_MAX_MESSAGE_BUF_SIZE],
                                     ViBoolean *isLogicalName) {
    return boundary([&]() -> ViStatus {
        if (!resourceName || !newResourceName || !newOptionString) return IVI_ERROR_NULL_POINTER;
        // There is no configuration store: a name is always a resource descriptor.
        if (isLogicalName) *isLogicalName = VI_FALSE;
        ViStatus status = copyWhole(resourceName, newResourceName);
        if (status >= 0) status = copyWhole(optionString ? optionString : "", newOptionString);
        if (status < 0) {
            newResourceName[0] = '\0';
            newOptionString[0] = '\0';
        }
        return status;
    });
}

ViStatus Ivi_SpecificDriverNew(ViConstString specificPrefix, ViConstString optionString,
                               ViSession *newVi) {
    return boundary([&]() -> ViStatus {
        if (!newVi) return IVI_ERROR_NULL_POINTER;
        *newVi = 0;
        Options options;
        std::string offending;
        ViStatus status = parseOptionString(optionString, options, offending);
        if (status < 0) {
            // Says which option was refused; no session exists, so the thread keeps it.
            storeErrorInfo(threadErrorInfo(), false, status, 0, offending.c_str());
            return status;
        }
        return newSession(specificPrefix, options, *newVi);
    });
}

ViStatus Ivi_BuildChannelTable(ViSession vi, ViConstString defaultChannelList,
                               ViBoolean allowUnknownChannelNames, ViAddr reserved) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        std::vector<std::string> names;
        std::string name;
        for (const char *p = defaultChannelList ? defaultChannelList : "";; ++p) {
            if (*p == ',' || *p == '\0') {
                if (!name.empty()) names.push_back(name);
                name.clear();
                if (*p == '\0') break;
            } else if (*p != ' ' && *p != '\t') {
                name.push_back(*p);
            }
        }
        s->channels = std::move(names);
        s->allowUnknownChannels = allowUnknownChannelNames != VI_FALSE;
        return VI_SUCCESS;
    });
}

// Without a configuration store there is no default setup to apply.
ViStatus Ivi_ApplyDefaultSetup(ViSession vi) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        return s.status();
    });
}

ViStatus Ivi_Dispose(ViSession vi) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        destroySession(*s);
        return VI_SUCCESS;
    });
}

}  // extern "C"
