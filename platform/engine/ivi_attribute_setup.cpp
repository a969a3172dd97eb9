// Adding attributes and changing their flags and callbacks.
#include "platform/engine/engine_state.h"

using namespace vtxivi;

namespace {

// Adds one attribute to the session `vi`.
ViStatus add(ViSession vi, ViAttr id, ViConstString name, AttrType type, Value defaultValue,
             IviAttrFlags flags, AnyCallback read, AnyCallback write,
             IviRangeTablePtr table = nullptr, ViInt32 comparePrecision = 0) {
    // The status test comes first because `*s` may only be used once the handle has resolved and
    // the lock is held. The lock object lives until the lambda returns, so addAttribute runs
    // entirely under it.
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        return addAttribute(*s, id, name, type, std::move(defaultValue), flags, read, write, table,
                            comparePrecision);
    });
}

// Erases a callback's signature so that the typed entry points can share `add`. The attribute's
// AttrType is then the record of the real signature: a pointer must be cast back to its original
// type before it is called, so type and callback have to be stored as a matching pair.
template <typename Fn>
AnyCallback untyped(Fn fn) {
    return reinterpret_cast<AnyCallback>(fn);
}

// Runs `change` on the attribute `id` of the session `vi`, of any type.
template <typename Change>
ViStatus changeAttribute(ViSession vi, ViAttr id, Change &&change) {
    // `change` gets a reference into the session's attribute map and runs under the session lock,
    // so its edits apply in place and its status becomes the result. It does not run at all for a
    // bad handle or an unknown id.
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        auto it = s->attributes.find(id);
        if (it == s->attributes.end()) return IVI_ERROR_INVALID_ATTRIBUTE;
        return change(it->second);
    });
}

}  // namespace

extern "C" {

// Leaves the compare precision at its default of 0; of the typed adders, the ViReal64 one passes a
// precision of its own.
ViStatus Ivi_AddAttributeViInt32(ViSession vi, ViAttr id, ViConstString name, ViInt32 defaultValue,
                                 IviAttrFlags flags, ReadAttrViInt32_CallbackPtr read,
                                 WriteAttrViInt32_CallbackPtr write, IviRangeTablePtr rangeTable) {
    return add(vi, id, name, AttrType::Int32, defaultValue, flags, untyped(read), untyped(write),
               rangeTable);
}

ViStatus Ivi_AddAttributeViReal64(ViSession vi, ViAttr id, ViConstString name,
                                  ViReal64 defaultValue, IviAttrFlags flags,
                                  ReadAttrViReal64_CallbackPtr read,
                                  WriteAttrViReal64_CallbackPtr write, IviRangeTablePtr rangeTable,
                                  ViInt32 comparePrecision) {
    return add(vi, id, name, AttrType::Real64, defaultValue, flags, untyped(read), untyped(write),
               rangeTable, comparePrecision);
}

// A null default is stored as the empty string. No range table is passed, so the attribute gets a
// null one.
ViStatus Ivi_AddAttributeViString(ViSession vi, ViAttr id, ViConstString name,
                                  ViConstString defaultValue, IviAttrFlags flags,
                                  ReadAttrViString_CallbackPtr read,
                                  WriteAttrViString_CallbackPtr write) {
    // The std::string argument is built before `add` enters its own boundary. This outer boundary
    // covers an allocation failure at that point, which would otherwise leave an extern "C"
    // function as an exception.
    return boundary([&] {
        return add(vi, id, name, AttrType::String, std::string(defaultValue ? defaultValue : ""),
                   flags, untyped(read), untyped(write));
    });
}

ViStatus Ivi_AddAttributeViBoolean(ViSession vi, ViAttr id, ViConstString name,
                                   ViBoolean defaultValue, IviAttrFlags flags,
                                   ReadAttrViBoolean_CallbackPtr read,
                                   WriteAttrViBoolean_CallbackPtr write) {
    // Any nonzero default is stored as VI_TRUE, so 5 becomes VI_TRUE. The cast keeps the argument
    // a ViBoolean; the conditional alone could yield a plain int, and Value would then be built
    // from the wrong type.
    return add(vi, id, name, AttrType::Boolean,
               static_cast<ViBoolean>(defaultValue ? VI_TRUE : VI_FALSE), flags, untyped(read),
               untyped(write));
}

ViStatus Ivi_AddAttributeViSession(ViSession vi, ViAttr id, ViConstString name,
                                   ViSession defaultValue, IviAttrFlags flags,
                                   ReadAttrViSession_CallbackPtr read,
                                   WriteAttrViSession_CallbackPtr write) {
    return add(vi, id, name, AttrType::Session, defaultValue, flags, untyped(read), untyped(write));
}

ViStatus Ivi_AddAttributeViAddr(ViSession vi, ViAttr id, ViConstString name, ViAddr defaultValue,
                                IviAttrFlags flags, ReadAttrViAddr_CallbackPtr read,
                                WriteAttrViAddr_CallbackPtr write) {
    return add(vi, id, name, AttrType::Addr, defaultValue, flags, untyped(read), untyped(write));
}

// Replaces the read callback of an existing attribute. The type test keeps a ViString callback
// from being stored where it would later be called through another signature.
ViStatus Ivi_SetAttrReadCallbackViString(ViSession vi, ViAttr id,
                                         ReadAttrViString_CallbackPtr read) {
    return changeAttribute(vi, id, [&](Attribute &a) -> ViStatus {
        if (a.type != AttrType::String) return IVI_ERROR_TYPES_DO_NOT_MATCH;
        a.readCallback = untyped(read);
        a.cacheValid = false;  // the new callback has not answered yet
        return VI_SUCCESS;
    });
}

// Accepts Int32 and Real64 attributes and refuses the others. The cached value stays valid here,
// unlike after a change of read callback.
ViStatus Ivi_SetAttrRangeTableCallback(ViSession vi, ViAttr id, RangeTableCallbackPtr callback) {
    return changeAttribute(vi, id, [&](Attribute &a) -> ViStatus {
        if (a.type != AttrType::Int32 && a.type != AttrType::Real64)
            return IVI_ERROR_TYPES_DO_NOT_MATCH;
        a.rangeTableCallback = callback;
        return VI_SUCCESS;
    });
}

ViStatus Ivi_GetAttributeFlags(ViSession vi, ViAttr id, IviAttrFlags *flags) {
    return changeAttribute(vi, id, [&](Attribute &a) -> ViStatus {
        // Tested inside the lambda, so a bad handle or unknown id is reported ahead of a null
        // pointer.
        if (!flags) return IVI_ERROR_NULL_POINTER;
        *flags = a.flags;
        return VI_SUCCESS;
    });
}

// Replaces the whole flag set instead of merging. To alter one flag, read the current set with
// Ivi_GetAttributeFlags, change it and write it back; the lock is dropped between the two calls
// unless the caller holds it through Ivi_LockSession.
ViStatus Ivi_SetAttributeFlags(ViSession vi, ViAttr id, IviAttrFlags flags) {
    return changeAttribute(vi, id, [&](Attribute &a) -> ViStatus {
        a.flags = flags;
        return VI_SUCCESS;
    });
}

}  // extern "C"
