// The attributes of a session: lookup, creation, channel names.
#include <cstring>

#include "platform/engine/engine_state.h"

namespace vtxivi {

// Keeps a session's attributes in its hash map and answers lookups by id. addAttribute fills the
// map; findAttribute then hands out a pointer to the stored entry, which stays valid because map
// nodes do not move. The boolean and I/O session helpers read the stored value directly, without
// running a callback or looking at flags or cacheValid. Nothing here takes the session lock, so
// callers must hold it.
ViStatus findAttribute(Session &s, ViAttr id, AttrType type, Attribute *&out) {
    auto it = s.attributes.find(id);
    if (it == s.attributes.end()) return IVI_ERROR_INVALID_ATTRIBUTE;
    if (it->second.type != type) return IVI_ERROR_TYPES_DO_NOT_MATCH;
    out = &it->second;
    return VI_SUCCESS;
}

ViStatus addAttribute(Session &s, ViAttr id, ViConstString name, AttrType type, Value defaultValue,
                      IviAttrFlags flags, AnyCallback read, AnyCallback write,
                      IviRangeTablePtr rangeTable, ViInt32 comparePrecision) {
    if (s.attributes.count(id)) return IVI_ERROR_INVALID_ATTRIBUTE;
    Attribute a;
    a.id = id;
    a.name = name ? name : "";
    a.type = type;
    a.flags = flags;
    // The alternative held must match `type`. It is not compared here, and the typed gets extract
    // it with std::get, which throws on a mismatch.
    a.value = std::move(defaultValue);
    a.readCallback = read;
    a.writeCallback = write;
    a.rangeTable = rangeTable;
    a.comparePrecision = comparePrecision;
    s.attributes.emplace(id, std::move(a));
    return VI_SUCCESS;
}

ViStatus checkChannel(const Session &s, ViConstString channelName) {
    if (!channelName || !*channelName || s.allowUnknownChannels) return VI_SUCCESS;
    for (const std::string &known : s.channels)
        if (known == channelName) return VI_SUCCESS;
    return IVI_ERROR_UNKNOWN_CHANNEL_NAME;
}

namespace {

// The attribute `id` of the session, or null.
const Attribute *attributeOf(const Session &s, ViAttr id) {
    auto it = s.attributes.find(id);
    return it == s.attributes.end() ? nullptr : &it->second;
}

bool isTrue(const Attribute *a) {
    // get_if yields null for any other alternative, so an absent or non-boolean attribute reads as
    // false.
    const ViBoolean *value = a ? std::get_if<ViBoolean>(&a->value) : nullptr;
    return value && *value != VI_FALSE;
}

}  // namespace

bool booleanAttribute(const Session &s, ViAttr id) {
    return isTrue(attributeOf(s, id));
}

bool simulating(const Session &s) {
    // The direct pointer is null until addInherentAttributes has succeeded; until then the map is
    // searched.
    return isTrue(s.simulate ? s.simulate : attributeOf(s, IVI_ATTR_SIMULATE));
}

ViSession ioSessionOf(const Session &s) {
    const Attribute *a = s.ioSession ? s.ioSession : attributeOf(s, IVI_ATTR_IO_SESSION);
    const ViSession *value = a ? std::get_if<ViSession>(&a->value) : nullptr;
    return value ? *value : 0;
}

}  // namespace vtxivi
