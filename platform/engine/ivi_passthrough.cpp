// Raw instrument I/O on the session's I/O session, and the coercion records.
#include <cstring>

#include "platform/engine/engine_state.h"

using namespace vtxivi;

namespace {

// The I/O session that raw I/O may use: refused while simulating (there is
// no instrument) and before an I/O session is stored; the session's error
// information says why.
ViStatus rawIoSession(Session &s, ViSession &io) {
    if (simulating(s)) {
        storeErrorInfo(s.error, false, IVI_ERROR_FUNCTION_NOT_SUPPORTED, 0,
                       "Raw instrument I/O is not available while the session simulates");
        return IVI_ERROR_FUNCTION_NOT_SUPPORTED;
    }
    io = ioSessionOf(s);
    if (io == 0) {
        storeErrorInfo(s.error, false, IVI_ERROR_NOT_INITIALIZED, 0,
                       "No instrument I/O session is open");
        return IVI_ERROR_NOT_INITIALIZED;
    }
    return VI_SUCCESS;
}

}  // namespace

extern "C" {

ViStatus Ivi_WriteInstrData(ViSession vi, ViConstString writeBuffer) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        if (!writeBuffer) return IVI_ERROR_NULL_POINTER;
        ViSession io = 0;
        ViStatus status = rawIoSession(*s, io);
        if (status < 0) return status;
        ViUInt32 written = 0;
        return viWrite(io, reinterpret_cast<ViConstBuf>(writeBuffer),
                       static_cast<ViUInt32>(std::strlen(writeBuffer)), &written);
    });
}

// Reads at most numBytes bytes. The count read goes to bytesRead (optional);
// when fewer bytes than numBytes arrive, a NUL follows them inside the buffer.
ViStatus Ivi_ReadInstrData(ViSession vi, ViInt32 numBytes, ViChar readBuffer[],
                           ViInt32 *bytesRead) {
    if (bytesRead) *bytesRead = 0;
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        if (!readBuffer) return IVI_ERROR_NULL_POINTER;
        if (numBytes < 0) return IVI_ERROR_INVALID_PARAMETER;
        ViSession io = 0;
        ViStatus status = rawIoSession(*s, io);
        if (status < 0) return status;
        ViUInt32 count = 0;
        status = viRead(io, reinterpret_cast<ViPBuf>(readBuffer), static_cast<ViUInt32>(numBytes),
                        &count);
        if (count > static_cast<ViUInt32>(numBytes)) count = static_cast<ViUInt32>(numBytes);
        if (count < static_cast<ViUInt32>(numBytes)) readBuffer[count] = '\0';
        if (bytesRead) *bytesRead = static_cast<ViInt32>(count);
        return status;
    });
}

// Pops the oldest coercion record ("" when there is none). A record that does
// not fit the buffer is copied in part and stays queued; the size it needs is returned.
ViStatus Ivi_GetNextCoercionString(ViSession vi, ViInt32 bufferSize, ViChar coercionRecord[]) {
    return boundary([&]() -> ViStatus {
        LockedSession s(vi);
        if (s.status() < 0) return s.status();
        std::string next = s->coercions.empty() ? std::string() : s->coercions.front();
        ViStatus status = copyTextOut(next, bufferSize, coercionRecord);
        if (status == VI_SUCCESS && !s->coercions.empty()) s->coercions.pop_front();
        return status;
    });
}

}  // extern "C"
