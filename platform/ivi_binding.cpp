// Forwarders of the engine's entry points to libvtxivi.so; see ivi_binding.h.
#include "platform/ivi_binding.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/library_dir.h"

// Every entry point of ivi.h: result type, name, parameters, arguments.
#define VTX_IVI_ENTRY_POINTS(X)                                                                    \
    X(ViStatus, Ivi_GetInfoFromResourceName,                                                       \
      (ViRsrc resourceName, ViConstString optionString,                                            \
       ViChar newResourceName[IVI_MAX_MESSAGE_BUF_SIZE],                                           \
       ViChar newOptionString[IVI_MAX_MESSAGE_BUF_SIZE], ViBoolean * isLogicalName),               \
      (resourceName, optionString, newResourceName, newOptionString, isLogicalName))               \
    X(ViStatus, Ivi_SpecificDriverNew,                                                             \
      (ViConstString specificPrefix, ViConstString optionString, ViSession * newVi),               \
      (specificPrefix, optionString, newVi))                                                       \
    X(ViStatus, Ivi_BuildChannelTable,                                                             \
      (ViSession vi, ViConstString defaultChannelList, ViBoolean allowUnknownChannelNames,         \
       ViAddr reserved),                                                                           \
      (vi, defaultChannelList, allowUnknownChannelNames, reserved))                                \
    X(ViStatus, Ivi_ApplyDefaultSetup, (ViSession vi), (vi))                                       \
    X(ViStatus, Ivi_Dispose, (ViSession vi), (vi))                                                 \
    X(ViStatus, Ivi_AddAttributeViInt32,                                                           \
      (ViSession vi, ViAttr attributeId, ViConstString attributeName, ViInt32 defaultValue,        \
       IviAttrFlags flags, ReadAttrViInt32_CallbackPtr readCallback,                               \
       WriteAttrViInt32_CallbackPtr writeCallback, IviRangeTablePtr rangeTable),                   \
      (vi, attributeId, attributeName, defaultValue, flags, readCallback, writeCallback,           \
       rangeTable))                                                                                \
    X(ViStatus, Ivi_AddAttributeViReal64,                                                          \
      (ViSession vi, ViAttr attributeId, ViConstString attributeName, ViReal64 defaultValue,       \
       IviAttrFlags flags, ReadAttrViReal64_CallbackPtr readCallback,                              \
       WriteAttrViReal64_CallbackPtr writeCallback, IviRangeTablePtr rangeTable,                   \
       ViInt32 comparePrecision),                                                                  \
      (vi, attributeId, attributeName, defaultValue, flags, readCallback, writeCallback,           \
       rangeTable, comparePrecision))                                                              \
    X(ViStatus, Ivi_AddAttributeViString,                                                          \
      (ViSession vi, ViAttr attributeId, ViConstString attributeName, ViConstString defaultValue,  \
       IviAttrFlags flags, ReadAttrViString_CallbackPtr readCallback,                              \
       WriteAttrViString_CallbackPtr writeCallback),                                               \
      (vi, attributeId, attributeName, defaultValue, flags, readCallback, writeCallback))          \
    X(ViStatus, Ivi_AddAttributeViBoolean,                                                         \
      (ViSession vi, ViAttr attributeId, ViConstString attributeName, ViBoolean defaultValue,      \
       IviAttrFlags flags, ReadAttrViBoolean_CallbackPtr readCallback,                             \
       WriteAttrViBoolean_CallbackPtr writeCallback),                                              \
      (vi, attributeId, attributeName, defaultValue, flags, readCallback, writeCallback))          \
    X(ViStatus, Ivi_AddAttributeViSession,                                                         \
      (ViSession vi, ViAttr attributeId, ViConstString attributeName, ViSession defaultValue,      \
       IviAttrFlags flags, ReadAttrViSession_CallbackPtr readCallback,                             \
       WriteAttrViSession_CallbackPtr writeCallback),                                              \
      (vi, attributeId, attributeName, defaultValue, flags, readCallback, writeCallback))          \
    X(ViStatus, Ivi_AddAttributeViAddr,                                                            \
      (ViSession vi, ViAttr attributeId, ViConstString attributeName, ViAddr defaultValue,         \
       IviAttrFlags flags, ReadAttrViAddr_CallbackPtr readCallback,                                \
       WriteAttrViAddr_CallbackPtr writeCallback),                                                 \
      (vi, attributeId, attributeName, defaultValue, flags, readCallback, writeCallback))          \
    X(ViStatus, Ivi_SetAttrReadCallbackViString,                                                   \
      (ViSession vi, ViAttr attributeId, ReadAttrViString_CallbackPtr readCallback),               \
      (vi, attributeId, readCallback))                                                             \
    X(ViStatus, Ivi_SetAttrRangeTableCallback,                                                     \
      (ViSession vi, ViAttr attributeId, RangeTableCallbackPtr rangeTableCallback),                \
      (vi, attributeId, rangeTableCallback))                                                       \
    X(ViStatus, Ivi_GetAttributeFlags, (ViSession vi, ViAttr attributeId, IviAttrFlags * flags),   \
      (vi, attributeId, flags))                                                                    \
    X(ViStatus, Ivi_SetAttributeFlags, (ViSession vi, ViAttr attributeId, IviAttrFlags flags),     \
      (vi, attributeId, flags))                                                                    \
    X(ViStatus, Ivi_SetAttributeViInt32,                                                           \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViInt32 value),                                                                             \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_GetAttributeViInt32,                                                           \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViInt32 * value),                                                                           \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_CheckAttributeViInt32,                                                         \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViInt32 value),                                                                             \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_SetAttributeViReal64,                                                          \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViReal64 value),                                                                            \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_GetAttributeViReal64,                                                          \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViReal64 * value),                                                                          \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_CheckAttributeViReal64,                                                        \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViReal64 value),                                                                            \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_SetAttributeViString,                                                          \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViConstString value),                                                                       \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_GetAttributeViString,                                                          \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViInt32 bufSize, ViChar value[]),                                                           \
      (vi, channelName, attributeId, optionFlags, bufSize, value))                                 \
    X(ViStatus, Ivi_CheckAttributeViString,                                                        \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViConstString value),                                                                       \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_SetAttributeViBoolean,                                                         \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViBoolean value),                                                                           \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_GetAttributeViBoolean,                                                         \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViBoolean * value),                                                                         \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_CheckAttributeViBoolean,                                                       \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViBoolean value),                                                                           \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_SetAttributeViSession,                                                         \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViSession value),                                                                           \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_GetAttributeViSession,                                                         \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViSession * value),                                                                         \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_CheckAttributeViSession,                                                       \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViSession value),                                                                           \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_SetAttributeViAddr,                                                            \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViAddr value),                                                                              \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_GetAttributeViAddr,                                                            \
      (ViSession vi, ViConstString channelName, ViAttr attributeId, ViInt32 optionFlags,           \
       ViAddr * value),                                                                            \
      (vi, channelName, attributeId, optionFlags, value))                                          \
    X(ViStatus, Ivi_SetValInStringCallback,                                                        \
      (ViSession vi, ViAttr attributeId, ViConstString value), (vi, attributeId, value))           \
    X(ViStatus, Ivi_RangeTableNew,                                                                 \
      (ViSession vi, ViInt32 numEntries, ViInt32 typeOfTable, ViBoolean hasMin, ViBoolean hasMax,  \
       IviRangeTablePtr * rangeTable),                                                             \
      (vi, numEntries, typeOfTable, hasMin, hasMax, rangeTable))                                   \
    X(ViStatus, Ivi_SetRangeTableEntry,                                                            \
      (IviRangeTablePtr rangeTable, ViInt32 index, ViReal64 discreteOrMinValue, ViReal64 maxValue, \
       ViReal64 coercedValue, ViConstString cmdString, ViInt32 cmdValue),                          \
      (rangeTable, index, discreteOrMinValue, maxValue, coercedValue, cmdString, cmdValue))        \
    X(ViStatus, Ivi_GetStoredRangeTablePtr,                                                        \
      (ViSession vi, ViAttr attributeId, IviRangeTablePtr * rangeTable),                           \
      (vi, attributeId, rangeTable))                                                               \
    X(ViStatus, Ivi_SetStoredRangeTablePtr,                                                        \
      (ViSession vi, ViAttr attributeId, IviRangeTablePtr rangeTable),                             \
      (vi, attributeId, rangeTable))                                                               \
    X(ViStatus, Ivi_GetViInt32EntryFromString,                                                     \
      (ViConstString string, IviRangeTablePtr rangeTable, ViInt32 * discreteOrMinValue,            \
       ViInt32 * maxValue, ViInt32 * coercedValue, ViInt32 * tableIndex, ViInt32 * cmdValue),      \
      (string, rangeTable, discreteOrMinValue, maxValue, coercedValue, tableIndex, cmdValue))      \
    X(ViStatus, Ivi_GetViInt32EntryFromValue,                                                      \
      (ViInt32 value, IviRangeTablePtr rangeTable, ViInt32 * discreteOrMinValue,                   \
       ViInt32 * maxValue, ViInt32 * coercedValue, ViInt32 * tableIndex,                           \
       ViConstString * cmdString, ViInt32 * cmdValue),                                             \
      (value, rangeTable, discreteOrMinValue, maxValue, coercedValue, tableIndex, cmdString,       \
       cmdValue))                                                                                  \
    X(ViStatus, Ivi_InvalidateAttribute,                                                           \
      (ViSession vi, ViConstString channelName, ViAttr attributeId),                               \
      (vi, channelName, attributeId))                                                              \
    X(ViStatus, Ivi_InvalidateAllAttributes, (ViSession vi), (vi))                                 \
    X(ViBoolean, Ivi_QueryInstrStatus, (ViSession vi), (vi))                                       \
    X(ViBoolean, Ivi_NeedToCheckStatus, (ViSession vi), (vi))                                      \
    X(ViStatus, Ivi_SetNeedToCheckStatus, (ViSession vi, ViBoolean needToCheckStatus),             \
      (vi, needToCheckStatus))                                                                     \
    X(ViBoolean, Ivi_Simulating, (ViSession vi), (vi))                                             \
    X(ViBoolean, Ivi_RangeChecking, (ViSession vi), (vi))                                          \
    X(ViSession, Ivi_IOSession, (ViSession vi), (vi))                                              \
    X(ViStatus, Ivi_SetErrorInfo,                                                                  \
      (ViSession vi, ViBoolean overwrite, ViStatus primaryError, ViStatus secondaryError,          \
       ViConstString errorElaboration),                                                            \
      (vi, overwrite, primaryError, secondaryError, errorElaboration))                             \
    X(ViStatus, Ivi_GetErrorInfo,                                                                  \
      (ViSession vi, ViStatus * primaryError, ViStatus * secondaryError,                           \
       ViChar errorElaboration[IVI_MAX_MESSAGE_BUF_SIZE]),                                         \
      (vi, primaryError, secondaryError, errorElaboration))                                        \
    X(ViStatus, Ivi_ClearErrorInfo, (ViSession vi), (vi))                                          \
    X(ViStatus, Ivi_ParamPositionError, (ViInt32 parameterPosition), (parameterPosition))          \
    X(ViStatus, Ivi_GetSpecificDriverStatusDesc,                                                   \
      (ViSession vi, ViStatus statusCode, ViChar messageBuf[IVI_MAX_MESSAGE_BUF_SIZE],             \
       const IviStringValueTableEntry *additionalTable),                                           \
      (vi, statusCode, messageBuf, additionalTable))                                               \
    X(ViStatus, Ivi_LockSession, (ViSession vi, ViBoolean * callerHasLock), (vi, callerHasLock))   \
    X(ViStatus, Ivi_UnlockSession, (ViSession vi, ViBoolean * callerHasLock), (vi, callerHasLock)) \
    X(ViStatus, Ivi_WriteInstrData, (ViSession vi, ViConstString writeBuffer), (vi, writeBuffer))  \
    X(ViStatus, Ivi_ReadInstrData,                                                                 \
      (ViSession vi, ViInt32 numBytes, ViChar readBuffer[], ViInt32 * bytesRead),                  \
      (vi, numBytes, readBuffer, bytesRead))                                                       \
    X(ViStatus, Ivi_GetNextCoercionString,                                                         \
      (ViSession vi, ViInt32 bufferSize, ViChar coercionRecord[]),                                 \
      (vi, bufferSize, coercionRecord))

