// Who the instrument is and which driver talks to it: the identification
// reply, the driver revision text, the firmware revision, the manufacturer and
// the model. Each read callback delivers its text with Ivi_SetValInStringCallback.
#include <cstring>

#include "driver/command_pacing.h"
#include "driver/internal.h"
#include "driver/reply_parse.h"
#include "driver/wire_text.h"

namespace {

constexpr char kIdentityQuery[] = "*IDN?";
constexpr ViUInt32 kIdentityQueryLength = sizeof kIdentityQuery - 1;
// Skips manufacturer, model and serial number; takes the rest of the line.
constexpr char kFirmwareFormat[] = "%*[^,],%*[^,],%*[^,],%256[^\n]";

constexpr double kDriverRevision = 1.0;
constexpr double kEngineVersion = 1.65;
constexpr double kVisaSpecVersion = 2.2;
constexpr std::size_t kManufacturerField = 0;
constexpr std::size_t kModelField = 1;

// The toolchain that built this file, as its name and "major.minor" read as a
// decimal number (GCC 12.2 gives 12.2, printed 12.20).
#if defined(__clang__)
constexpr char kCompilerName[] = "Clang";
constexpr int kCompilerMajor = __clang_major__;
constexpr int kCompilerMinor = __clang_minor__;
#elif defined(__GNUC__)
constexpr char kCompilerName[] = "GCC";
constexpr int kCompilerMajor = __GNUC__;
constexpr int kCompilerMinor = __GNUC_MINOR__;
#else
constexpr char kCompilerName[] = "C++";
constexpr int kCompilerMajor = 0;
constexpr int kCompilerMinor = 0;
#endif

constexpr double compilerVersion() {
    double minor = kCompilerMinor;
    while (minor >= 1.0) {
        minor /= 10.0;
    }
    return kCompilerMajor + minor;
}

// Delivers one field of the identification reply (cached, or read through its
// callback) as the value of `attributeId`.
ViStatus deliverIdentityField(ViSession vi, ViAttr attributeId, std::size_t field) {
    ViStatus status = VI_SUCCESS;
    ViChar reply[VTX4000_IO_BUFFER_SIZE] = "";
    ViChar text[VTX4000_IO_BUFFER_SIZE] = "";
    VTX_STEP(
        Ivi_GetAttributeViString(vi, "", VTX4000_ATTR_ID_QUERY_RESPONSE, 0, sizeof reply, reply));
    vtx4000_identity_field(reply, field, text, sizeof text);
    VTX_STEP(Ivi_SetValInStringCallback(vi, attributeId, text));
Error:
    return status;
}

// Formats the driver revision text into text[size], cut to fit and terminated.
void driverRevisionText(char *text, std::size_t size) {
    Vtx4000Text out = vtx4000_text(text, size);
    vtx4000_text_append(&out, "Driver: Vtx4000 ");
    vtx4000_text_append_fixed(&out, kDriverRevision, 2);
    vtx4000_text_append(&out, ", Compiler: ");
    vtx4000_text_append(&out, kCompilerName);
    vtx4000_text_append(&out, " ");
    vtx4000_text_append_fixed(&out, compilerVersion(), 2);
    vtx4000_text_append(&out, ", Components: IVIEngine ");
    vtx4000_text_append_fixed(&out, kEngineVersion, 2);
    vtx4000_text_append(&out, ", VISA-Spec ");
    vtx4000_text_append_fixed(&out, kVisaSpecVersion, 2);
}

}  // namespace

extern "C" {

// The instrument's raw reply to "*IDN?", line end included, cut at 511 bytes:
// the identity check and the field readers take what they need from its start.
ViStatus Vtx4000AttrIdQueryResponse_ReadCallback(ViSession vi, ViSession io,
                                                 ViConstString channelName, ViAttr attributeId,
                                                 ViConstString cacheValue) {
    ViStatus status = VI_SUCCESS;
    ViChar reply[VTX4000_IO_BUFFER_SIZE] = "";
    ViUInt32 received = 0;
    // The supply needs a pause before every query, whatever its model.
    vtx4000_wait_command_pause();
    VTX_STEP(vtx4000_send(vi, io, kIdentityQuery, kIdentityQueryLength));
    VTX_STEP(vtx4000_receive(vi, io, reply, &received, VI_NULL));
    VTX_STEP(Ivi_SetValInStringCallback(vi, attributeId, reply));
Error:
    return status;
}

// The fixed driver revision text; no instrument I/O.
ViStatus Vtx4000AttrDriverRevision_ReadCallback(ViSession vi, ViSession io,
                                                ViConstString channelName, ViAttr attributeId,
                                                ViConstString cacheValue) {
    ViChar text[VTX4000_REVISION_SIZE];
    driverRevisionText(text, sizeof text);
    return Ivi_SetValInStringCallback(vi, attributeId, text);
}

// The fourth field of a fresh identification reply, without its line end.
ViStatus Vtx4000AttrFirmwareRevision_ReadCallback(ViSession vi, ViSession io,
                                                  ViConstString channelName, ViAttr attributeId,
                                                  ViConstString cacheValue) {
    ViStatus status = VI_SUCCESS;
    // The format's width of 256 leaves room for the terminator in this buffer.
    ViChar field[VTX4000_IO_BUFFER_SIZE] = "";
    VTX_STEP(vtx4000_send(vi, io, kIdentityQuery, kIdentityQueryLength));
    VTX_STEP(Vtx4000_Delay(vi, VTX4000_COMMAND_PAUSE_SECONDS));
    status = viScanf(io, kFirmwareFormat, field);
    vtx4000_exchange_ended();
    VTX_RECORDED_STEP(vi, status);
    VTX_STEP(Vtx4000_Delay(vi, VTX4000_COMMAND_PAUSE_SECONDS));
    VTX_STEP(Ivi_SetValInStringCallback(vi, attributeId, field));
Error:
    return status;
}

// Everything before the first comma of the identification reply.
ViStatus Vtx4000AttrInstrManufacturer_ReadCallback(ViSession vi, ViSession io,
                                                   ViConstString channelName, ViAttr attributeId,
                                                   ViConstString cacheValue) {
    return deliverIdentityField(vi, attributeId, kManufacturerField);
}

// The second field of the identification reply, up to the next comma or the end.
ViStatus Vtx4000AttrInstrModel_ReadCallback(ViSession vi, ViSession io, ViConstString channelName,
                                            ViAttr attributeId, ViConstString cacheValue) {
    return deliverIdentityField(vi, attributeId, kModelField);
}

}  // extern "C"
