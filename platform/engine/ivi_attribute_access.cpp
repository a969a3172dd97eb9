// The typed set, get and check entry points.
#include "platform/bounded_text.h"
#include "platform/engine/attribute_access.h"

using namespace vtxivi;

namespace {

// Implements the C entry points that set, get and check an attribute, one group per value type.
// The wrappers pass their arguments to shared templates, where the value's C++ type selects the
// expected AttrType through TypeOf. Inside the exception boundary the session is locked,
// prepareAccess checks the channel and finds the attribute, and writeAttribute, checkAttribute or
// readAttribute does the work with the lock still held. Text gets have their own path because they
// fill a sized buffer, and Ivi_SetValInStringCallback lets a running string read callback hand
// over its text.
template <typename T>
struct TypeOf;
// The primary template has no definition, so using the typed templates with a type that has no
// specialization fails to compile.
template <>
struct TypeOf<ViInt32> {
    static constexpr AttrType type = AttrType::Int32;
};
template <>
struct TypeOf<ViReal64> {
    static constexpr AttrType type = AttrType::Real64;
};
template <>
struct TypeOf<ViBoolean> {
    static constexpr AttrType type = AttrType::Boolean;
};
template <>
struct TypeOf<ViSession> {
    static constexpr AttrType type = AttrType::Session;
};
template <>
struct TypeOf<ViAddr> {
    static constexpr AttrType type = AttrType::Addr;
};
// Texts are keyed by std::string, the alternative Value stores, and not by ViConstString; callers
// convert first.
template <>
struct TypeOf<std::string> {
    static constexpr AttrType type = AttrType::String;
};

// A set (Apply = writeAttribute) or a check (Apply = checkAttribute) of a
// value of type T (std::string for texts).
template <typename T, auto Apply>
ViStatus applyTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 optionFlags, T value) {
    return boundary([&]() -> ViStatus {
        // Holds the lock until the lambda returns, callbacks included. The lock is recursive, so a
        // callback may call the engine again for this session on the same thread.
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        Attribute *a = nullptr;
        ViStatus status = prepareAccess(*s, ch, id, TypeOf<T>::type, a);
        if (status < 0) return status;
        // Value takes the alternative T, which is the type prepareAccess has just matched against
        // the attribute, so the stored type and value stay in step.
        return Apply(*s, *a, ch, optionFlags, Value(std::move(value)));
    });
}

template <typename T>
ViStatus setTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 optionFlags, T value) {
    return applyTyped<T, writeAttribute>(vi, ch, id, optionFlags, std::move(value));
}

template <typename T>
ViStatus checkTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 optionFlags, T value) {
    return applyTyped<T, checkAttribute>(vi, ch, id, optionFlags, std::move(value));
}

// A get into `out` of a value of type T; `out` is left alone on failure.
template <typename T>
ViStatus getTyped(ViSession vi, ViConstString ch, ViAttr id, ViInt32 optionFlags, T *out) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        // Tested after the session, so a bad handle is reported ahead of a null `out`.
        if (!out) return IVI_ERROR_NULL_POINTER;
        Attribute *a = nullptr;
        ViStatus status = prepareAccess(*s, ch, id, TypeOf<T>::type, a);
        if (status < 0) return status;
        status = readAttribute(*s, *a, ch, optionFlags);
        // Only negative statuses are failures. A positive one, a warning, still delivers the value
        // and is returned with it.
        if (status < 0) return status;
        *out = std::get<T>(a->value);
        return status;
    });
}

}  // namespace

namespace vtxivi {

// For the text "ABC" the size needed is 4: bufSize 0 returns 4 and touches nothing, bufSize 3
// stores "AB" and returns 4, and bufSize 4 stores the whole text and returns VI_SUCCESS.
ViStatus copyTextOut(const std::string &text, ViInt32 bufSize, ViChar value[]) {
    if (bufSize < 0) return IVI_ERROR_INVALID_PARAMETER;
    ViInt32 needed = static_cast<ViInt32>(text.size() + 1);
    if (bufSize == 0) return needed;
    // Comes after the size query, which is allowed to pass a null buffer.
    if (!value) return IVI_ERROR_NULL_POINTER;
    size_t n = vtx_copy_text_n(value, static_cast<size_t>(bufSize), text.data(), text.size());
    return n == text.size() ? VI_SUCCESS : needed;
}

}  // namespace vtxivi