namespace {

// What a forwarder answers when no engine is bound.
template <typename Result>
Result unbound();
template <>
ViStatus unbound<ViStatus>() {
    return IVI_ERROR_CANNOT_LOAD_ENGINE;
}
template <>
ViBoolean unbound<ViBoolean>() {
    return VI_FALSE;
}
template <>
ViSession unbound<ViSession>() {
    return 0;
}

// One bound engine library: all of its entry points, or none (loaded false).
struct Binding {
    bool loaded = false;
    std::string path;
#define VTX_IVI_SLOT(ret, name, params, args) ret(*name) params = nullptr;
    VTX_IVI_ENTRY_POINTS(VTX_IVI_SLOT)
#undef VTX_IVI_SLOT
};

const Binding kNone;
const Binding *gDefault = &kNone;
std::atomic<const Binding *> gChosen{nullptr};  // set by the test seam

// The bindings that load() made. A host may unload the plug-in and load it
// again, so they are freed with this code rather than left behind at each
// unload; calls made after that (from a later static destructor) answer as
// unbound instead of reaching freed memory.
struct OwnedBindings {
    std::vector<std::unique_ptr<Binding>> all;
    ~OwnedBindings() {
        gChosen.store(&kNone, std::memory_order_release);
        gDefault = &kNone;
    }
};
OwnedBindings gOwned;

// Loads the library at `path` and resolves every entry point; null when the
// library cannot be loaded or any entry point is missing (it is then unloaded),
// with the reason in *why.
const Binding *load(const std::string &path, std::string *why) {
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *error = dlerror();
        *why = error ? error : "cannot be loaded";
        return nullptr;
    }
    auto owned = std::make_unique<Binding>();
    Binding *b = owned.get();
    const char *missing = nullptr;
#define VTX_IVI_RESOLVE(ret, name, params, args)        \
    if (void *sym = dlsym(lib, #name))                  \
        b->name = reinterpret_cast<ret(*) params>(sym); \
    else if (!missing)                                  \
        missing = #name;
    VTX_IVI_ENTRY_POINTS(VTX_IVI_RESOLVE)
#undef VTX_IVI_RESOLVE
    if (missing) {
        *why = std::string("no entry point ") + missing;
        dlclose(lib);
        return nullptr;
    }
    b->loaded = true;
    b->path = path;
    gOwned.all.push_back(std::move(owned));
    return b;
}

// The search rule of library_dir.h, by the engine's versioned name. A failed
// search names every place it tried in the trace: the host's message for it
// is fixed ("Cannot load IVI engine") and has no room for them.
void bindDefault() {
    std::string tried;
    for (const std::string &place : vtx_platform_library_candidates(
             reinterpret_cast<const void *>(&vtxivi_bind_engine), VTX_ENGINE_SONAME)) {
        std::string why;
        if (const Binding *b = load(place, &why)) {
            gDefault = b;
            return;
        }
        tried.append(tried.empty() ? "" : "; ").append(place).append(" (").append(why).append(")");
    }
    vtx_report_bind_failure("IVI engine", tried);
}

// The binding in force; never null (kNone when nothing could be bound).
const Binding &binding() noexcept {
    if (const Binding *chosen = gChosen.load(std::memory_order_acquire)) return *chosen;
    try {
        // A function-local static rather than std::call_once: its fast path
        // is one load, and this runs on every engine call.
        static const bool bound = (bindDefault(), true);
        (void)bound;
    } catch (...) {
        return kNone;
    }
    return *gDefault;
}

}  // namespace

extern "C" {

ViStatus vtxivi_bind_engine(const char *path) {
    try {
        std::string why;
        const Binding *b = path ? load(path, &why) : nullptr;
        gChosen.store(b ? b : &kNone, std::memory_order_release);
        return b ? VI_SUCCESS : IVI_ERROR_CANNOT_LOAD_ENGINE;
    } catch (...) {
        gChosen.store(&kNone, std::memory_order_release);
        return IVI_ERROR_CANNOT_LOAD_ENGINE;
    }
}

const char *vtxivi_bound_engine(void) {
    return binding().path.c_str();
}

#define VTX_IVI_FORWARD(ret, name, params, args)        \
    ret name params {                                   \
        const Binding &b = binding();                   \
        return b.loaded ? b.name args : unbound<ret>(); \
    }
VTX_IVI_ENTRY_POINTS(VTX_IVI_FORWARD)
#undef VTX_IVI_FORWARD

}  // extern "C"
