// The driver's exchanges with the instrument through VISA: one command, one
// reply, or a paced query. Every failure is recorded here, where its VISA
// status is known, and passed up unchanged.
#include <cstring>

#include "driver/command_pacing.h"
#include "driver/internal.h"
#include "driver/wire_text.h"

namespace {

// Replies are read with this limit, so that a NUL always fits behind them.
constexpr ViUInt32 kReplyLimit = VTX4000_IO_BUFFER_SIZE - 1;

// Whether a read that gave `readStatus` and `count` bytes holds its reply's
// end. VISA says so with VI_SUCCESS (END) or VI_SUCCESS_TERM_CHAR; a read that
// stopped short of the limit ended too. A read that filled the buffer with any
// other status (VI_SUCCESS_MAX_CNT above all) left the rest of the reply unread.
bool replyEnded(ViStatus readStatus, ViUInt32 count) {
    if (readStatus == VI_SUCCESS_MAX_CNT) {
        return false;
    }
    return readStatus == VI_SUCCESS || readStatus == VI_SUCCESS_TERM_CHAR || count < kReplyLimit;
}

}  // namespace

extern "C" {

ViStatus vtx4000_send(ViSession vi, ViSession io, const char *command, ViUInt32 length) {
    ViStatus status = VI_SUCCESS;
    ViUInt32 written = 0;  // not examined: VISA sends the whole message or fails
    const ViStatus writeStatus =
        viWrite(io, reinterpret_cast<ViConstBuf>(command), length, &written);
    vtx4000_exchange_ended();
    VTX_RECORDED_STEP(vi, writeStatus);
Error:
    return status;
}

ViStatus vtx4000_receive(ViSession vi, ViSession io, ViChar reply[VTX4000_IO_BUFFER_SIZE],
                         ViUInt32 *received, ViBoolean *whole) {
    ViStatus status = VI_SUCCESS;
    ViStatus readStatus = VI_SUCCESS;
    ViUInt32 count = 0;
    reply[0] = '\0';
    *received = 0;
    if (whole != VI_NULL) {
        *whole = VI_FALSE;
    }
    readStatus = viRead(io, reinterpret_cast<ViPBuf>(reply), kReplyLimit, &count);
    vtx4000_exchange_ended();
    VTX_RECORDED_STEP(vi, readStatus);
    // A misbehaving VISA library must not make the terminator land past the buffer.
    *received = count < kReplyLimit ? count : kReplyLimit;
    reply[*received] = '\0';
    if (whole != VI_NULL) {
        *whole = replyEnded(readStatus, *received) ? VI_TRUE : VI_FALSE;
    }
Error:
    return status;
}

ViStatus vtx4000_query(ViSession vi, ViSession io, const char *query,
                       ViChar reply[VTX4000_IO_BUFFER_SIZE], ViUInt32 *received, ViBoolean *whole) {
    ViStatus status = VI_SUCCESS;
    reply[0] = '\0';
    *received = 0;
    if (whole != VI_NULL) {
        *whole = VI_FALSE;
    }
    vtx4000_wait_command_pause();
    VTX_STEP(vtx4000_send(vi, io, query, static_cast<ViUInt32>(std::strlen(query))));
    VTX_STEP(vtx4000_receive(vi, io, reply, received, whole));
Error:
    return status;
}

ViStatus vtx4000_reply_too_long_error(ViSession vi, const char *query) {
    ViChar elaboration[VTX4000_ELABORATION_SIZE];
    Vtx4000Text text = vtx4000_text(elaboration, sizeof elaboration);
    vtx4000_text_append(&text, "Reply to ");
    vtx4000_text_append(&text, query);
    vtx4000_text_append(&text, ": more than ");
    vtx4000_text_append_int(&text, static_cast<ViInt32>(kReplyLimit));
    vtx4000_text_append(&text, " bytes");
    Ivi_SetErrorInfo(vi, VI_FALSE, VTX4000_ERROR_REPLY_TOO_LONG, VI_SUCCESS, elaboration);
    return VTX4000_ERROR_REPLY_TOO_LONG;
}

ViStatus vtx4000_no_number_error(ViSession vi, const char *query, const char *reply,
                                 ViUInt32 received) {
    // Enough of the reply to tell an empty line, NUL bytes or stray text
    // apart, with room for every byte escaped within the engine's 255 characters.
    constexpr ViUInt32 kShownBytes = 48;
    ViChar elaboration[VTX4000_ELABORATION_SIZE];
    Vtx4000Text text = vtx4000_text(elaboration, sizeof elaboration);
    vtx4000_text_append(&text, "Reply to ");
    vtx4000_text_append(&text, query);
    vtx4000_text_append(&text, ": \"");
    vtx4000_text_append_escaped(&text, reply, received < kShownBytes ? received : kShownBytes);
    vtx4000_text_append(&text, received > kShownBytes ? "\"..." : "\"");
    Ivi_SetErrorInfo(vi, VI_FALSE, VTX4000_ERROR_NO_NUMBER, VI_SUCCESS, elaboration);
    return VTX4000_ERROR_NO_NUMBER;
}

}  // extern "C"