extern "C" {

// Set, get and check of each value type, each by the shared typed handling.
ViStatus Ivi_SetAttributeViInt32(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                 ViInt32 value) {
    // T is deduced from `value`, so the parameter type alone decides which AttrType the attribute
    // must have.
    return setTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_GetAttributeViInt32(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                 ViInt32 *value) {
    return getTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_CheckAttributeViInt32(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                   ViInt32 value) {
    return checkTyped(vi, ch, id, opt, value);
}

ViStatus Ivi_SetAttributeViReal64(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                  ViReal64 value) {
    return setTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_GetAttributeViReal64(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                  ViReal64 *value) {
    return getTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_CheckAttributeViReal64(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                    ViReal64 value) {
    return checkTyped(vi, ch, id, opt, value);
}

ViStatus Ivi_SetAttributeViSession(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                   ViSession value) {
    // `vi` is the session being changed; `value` is only the data to store and is not looked up as
    // a handle here.
    return setTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_GetAttributeViSession(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                   ViSession *value) {
    return getTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_CheckAttributeViSession(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                     ViSession value) {
    return checkTyped(vi, ch, id, opt, value);
}

ViStatus Ivi_SetAttributeViString(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                  ViConstString value) {
    // std::string must not be built from a null pointer, so null is refused first. The lookup
    // keeps the order of the other entry points: an invalid handle outranks a null value.
    if (!value) return findSession(vi) ? IVI_ERROR_NULL_POINTER : IVI_ERROR_INVALID_SESSION_HANDLE;
    // The string is built before setTyped enters its own boundary, so this outer one is needed to
    // turn a failed allocation into a status.
    return boundary([&] { return setTyped(vi, ch, id, opt, std::string(value)); });
}
ViStatus Ivi_GetAttributeViString(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                  ViInt32 bufSize, ViChar value[]) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        Attribute *a = nullptr;
        ViStatus status = prepareAccess(*s, ch, id, AttrType::String, a);
        if (status < 0) return status;
        status = readAttribute(*s, *a, ch, opt);
        if (status < 0) return status;
        // The read has already run by now, even for a size query with bufSize 0, so asking for the
        // size and then for the text goes through readAttribute twice.
        ViStatus copied = copyTextOut(std::get<std::string>(a->value), bufSize, value);
        // A size needed or a copy error replaces the status of the read; a warning from the read
        // gets through only when the whole text fitted.
        return copied != VI_SUCCESS ? copied : status;
    });
}
ViStatus Ivi_CheckAttributeViString(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                    ViConstString value) {
    if (!value) return findSession(vi) ? IVI_ERROR_NULL_POINTER : IVI_ERROR_INVALID_SESSION_HANDLE;
    return boundary([&] { return checkTyped(vi, ch, id, opt, std::string(value)); });
}

ViStatus Ivi_SetAttributeViBoolean(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                   ViBoolean value) {
    // Any non-zero boolean is true; the engine keeps it as VI_TRUE.
    return setTyped(vi, ch, id, opt, static_cast<ViBoolean>(value ? VI_TRUE : VI_FALSE));
}
ViStatus Ivi_GetAttributeViBoolean(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                   ViBoolean *value) {
    return getTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_CheckAttributeViBoolean(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                     ViBoolean value) {
    // Normalized as in the set, so the check judges the value a set would store: 5 is checked as
    // VI_TRUE.
    return checkTyped(vi, ch, id, opt, static_cast<ViBoolean>(value ? VI_TRUE : VI_FALSE));
}

ViStatus Ivi_SetAttributeViAddr(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                ViAddr value) {
    return setTyped(vi, ch, id, opt, value);
}
ViStatus Ivi_GetAttributeViAddr(ViSession vi, ViConstString ch, ViAttr id, ViInt32 opt,
                                ViAddr *value) {
    return getTyped(vi, ch, id, opt, value);
}

// Meant to be called from inside a string read callback, on the thread that runs it: that thread
// already holds the session lock, so the lock taken here only nests. Another thread would wait
// until the read is over.
ViStatus Ivi_SetValInStringCallback(ViSession vi, ViAttr id, ViConstString value) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        if (!value) return IVI_ERROR_NULL_POINTER;
        Attribute *a = nullptr;
        ViStatus status = findAttribute(*s, id, AttrType::String, a);
        if (status < 0) return status;
        // Only the attribute's own read callback, while it runs, delivers its text.
        if (a->stringReadDepth == 0) return IVI_ERROR_INVALID_PARAMETER;
        // Copies the text, so the callback may reuse its buffer after this returns. A second
        // delivery replaces the first.
        a->deliveredString = std::string(value);
        return VI_SUCCESS;
    });
}

}  // extern "C"
