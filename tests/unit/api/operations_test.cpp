// The output and measurement operations, the AC-family answers, raw command
// text, the guards for bad slots and null pointers, and the message rules.
#include <functional>
#include <vector>

#include "driver/vtx4000.h"
#include "tests/unit/api/api_fixture.h"

namespace {

using vtxfake::Op;

TEST_F(PluginTest, ArgumentOnlyOperationsAnswerWithoutInstrumentTraffic) {
    const int32_t slot = openOk();
    struct Row {
        const char *name;
        std::function<int32_t()> call;
        int32_t result;
        const char *text;  // what follows "Driver Message:\n" on a refusal
    } rows[] = {
        {"phase type -1", [&] { return API_DC_SetOutputPhaseType(slot, -1); }, 0, nullptr},
        {"phase type 0", [&] { return API_DC_SetOutputPhaseType(slot, 0); }, 0, nullptr},
        {"phase type 1", [&] { return API_DC_SetOutputPhaseType(slot, 1); }, API_ERROR,
         "Not support this function."},
        {"phase 0", [&] { return API_DC_SelectPhase(slot, 0); }, 0, nullptr},
        {"phase 1", [&] { return API_DC_SelectPhase(slot, 1); }, 0, nullptr},
        {"phase 2", [&] { return API_DC_SelectPhase(slot, 2); }, API_ERROR,
         "Not support this phase."},
        {"AC mode 0", [&] { return API_AC_SetMode(slot, 0); }, 0, nullptr},
        {"AC mode 1", [&] { return API_AC_SetMode(slot, 1); }, API_ERROR, "Mode not yet support"},
        {"measurement type 0", [&] { return API_DC_SetMeasurementType(slot, 0); }, API_ERROR,
         "Invalid measurement type"},
        {"voltage mode 0",
         [&] {
             float v = 7;
             return API_DC_ReadVout2(slot, 0, &v);
         },
         API_ERROR, "Measuring parameter is out of the range."},
        {"current function 4",
         [&] {
             float a = 7;
             return API_DC_ACReadIout(slot, 4, &a);
         },
         API_ERROR, "Invalid measurement function."},
        {"current function -1",
         [&] {
             float a = 7;
             return API_DC_ACReadIout(slot, -1, &a);
         },
         API_ERROR, "Invalid measurement function."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        clearRecord(record);
        instrument.clearCalls();
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(message(), row.text ? std::string(kDriverMessagePrefix) + row.text : "");
        EXPECT_TRUE(instrument.sent().empty());
    }
}

TEST_F(PluginTest, AcCurrentFunctionsGiveTheNotMeasuredValue) {
    const int32_t slot = openOk();
    instrument.clearCalls();
    float amps = 0;
    EXPECT_EQ(API_DC_ACReadIout(slot, 2, &amps), VTX_API_OK);
    EXPECT_EQ(amps, 99999.0f);
    EXPECT_EQ(instrument.callCount(), 0u);
    EXPECT_EQ(API_DC_ACReadIout(slot, 0, &amps), VTX_API_OK) << message();
    EXPECT_EQ(amps, 0.0f) << "function 0 is a real current reading";
}

TEST_F(PluginTest, ReadingsNeedTheMeasureType) {
    const int32_t slot = openOk();
    ASSERT_EQ(API_DC_SetMeasurementType(slot, 1), VTX_API_OK) << message();
    ASSERT_EQ(API_DC_SetVout(slot, 3.0f), VTX_API_OK);
    ASSERT_EQ(API_DC_SetILimit(slot, 1.0f), VTX_API_OK);
    ASSERT_EQ(API_DC_SetOutputStatus(slot, 1), VTX_API_OK);
    float volts = 0, again = 0;
    ASSERT_EQ(API_DC_ReadVout(slot, &volts), VTX_API_OK) << message();
    EXPECT_NEAR(volts, 3.0f, 1e-3);
    ASSERT_EQ(API_DC_ReadVout2(slot, 1, &again), VTX_API_OK) << message();
    EXPECT_EQ(again, volts);

    // Fetch type: every reading is refused and leaves the output alone.
    ASSERT_GE(Vtx4000_SetAttributeViInt32(slotRegistry().slots[slot].driverSession, VI_NULL,
                                          VTX4000_ATTR_FETC_MEAS, 0),
              0);
    float untouched = 42.0f;
    EXPECT_EQ(API_DC_ReadVout(slot, &untouched), API_ERROR);
    EXPECT_EQ(message(), "Driver Message:\nNot support fetch mode.");
    EXPECT_EQ(API_DC_ReadIout(slot, &untouched), API_ERROR);
    EXPECT_EQ(untouched, 42.0f);
}

TEST_F(PluginTest, RawCommandGoesOutUnchangedAndTheReplyIsTerminated) {
    const int32_t slot = openOk();
    instrument.clearCalls();
    ASSERT_EQ(API_DC_WriteCommandString(slot, "*IDN?"), VTX_API_OK) << message();
    EXPECT_EQ(instrument.sent(), std::vector<std::string>{"*IDN?"});
    char reply[API_RESPONSE_BUFFER_SIZE];
    std::memset(reply, 'x', sizeof reply);
    ASSERT_EQ(API_DC_ReadResponseString(slot, reply), VTX_API_OK) << message();
    EXPECT_STREQ(reply, instrument.model().identity.c_str());

    // A reply longer than the buffer: 511 characters and the terminator.
    instrument.setReply("LONG?", std::string(600, 'a'));
    ASSERT_EQ(API_DC_WriteCommandString(slot, "LONG?"), VTX_API_OK);
    std::memset(reply, 'x', sizeof reply);
    API_DC_ReadResponseString(slot, reply);
    EXPECT_EQ(std::string(reply), std::string(511, 'a'));

    // Nothing pending: the read fails with the session's time-out and the text is empty.
    std::memset(reply, 'x', sizeof reply);
    instrument.setSilent("QUIET?");
    ASSERT_EQ(API_DC_WriteCommandString(slot, "QUIET?"), VTX_API_OK);
    EXPECT_EQ(API_DC_ReadResponseString(slot, reply), API_ERROR);
    EXPECT_STREQ(reply, "");
}

TEST_F(PluginTest, RefusedVoltageNamesStatusParameterAndSetting) {
    const int32_t slot = openOk();
    EXPECT_EQ(API_DC_SetVout(slot, 1000.0f), API_ERROR);
    const ViSession vi = slotRegistry().slots[slot].driverSession;
    char statusText[256] = "", parameterText[256] = "";
    Vtx4000_error_message(vi, IVI_ERROR_INVALID_VALUE, statusText);
    Vtx4000_error_message(vi, static_cast<ViStatus>(0xBFFC0002), parameterText);
    EXPECT_EQ(message(),
              std::string("Driver Message:\n") + statusText + "\n" + parameterText + "\nVoltage");
    EXPECT_EQ(record.deviceType, 4);
    EXPECT_EQ(record.gpibPrimaryAddress, 5);
}

TEST_F(PluginTest, MessagesFollowTheirRules) {
    const int32_t slot = openOk();
    // setError cuts to 512 characters: the prefix and the first 496 of the text.
    const std::string longText(600, 'm');
    EXPECT_EQ(setError(slot, longText.c_str()), API_ERROR);
    EXPECT_EQ(message(), kDriverMessagePrefix + longText.substr(0, 496));
    EXPECT_EQ(message().size(), 512u);

    // A warning is success and writes nothing.
    clearRecord(record);
    EXPECT_EQ(conv_VIError(slot, IVI_WARN_NSUP_SELF_TEST), VTX_API_OK);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(record.deviceType, 0x5A5A5A5A);

    // The engine that cannot be loaded: one fixed line, no prefix.
    EXPECT_EQ(conv_VIError(slot, IVI_ERROR_CANNOT_LOAD_ENGINE), API_ERROR);
    EXPECT_EQ(message(), "Cannot load IVI engine");

    // No stored information for this status: the prefix and its text, no line feed after.
    const ViSession vi = slotRegistry().slots[slot].driverSession;
    char statusText[256] = "";
    Vtx4000_error_message(vi, VTX4000_ERROR_NOT_SUPPORT_PHASE, statusText);
    EXPECT_EQ(conv_VIError(slot, VTX4000_ERROR_NOT_SUPPORT_PHASE), API_ERROR);
    EXPECT_EQ(message(), std::string(kDriverMessagePrefix) + statusText);

    // An error the instrument reports: its own error text.
    instrument.model().errors.push_back("-222,\"Data out of range\"\n");
    EXPECT_EQ(conv_VIError(slot, IVI_ERROR_INSTR_SPECIFIC), API_ERROR);
    EXPECT_NE(message().find("Data out of range"), std::string::npos) << message();
    EXPECT_EQ(message().rfind(kDriverMessagePrefix, 0), 0u);
}

// The host learns from the message that a lost connection may have reset the
// supply, and that a reply cut at the buffer was refused, not read as a number.
TEST_F(PluginTest, LostConnectionsAndCutRepliesSayWhatHappened) {
    const int32_t slot = openOk();
    float volts = 42.0f;
    instrument.failNext(vtxfake::Op::viWrite, VI_ERROR_CONN_LOST);
    EXPECT_EQ(API_DC_ReadVout(slot, &volts), API_ERROR);
    EXPECT_EQ(message(),
              "Driver Message:\nThe connection to the instrument was lost; the instrument may "
              "have been reset, so its settings must be sent again.");

    instrument.setReply("MEAS:VOLT?", "+" + std::string(600, '0') + "1.5E+00\n");
    EXPECT_EQ(API_DC_ReadVout(slot, &volts), API_ERROR);
    EXPECT_EQ(message(),
              "Driver Message:\nInstrument reply too long\nReply to MEAS:VOLT?: more than 511 "
              "bytes");
    EXPECT_EQ(volts, 42.0f);
}

using SlotOperation = std::pair<const char *, std::function<int32_t(int32_t)>>;

// Every table operation that takes a slot, called on the slot given.
std::vector<SlotOperation> slotOperations() {
    static float value = 0;
    static char buffer[API_RESPONSE_BUFFER_SIZE];
    return {
        {"StandBy", [](int32_t s) { return API_DC_StandBy(s); }},
        {"WriteCommandString", [](int32_t s) { return API_DC_WriteCommandString(s, "*RST"); }},
        {"ReadResponseString", [](int32_t s) { return API_DC_ReadResponseString(s, buffer); }},
        {"SetVout", [](int32_t s) { return API_DC_SetVout(s, 1.0f); }},
        {"SetOutputPhaseType", [](int32_t s) { return API_DC_SetOutputPhaseType(s, 0); }},
        {"SetILimit", [](int32_t s) { return API_DC_SetILimit(s, 1.0f); }},
        {"SetOutputStatus", [](int32_t s) { return API_DC_SetOutputStatus(s, 1); }},
        {"SelectPhase", [](int32_t s) { return API_DC_SelectPhase(s, 0); }},
        {"ReadVout", [](int32_t s) { return API_DC_ReadVout(s, &value); }},
        {"ACReadIout", [](int32_t s) { return API_DC_ACReadIout(s, 2, &value); }},
        {"ReadIout", [](int32_t s) { return API_DC_ReadIout(s, &value); }},
        {"ReadVout2", [](int32_t s) { return API_DC_ReadVout2(s, 1, &value); }},
        {"AC SetMode", [](int32_t s) { return API_AC_SetMode(s, 0); }},
        {"SetMeasurementType", [](int32_t s) { return API_DC_SetMeasurementType(s, 1); }},
        {"InvalidAllAttr", [](int32_t s) { return API_DC_InvalidAllAttr(s); }},
    };
}

// Every operation that takes a slot refuses a slot that is not open, and every
// pointer it would write or read through, without touching the instrument.
TEST_F(PluginTest, BadSlotsAndNullPointersAreRefused) {
    openOk();
    const std::vector<SlotOperation> entries = slotOperations();
    for (const auto &[name, call] : entries)
        for (const int32_t slot : {1, 39, 40, 41, -1, INT32_MIN}) {
            SCOPED_TRACE(std::string(name) + " on slot " + std::to_string(slot));
            clearRecord(record);
            instrument.clearCalls();
            EXPECT_EQ(call(slot), API_ERROR);
            EXPECT_EQ(message(), "Driver Message:\nInvalid slot number " + std::to_string(slot) +
                                     ": no instrument is open in that slot.");
            EXPECT_EQ(record.deviceType, 4);
            EXPECT_EQ(record.interfaceType, -1);
            EXPECT_EQ(record.gpibBoard, -1);
            EXPECT_EQ(record.gpibPrimaryAddress, -1);
            EXPECT_EQ(record.gpibSecondaryAddress, -1);
            EXPECT_EQ(instrument.callCount(), 0u);
        }

    const std::vector<std::pair<const char *, std::function<int32_t()>>> nulls = {
        {"command text", [] { return API_DC_WriteCommandString(0, nullptr); }},
        {"response buffer", [] { return API_DC_ReadResponseString(0, nullptr); }},
        {"voltage reading", [] { return API_DC_ReadVout(0, nullptr); }},
        {"voltage reading", [] { return API_DC_ReadVout2(0, 1, nullptr); }},
        {"current reading", [] { return API_DC_ReadIout(0, nullptr); }},
        {"current reading", [] { return API_DC_ACReadIout(0, 2, nullptr); }},
        {"device configuration",
         [&] {
             int32_t s;
             return API_DC_Init(nullptr, &record, &s);
         }},
        {"slot number",
         [&] {
             DeviceConfig c = gpib(5);
             return API_DC_Init(&c, &record, nullptr);
         }},
    };
    for (const auto &[what, call] : nulls) {
        SCOPED_TRACE(what);
        clearRecord(record);
        instrument.clearCalls();
        EXPECT_EQ(call(), API_ERROR);
        EXPECT_EQ(message(), std::string("Driver Message:\nNull address for the ") + what + ".");
        EXPECT_EQ(instrument.callCount(), 0u);
    }
    EXPECT_EQ(slotRegistry().openCount, 1);
}

// After Close the plug-in holds no pointer of the host's, also when the only
// open failed: the host may free its record, and a later refusal (here every
// operation on a bad slot) must not write into it. The address sanitizer build
// turns a write into the freed record into a failure.
TEST_F(PluginTest, CloseForgetsTheRecordOfAFailedFirstOpen) {
    auto *owned = new ApiErrorRecord;
    clearRecord(*owned);
    const DeviceConfig serial = {4, 1, 0, 5, 0};
    int32_t slot = -1;
    ASSERT_EQ(API_DC_Init(&serial, owned, &slot), API_ERROR);
    ASSERT_EQ(slotRegistry().errorRecord, owned) << "kept for the next reports until Close";
    EXPECT_EQ(API_DC_Close(), VTX_API_OK);
    EXPECT_EQ(slotRegistry().errorRecord, nullptr);
    EXPECT_EQ(slotRegistry().deviceType, -1);
    delete owned;
    for (const auto &[name, call] : slotOperations()) {
        SCOPED_TRACE(name);
        for (const int32_t bad : {0, 1, 40, -1}) EXPECT_EQ(call(bad), API_ERROR);
    }
}

}  // namespace
