// One attribute access: flags, range check, callbacks, cache.
#include "platform/engine/attribute_access.h"

#include <charconv>

#include "platform/engine/range_lookup.h"

namespace vtxivi {
namespace {

constexpr size_t kMaxCoercionRecords = 100;

// Whether a value obtained now may answer later gets of the attribute.
bool cacheable(const Session &s, const Attribute &a) {
    if (a.flags & IVI_VAL_NEVER_CACHE) return false;
    return booleanAttribute(s, IVI_ATTR_CACHE) || (a.flags & IVI_VAL_ALWAYS_CACHE);
}

// Whether the attribute's callbacks run now: always, or while simulating only
// for attributes that ask for it.
bool callbacksRun(const Session &s, const Attribute &a) {
    return !simulating(s) || (a.flags & IVI_VAL_USE_CALLBACKS_FOR_SIMULATION);
}

// An access that ran a callback has touched the instrument: a status check is
// pending, unless the attribute says otherwise.
void noteInstrumentAccess(Session &s, const Attribute &a) {
    if (!(a.flags & IVI_VAL_DONT_CHECK_STATUS)) s.needToCheckStatus = true;
}

// Runs the read callback of a scalar attribute on a copy of its present value;
// the value is kept only when the callback succeeds.
template <typename T>
ViStatus readScalar(Attribute &a, ViSession vi, ViSession io, ViConstString ch) {
    using Callback = ViStatus (*)(ViSession, ViSession, ViConstString, ViAttr, T *);
    T v = std::get<T>(a.value);
    ViStatus status = reinterpret_cast<Callback>(a.readCallback)(vi, io, ch, a.id, &v);
    if (status >= 0) a.value = v;
    return status;
}

// Hands a scalar value to the attribute's write callback.
template <typename T>
ViStatus writeScalar(const Attribute &a, ViSession vi, ViSession io, ViConstString ch,
                     const Value &v) {
    using Callback = ViStatus (*)(ViSession, ViSession, ViConstString, ViAttr, T);
    return reinterpret_cast<Callback>(a.writeCallback)(vi, io, ch, a.id, std::get<T>(v));
}

ViStatus runReadCallback(Session &s, Attribute &a, ViConstString ch) {
    ViSession vi = s.handle;
    ViSession io = ioSessionOf(s);
    switch (a.type) {
        case AttrType::Int32:
            return readScalar<ViInt32>(a, vi, io, ch);
        case AttrType::Real64:
            return readScalar<ViReal64>(a, vi, io, ch);
        case AttrType::Boolean:
            return readScalar<ViBoolean>(a, vi, io, ch);
        case AttrType::Session:
            return readScalar<ViSession>(a, vi, io, ch);
        case AttrType::Addr:
            return readScalar<ViAddr>(a, vi, io, ch);
        case AttrType::String: {
            // The callback sees a copy of the present text: its delivery replaces the value.
            std::string present = std::get<std::string>(a.value);
            a.deliveredString.reset();
            ++a.stringReadDepth;
            ViStatus status = reinterpret_cast<ReadAttrViString_CallbackPtr>(a.readCallback)(
                vi, io, ch, a.id, present.c_str());
            --a.stringReadDepth;
            if (status >= 0 && a.deliveredString) a.value = std::move(*a.deliveredString);
            a.deliveredString.reset();
            return status;
        }
    }
    return VI_SUCCESS;
}

ViStatus runWriteCallback(Session &s, Attribute &a, ViConstString ch, const Value &v) {
    ViSession vi = s.handle;
    ViSession io = ioSessionOf(s);
    switch (a.type) {
        case AttrType::Int32:
            return writeScalar<ViInt32>(a, vi, io, ch, v);
        case AttrType::Real64:
            return writeScalar<ViReal64>(a, vi, io, ch, v);
        case AttrType::Boolean:
            return writeScalar<ViBoolean>(a, vi, io, ch, v);
        case AttrType::Session:
            return writeScalar<ViSession>(a, vi, io, ch, v);
        case AttrType::Addr:
            return writeScalar<ViAddr>(a, vi, io, ch, v);
        case AttrType::String:
            return reinterpret_cast<WriteAttrViString_CallbackPtr>(a.writeCallback)(
                vi, io, ch, a.id, std::get<std::string>(v).c_str());
    }
    return VI_SUCCESS;
}

// Refuses a set that the attribute's flags forbid (the user flag only for user calls).
ViStatus checkWritable(const Attribute &a, ViInt32 optionFlags) {
    if (a.flags & IVI_VAL_NOT_SUPPORTED) return IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED;
    if (a.flags & IVI_VAL_NOT_WRITABLE) return IVI_ERROR_ATTR_NOT_WRITEABLE;
    if ((optionFlags & IVI_VAL_DIRECT_USER_CALL) && (a.flags & IVI_VAL_NOT_USER_WRITABLE))
        return IVI_ERROR_ATTR_NOT_WRITEABLE;
    return VI_SUCCESS;
}

// The range table that applies now: the range-table callback's where one is
// installed, else the attribute's own (null: every value passes).
ViStatus currentRangeTable(Session &s, Attribute &a, ViConstString ch, IviRangeTablePtr &table) {
    table = a.rangeTable;
    if (!a.rangeTableCallback) return VI_SUCCESS;
    IviRangeTablePtr fromCallback = nullptr;
    ViStatus status = a.rangeTableCallback(s.handle, ch, a.id, &fromCallback);
    if (status < 0) return status;
    table = fromCallback;
    return VI_SUCCESS;
}

// Range-checks a numeric value against the table that applies now; `coerced`
// is the value to store. Values of other types have no range table.
ViStatus validate(Session &s, Attribute &a, ViConstString ch, const Value &value,
                  ViReal64 &coerced) {
    if (a.type != AttrType::Int32 && a.type != AttrType::Real64) return VI_SUCCESS;
    coerced = a.type == AttrType::Int32 ? std::get<ViInt32>(value) : std::get<ViReal64>(value);
    IviRangeTablePtr table = nullptr;
    ViStatus status = currentRangeTable(s, a, ch, table);
    if (status < 0 || !table) return status;
    return checkRange(table, rangeTableScanBound(table), coerced, coerced);
}

std::string formatNumber(ViReal64 v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// Queues a coercion record, dropping the oldest beyond the cap.
void recordCoercion(Session &s, const Attribute &a, ViReal64 from, ViReal64 to) {
    s.coercions.push_back("Attribute " + a.name + " (" + std::to_string(a.id) + "): value " +
                          formatNumber(from) + " was coerced to " + formatNumber(to) + ".");
    if (s.coercions.size() > kMaxCoercionRecords) s.coercions.pop_front();
}

}  // namespace

ViStatus prepareAccess(Session &s, ViConstString channelName, ViAttr id, AttrType type,
                       Attribute *&out) {
    ViStatus status = checkChannel(s, channelName);
    if (status < 0) return status;
    return findAttribute(s, id, type, out);
}

ViStatus readAttribute(Session &s, Attribute &a, ViConstString ch, ViInt32 optionFlags) {
    if (a.flags & IVI_VAL_NOT_SUPPORTED) return IVI_ERROR_ATTRIBUTE_NOT_SUPPORTED;
    if (a.flags & IVI_VAL_NOT_READABLE) return IVI_ERROR_ATTR_NOT_READABLE;
    if ((optionFlags & IVI_VAL_DIRECT_USER_CALL) && (a.flags & IVI_VAL_NOT_USER_READABLE))
        return IVI_ERROR_ATTR_NOT_READABLE;
    if (!a.readCallback || !callbacksRun(s, a)) return VI_SUCCESS;  // the value stands
    if (a.cacheValid && cacheable(s, a)) return VI_SUCCESS;
    ViStatus status = runReadCallback(s, a, ch);
    noteInstrumentAccess(s, a);
    a.cacheValid = status >= 0 && cacheable(s, a);
    return status;
}

ViStatus writeAttribute(Session &s, Attribute &a, ViConstString ch, ViInt32 optionFlags,
                        Value value) {
    ViStatus status = checkWritable(a, optionFlags);
    if (status < 0) return status;
    // Simulation can be switched on later, but a simulating session never goes live.
    if (a.id == IVI_ATTR_SIMULATE && simulating(s) && std::get<ViBoolean>(value) == VI_FALSE)
        return IVI_ERROR_CANNOT_CHANGE_SIMULATION_STATE;
    if (booleanAttribute(s, IVI_ATTR_RANGE_CHECK)) {
        ViReal64 coerced = 0;
        status = validate(s, a, ch, value, coerced);
        if (status < 0) return status;
        ViReal64 given = a.type == AttrType::Int32    ? std::get<ViInt32>(value)
                         : a.type == AttrType::Real64 ? std::get<ViReal64>(value)
                                                      : coerced;
        if (coerced != given) {
            if (booleanAttribute(s, IVI_ATTR_RECORD_COERCIONS))
                recordCoercion(s, a, given, coerced);
            if (a.type == AttrType::Int32)
                value = toInt32(coerced);
            else
                value = coerced;
        }
    }
    if (!(optionFlags & IVI_VAL_SET_CACHE_ONLY) && a.writeCallback && callbacksRun(s, a)) {
        status = runWriteCallback(s, a, ch, value);
        noteInstrumentAccess(s, a);
        if (status < 0) {
            a.cacheValid = false;  // the instrument's state is unknown now
            return status;
        }
    }
    a.value = std::move(value);
    a.cacheValid = (optionFlags & IVI_VAL_SET_CACHE_ONLY) || cacheable(s, a);
    return status;
}

ViStatus checkAttribute(Session &s, Attribute &a, ViConstString ch, ViInt32 optionFlags,
                        const Value &value) {
    ViStatus status = checkWritable(a, optionFlags);
    if (status < 0) return status;
    ViReal64 coerced = 0;
    return validate(s, a, ch, value, coerced);
}

}  // namespace vtxivi
