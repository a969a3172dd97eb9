// The engine's handling of one attribute access: access flags, range check,
// callbacks, cache and status-check marking. Called under the session lock.
#ifndef VTX_PLATFORM_ENGINE_ATTRIBUTE_ACCESS_H
#define VTX_PLATFORM_ENGINE_ATTRIBUTE_ACCESS_H

#include "platform/engine/engine_state.h"

namespace vtxivi {

// Brings the attribute's value up to date for a get: refuses a non-readable
// attribute (IVI_ERROR_ATTR_NOT_READABLE; the user flag only for user calls),
// then runs the read callback unless the cache, simulation or the lack of a
// callback answers. A failing callback's status is returned unchanged, the
// cache left invalid, and no error information is recorded.
ViStatus readAttribute(Session &s, Attribute &a, ViConstString channelName, ViInt32 optionFlags);

// A set: access flags, the range check (when range checking is on), then
// either the cache only (option flag 2) or the write callback (unless
// simulating) followed by the cache. A refused value (IVI_ERROR_INVALID_VALUE)
// or a failing callback returns its status and records no error information.
ViStatus writeAttribute(Session &s, Attribute &a, ViConstString channelName, ViInt32 optionFlags,
                        Value value);

// A check: the access flags of a set and the range check, whether or not
// range checking is on; nothing is written or cached.
ViStatus checkAttribute(Session &s, Attribute &a, ViConstString channelName, ViInt32 optionFlags,
                        const Value &value);

// Checks the channel name and finds the attribute by id and type.
// The returned status is that of the first step that failed.
ViStatus prepareAccess(Session &s, ViConstString channelName, ViAttr id, AttrType type,
                       Attribute *&out);

}  // namespace vtxivi

#endif  // VTX_PLATFORM_ENGINE_ATTRIBUTE_ACCESS_H
