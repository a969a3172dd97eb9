// Plain VISA writes and reads of text for tests that call the bundled VISA's
// entry points directly: the repeated casts and counts in one place.
#ifndef VTX_TESTS_SUPPORT_VISA_IO_H
#define VTX_TESTS_SUPPORT_VISA_IO_H

#include <string>

#include "platform/visa.h"

namespace vtxtest {

// viOpen of `name` from `rm`, and on success the session's time-out.
inline ViStatus visaOpen(ViSession rm, const std::string &name, ViSession *vi, ViUInt32 timeoutMs) {
    ViStatus st = viOpen(rm, name.c_str(), VI_NO_LOCK, 0, vi);
    if (st >= VI_SUCCESS) viSetAttribute(*vi, VI_ATTR_TMO_VALUE, timeoutMs);
    return st;
}

// viWrite of `text` with its exact length.
inline ViStatus visaWrite(ViSession vi, const std::string &text) {
    ViUInt32 sent = 0;
    return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                   static_cast<ViUInt32>(text.size()), &sent);
}

// viRead of at most `count` bytes; the bytes received, *st the read's status.
inline std::string visaRead(ViSession vi, ViUInt32 count, ViStatus *st) {
    std::string buf(count, '\0');
    ViUInt32 got = 0;
    *st = viRead(vi, reinterpret_cast<ViPBuf>(buf.data()), count, &got);
    buf.resize(got);
    return buf;
}

// One message of text with its line feed written as data (a plain socket
// has no END; a road with END ends the message there as well).
inline ViStatus visaWriteLine(ViSession vi, const std::string &text) {
    return visaWrite(vi, text + "\n");
}

// visaWriteLine, then one read of at most 511 bytes into *reply.
inline ViStatus visaQuery(ViSession vi, const std::string &text, std::string *reply) {
    reply->clear();
    ViStatus st = visaWriteLine(vi, text);
    if (st < VI_SUCCESS) return st;
    *reply = visaRead(vi, 511, &st);
    return st;
}

}  // namespace vtxtest

#endif
