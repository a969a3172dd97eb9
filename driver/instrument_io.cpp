// The driver's exchanges with the instrument through VISA: one command, one
// reply, or a paced query. Every failure is recorded here, where its VISA
// status is known, and passed up unchanged.
#include <cstring>

#include "driver/internal.h"
#include "driver/pause.h"

namespace {

// Replies are read with this limit, so that a NUL always fits behind them.
constexpr ViUInt32 kReplyLimit = VTX4000_IO_BUFFER_SIZE - 1;

}  // namespace

extern "C" {

ViStatus vtx4000_send(ViSession vi, ViSession io, const char *command, ViUInt32 length) {
    ViStatus status = VI_SUCCESS;
    ViUInt32 written = 0;  // not examined: VISA sends the whole message or fails
    VTX_RECORDED_STEP(vi, viWrite(io, reinterpret_cast<ViConstBuf>(command), length, &written));
Error:
    return status;
}

ViStatus vtx4000_receive(ViSession vi, ViSession io, ViChar reply[VTX4000_IO_BUFFER_SIZE]) {
    ViStatus status = VI_SUCCESS;
    ViUInt32 received = 0;
    reply[0] = '\0';
    VTX_RECORDED_STEP(vi, viRead(io, reinterpret_cast<ViPBuf>(reply), kReplyLimit, &received));
    // A misbehaving VISA library must not make the terminator land past the buffer.
    reply[received < kReplyLimit ? received : kReplyLimit] = '\0';
Error:
    return status;
}

ViStatus vtx4000_query(ViSession vi, ViSession io, const char *query,
                       ViChar reply[VTX4000_IO_BUFFER_SIZE]) {
    ViStatus status = VI_SUCCESS;
    reply[0] = '\0';
    vtx4000_pause(VTX4000_COMMAND_PAUSE_SECONDS);
    VTX_STEP(vtx4000_send(vi, io, query, static_cast<ViUInt32>(std::strlen(query))));
    VTX_STEP(vtx4000_receive(vi, io, reply));
Error:
    return status;
}

}  // extern "C"
