// Status conversion, fixed-text reports and message composition for the host's
// error record.
#include "api/error_report.h"

#include <cstdio>
#include <cstring>

#include "api/slot_registry.h"
#include "driver/vtx4000.h"
#include "platform/bounded_text.h"

namespace {

// Writes the five numbers of a report: the registry's device type and the
// slot's interface and GPIB numbers (-1 for a number outside the slot tables).
void fillNumbers(ApiErrorRecord *record, int32_t slot) {
    record->deviceType = slotRegistry().deviceType;
    const InstrumentSlot *s = slotAt(slot);
    record->interfaceType = s ? s->interfaceType : -1;
    record->gpibBoard = s ? s->gpibBoard : -1;
    record->gpibPrimaryAddress = s ? s->gpibPrimaryAddress : -1;
    record->gpibSecondaryAddress = s ? s->gpibSecondaryAddress : -1;
}

// A driver or engine text fetched into a buffer of the engine's size; the
// buffer starts empty and is forced to end within its size, so that a fetch
// that failed or overran contributes an empty or cut text, never garbage.
struct FetchedText {
    char text[VTX4000_ERROR_MESSAGE_SIZE] = "";
    const char *terminated() {
        text[sizeof text - 1] = '\0';
        return text;
    }
};

// The plug-in's own text for a status whose standard text does not tell the
// host what it must do next, or nullptr. A lost connection is usually an
// instrument or gateway that restarted: the library reconnects on the next
// call, but the supply then holds its power-on settings.
const char *hostText(ViStatus status) {
    if (status == VI_ERROR_CONN_LOST) {
        return "The connection to the instrument was lost; the instrument may have been reset, "
               "so its settings must be sent again.";
    }
    return nullptr;
}

// Appends `text` to the NUL-terminated `message`, cut so that the message stays
// within API_MESSAGE_MAX_LEN characters.
void appendBounded(char *message, const char *text) {
    vtx_append_text(message, API_MESSAGE_MAX_LEN + 1, text);
}

}  // namespace

int32_t api_getAllErrorMessage(ViSession session, ViStatus status, char *message) {
    message[0] = '\0';
    appendBounded(message, kDriverMessagePrefix);
    if (status == IVI_ERROR_CANNOT_LOAD_ENGINE) {
        message[0] = '\0';
        appendBounded(message, "Cannot load IVI engine");
        return 0;
    }
    if (status == IVI_ERROR_INSTR_SPECIFIC) {
        // The instrument itself reports the error: its own text says most.
        FetchedText instrumentError;
        ViInt32 code = 0;
        Vtx4000_error_query(session, &code, instrumentError.text);
        appendBounded(message, instrumentError.terminated());
        return 0;
    }
    FetchedText statusText;
    if (const char *own = hostText(status)) {
        appendBounded(message, own);
    } else {
        Vtx4000_error_message(session, status, statusText.text);
        appendBounded(message, statusText.terminated());
    }

    ViStatus primary = 0;
    ViStatus secondary = 0;
    FetchedText elaboration;
    // A failed fetch (e.g. on a session just disposed of) counts as no
    // information; so does information that belongs to another failure.
    if (Vtx4000_GetErrorInfo(session, &primary, &secondary, elaboration.text) < 0) return 0;
    if (primary != status) return 0;
    if (secondary != 0) {
        FetchedText secondaryText;
        Vtx4000_error_message(session, secondary, secondaryText.text);
        appendBounded(message, "\n");
        appendBounded(message, secondaryText.terminated());
    }
    if (elaboration.terminated()[0] != '\0') {
        appendBounded(message, "\n");
        appendBounded(message, elaboration.text);
    }
    return 0;
}

int32_t conv_VIError(int32_t slot, ViStatus status) {
    if (status >= 0) return VTX_API_OK;
    ApiErrorRecord *record = slotRegistry().errorRecord;
    if (!record) return API_ERROR;
    fillNumbers(record, slot);
    const InstrumentSlot *s = slotAt(slot);
    api_getAllErrorMessage(s ? s->driverSession : 0, status, record->message);
    return API_ERROR;
}

int32_t setErrorInto(ApiErrorRecord *record, int32_t slot, const char *text) {
    if (!record) return API_ERROR;
    fillNumbers(record, slot);
    record->message[0] = '\0';
    appendBounded(record->message, kDriverMessagePrefix);
    appendBounded(record->message, text);
    return API_ERROR;
}

int32_t setError(int32_t slot, const char *text) {
    return setErrorInto(slotRegistry().errorRecord, slot, text);
}

int32_t refuseBadSlot(int32_t slot) {
    char text[128];
    std::snprintf(text, sizeof text, "Invalid slot number %d: no instrument is open in that slot.",
                  static_cast<int>(slot));
    return setError(kNoSlot, text);
}
